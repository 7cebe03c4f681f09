#pragma once
// A group box that paints its own two-line frame in colours the program sets, with the caption
// in its own font in a gap of the top line. It paints no background and no interior.
#include <QGroupBox>
#include <memory>

#include "Colors.h"

class QFont;

constexpr int SXGB_ETCHED = 11;
constexpr int SXGB_DOUBLE = 12;
constexpr int SXGB_FLAT = 0x8000;

constexpr int SXGB_ALIGN_LEFT = 0x100;
constexpr int SXGB_ALIGN_RIGHT = 0x200;
constexpr int SXGB_ALIGN_CENTER = 0x300;

// Style bits the attach step reads.
constexpr unsigned int BS_FLAT = 0x8000;
constexpr unsigned int WS_EX_DLGMODALFRAME = 0x1;
constexpr unsigned int WS_EX_CLIENTEDGE = 0x200;
constexpr unsigned int WS_EX_STATICEDGE = 0x20000;

// Edge and border sizes of the classic window frame, in pixels.
constexpr int SM_CXEDGE = 2;
constexpr int SM_CYEDGE = 2;
constexpr int SM_CXBORDER = 1;
constexpr int SM_CYBORDER = 1;

// A fresh drawing context starts with the stock system font, whose character height is 16
// pixels at 96 dots per inch; the box places its top line by that height, not by its own font.
constexpr int SYSTEM_FONT_HEIGHT = 16;
constexpr int SYSTEM_FONT_DPI = 96;
// The stock system font's character height at a screen resolution.
int SystemFontHeight(int nDpiY);

class CSxGroupBox : public QGroupBox {
    Q_OBJECT

public:
    explicit CSxGroupBox(QWidget* pParent = nullptr);
    ~CSxGroupBox() override;

    // Reads the caption, alignment, frame rectangle, frame style and caption rule from the
    // widget and a dialog style word (0x300 for a centred caption) and extended style word.
    void PreSubclassWindow(unsigned int nStyle = 0, unsigned int nExStyle = 0);

    void SetColors(COLORREF clrLine1, COLORREF clrLine2, bool bRedraw = true);
    void GetColors(COLORREF& clrLine1, COLORREF& clrLine2) const;
    void SetCaptionColor(COLORREF clrText, bool bRedraw = true);
    void SetFontSize(int nSize);
    void SetText(const QString& strText, bool bRedraw = true);
    void SetAlignment(int nAlign);
    void SetMargins(int nX, int nY);
    void SetFrameStyle(int nStyle);

    int GetAlignment() const { return m_nAlign; }
    int GetFrameStyle() const { return m_nFrameStyle; }
    QString GetTitle() const { return m_strTitle; }
    const QFont& GetCaptionFont() const { return *m_pFont; }
    QRect GetBoxRect() const { return m_rcBox; }
    COLORREF GetSysLine1() const { return m_clrSysLine1; }
    COLORREF GetSysLine2() const { return m_clrSysLine2; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void ComputeBoxRect();

    COLORREF m_clrLine1 = 0;
    COLORREF m_clrLine2 = 0;
    COLORREF m_clrSysLine1 = 0;
    COLORREF m_clrSysLine2 = 0;
    uint8_t m_bNoCaption = 0;
    int m_nLineWidth = 1;
    COLORREF m_clrText = 0;
    std::unique_ptr<QFont> m_pFont;
    QString m_strTitle;
    int m_nAlign = SXGB_ALIGN_LEFT;
    int m_nMarginX = 8;
    int m_nMarginY = 0;
    int m_nFrameStyle = SXGB_ETCHED;
    // Frame rectangle in the box's own coordinates; right and bottom are one past the last pixel.
    QRect m_rcBox;
    // The extended style from the attach step, kept so that a resized box keeps its edges.
    unsigned int m_nExStyle = 0;
};
