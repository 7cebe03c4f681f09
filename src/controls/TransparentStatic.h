#pragma once
// A text label that paints only its text, never a background, so that whatever its parent
// painted behind it shows through. It can carry its own colour and its own font.
#include <QFont>
#include <QLabel>

#include "Colors.h"

// Static styles the label lays its text out by.
constexpr unsigned int SS_LEFT = 0x0;
constexpr unsigned int SS_CENTER = 0x1;
constexpr unsigned int SS_RIGHT = 0x2;
constexpr unsigned int SS_NOPREFIX = 0x80;
constexpr unsigned int SS_CENTERIMAGE = 0x200;
constexpr unsigned int SS_ENDELLIPSIS = 0x4000;
constexpr unsigned int SS_PATHELLIPSIS = 0x8000;

class CTransparentStatic : public QLabel {
    Q_OBJECT

public:
    explicit CTransparentStatic(QWidget* pParent = nullptr);
    CTransparentStatic(const QString& strText, QWidget* pParent = nullptr);
    ~CTransparentStatic() override;

    void SetLabelColor(COLORREF clrText);
    void SetTextFont(const QFont* pFont);
    void SetFontHeight(int nHeight);

    // The static style word (SS_...) that decides the text layout; 0, a plain left-aligned
    // wrapping label, until set.
    void SetStaticStyle(unsigned int nStyle);
    unsigned int GetStaticStyle() const { return m_nStyle; }
    // The text layout flags (DT_...) the style gives.
    unsigned int TextFormat() const;
    COLORREF GetLabelColor() const { return m_clrText; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    void InvalidateInParent();

    COLORREF m_clrText = 0;
    QFont m_font;
    unsigned int m_nStyle = SS_LEFT;
};
