#pragma once
// A push button painted entirely from the program's bitmaps: three faces (normal, hover,
// pressed) for each of two states, a disabled image per state, and an optional caption on top.
#include <QCursor>
#include <QPushButton>

#include "Colors.h"

class QFont;
class QPainter;

// Button style bits that decide the caption alignment and who paints the button.
constexpr unsigned int BS_PUSHBUTTON = 0x0;
constexpr unsigned int BS_AUTORADIOBUTTON = 0x9;
constexpr unsigned int BS_OWNERDRAW = 0xB;
constexpr unsigned int BS_LEFT = 0x100;
constexpr unsigned int BS_RIGHT = 0x200;
constexpr unsigned int BS_CENTER = 0x300;

constexpr unsigned int ODS_DISABLED = 0x4;

// Who paints the button.
constexpr int BITBUTTON_KIND_OWN = 0;
constexpr int BITBUTTON_KIND_SYSTEM = 2;
constexpr int BITBUTTON_KIND_NONE = 4;

// The draw request being served: where to paint and the item state bits (ODS_...).
struct BitButtonDrawItem {
    QPainter* pDC = nullptr;
    unsigned int nItemState = 0;
};

class CBitButton : public QPushButton {
    Q_OBJECT

public:
    explicit CBitButton(QWidget* pParent = nullptr);
    ~CBitButton() override;

    // Takes the caption alignment and the painting kind from a dialog button style word; an
    // ordinary push button becomes owner-drawn. A button never attached paints itself, centred.
    void PreSubclassWindow(unsigned int nStyle = BS_PUSHBUTTON);

    void SetBitmaps(unsigned int nNormal, unsigned int nHover, unsigned int nPressed,
                    unsigned int nNormal2 = 0, unsigned int nHover2 = 0,
                    unsigned int nPressed2 = 0);
    void SetDisabledBitmaps(unsigned int nDisabled, unsigned int nDisabled2);
    void SetState(int nState);
    int GetState() const { return m_nState; }
    void SetTextColors(COLORREF clrNormal, COLORREF clrHover, COLORREF clrPressed,
                       COLORREF clrNormal2, COLORREF clrHover2, COLORREF clrPressed2);
    void SetFonts(const QFont* pNormal, const QFont* pHover, const QFont* pPressed,
                  const QFont* pNormal2 = nullptr, const QFont* pHover2 = nullptr,
                  const QFont* pPressed2 = nullptr);
    void SetTextOffset(int bOn, int nOffset);
    void SetLinkedButton(CBitButton* pLinked);

    // Read-only views for the window and the tests.
    int IsHover() const { return m_bHover; }
    int IsPressed() const { return m_bPressed; }
    int GetKind() const { return m_nKind; }
    unsigned int GetTextAlign() const { return m_nTextAlign; }
    int HasHandCursor() const { return m_bHandCursor && m_hHandCursor.shape() == Qt::BitmapCursor; }
    // The bitmap id the next paint shows (0 for the plain face colour).
    unsigned int CurrentBitmap() const;
    // The button has the focus and the keyboard moved it there (Tab, Shift+Tab): its paint
    // ends with the style's focus rectangle. A click's focus shows none.
    bool ShowsKeyboardFocus() const;

    QSize sizeHint() const override;

protected:
    virtual void DrawItem(BitButtonDrawItem* pDrawItem);

    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void focusInEvent(QFocusEvent* pEvent) override;

private:
    void OnFocusChanged(QWidget* pOld, QWidget* pNow);
    void PaintButton();
    void PaintBitmap(QPainter& dc, unsigned int nBitmapId);
    void PaintFocus(QPainter& dc);
    void SetupCursor();

    int m_nKind = BITBUTTON_KIND_OWN;
    BitButtonDrawItem* m_pDrawItem = nullptr;
    unsigned int m_nBmpNormal = 0, m_nBmpHover = 0, m_nBmpPressed = 0;
    COLORREF m_clrNormal = 0, m_clrHover = 0, m_clrPressed = 0;
    const QFont* m_pFontNormal = nullptr;
    const QFont* m_pFontHover = nullptr;
    const QFont* m_pFontPressed = nullptr;
    int m_nState = 0;
    unsigned int m_nBmpNormal2 = 0, m_nBmpHover2 = 0, m_nBmpPressed2 = 0;
    COLORREF m_clrNormal2 = 0, m_clrHover2 = 0, m_clrPressed2 = 0;
    const QFont* m_pFontNormal2 = nullptr;
    const QFont* m_pFontHover2 = nullptr;
    const QFont* m_pFontPressed2 = nullptr;
    unsigned int m_nBmpDisabled2 = 0;
    unsigned int m_nBmpDisabled = 0;
    int m_bHover = 0;
    int m_bPressed = 0;
    unsigned int m_nTextAlign = 1;  // DT_CENTER
    int m_bTextOffset = 0;
    int m_nTextOffset = 4;
    CBitButton* m_pLinked = nullptr;
    QCursor m_hHandCursor;
    int m_bHandCursor = 1;
    // Set while SetState follows the links, so that a chain closed by mistake ends.
    bool m_bFollowingLinks = false;
    // The focus came by the keyboard (Tab, Shift+Tab, a shortcut) rather than by a click.
    bool m_bKeyboardFocus = false;
};
