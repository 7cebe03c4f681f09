/*
 * Draws a group box's frame as line segments that leave a gap in the top line for the caption. The
 * setters and the attach step store title, alignment, margins, colours and frame style, and
 * paintEvent works out the line positions from them at each paint. PreSubclassWindow overwrites
 * title, alignment and frame style with what the widget and the style words give, so calls that
 * set these belong after it. A resize recomputes the frame rectangle from the extended style kept
 * at attach.
 */
#include "SxGroupBox.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "SxLogFont.h"
#include "SystemColors.h"
#include "TextFormat.h"

namespace {
constexpr int DEFAULT_CAPTION_SIZE = 100;  // tenths of a point
constexpr unsigned int WS_EX_NOCAPTION_BITS = 0x40 | 0x80;

// Polyline draws each segment as a line of its own, so the square caps, not the joins, close the
// frame's corners.
QPen FramePen(COLORREF clr, int nWidth) {
    return QPen(QBrush(ToQColor(clr)), nWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

// Draws the open polyline through the given points with the painter's pen.
void Polyline(QPainter& dc, std::initializer_list<QPoint> points) {
    const QPoint* pPrev = nullptr;
    for (const QPoint& pt : points) {
        if (pPrev) dc.drawLine(*pPrev, pt);
        pPrev = &pt;
    }
}
}  // namespace

int SystemFontHeight(int nDpiY) {
    if (nDpiY <= 0) nDpiY = SYSTEM_FONT_DPI;
    // Adding half the divisor rounds to the nearest pixel: at 100 dots per inch (1600 + 48) / 96
    // gives 17, where plain division gives 16.
    return (SYSTEM_FONT_HEIGHT * nDpiY + SYSTEM_FONT_DPI / 2) / SYSTEM_FONT_DPI;
}

CSxGroupBox::CSxGroupBox(QWidget* pParent)
    : QGroupBox(pParent),
      m_clrSysLine1(SysColorBtnShadow(*this)),
      m_clrSysLine2(SysColorBtnHighlight(*this)),
      m_pFont(std::make_unique<QFont>(
          CreatePointFontIndirect(CSxLogFont(DEFAULT_CAPTION_SIZE, 400, 0, "Arial")))) {
    m_rcBox = rect();
}

CSxGroupBox::~CSxGroupBox() = default;

void CSxGroupBox::PreSubclassWindow(unsigned int nStyle, unsigned int nExStyle) {
    m_strTitle = title();
    switch (nStyle & 0x300) {
        case 0x200:
            m_nAlign = SXGB_ALIGN_RIGHT;
            break;
        case 0x300:
            m_nAlign = SXGB_ALIGN_CENTER;
            break;
        default:
            m_nAlign = SXGB_ALIGN_LEFT;
            break;
    }
    // ComputeBoxRect reads this field, so it is stored first.
    m_nExStyle = nExStyle;
    ComputeBoxRect();
    m_nFrameStyle = (nStyle & BS_FLAT) ? SXGB_FLAT : SXGB_ETCHED;
    m_bNoCaption = (nExStyle & WS_EX_NOCAPTION_BITS) ? 1 : 0;
}

// The edges add up, each step shrinking what the one before left. A 200 x 100 box with
// WS_EX_CLIENTEDGE alone becomes (3, 3)-(197, 97), then its left edge moves back to 2.
void CSxGroupBox::ComputeBoxRect() {
    int nLeft = 0, nTop = 0, nRight = width(), nBottom = height();
    auto shrink = [&](int dx, int dy) {
        nLeft += dx;
        nRight -= dx;
        nTop += dy;
        nBottom -= dy;
    };
    if (m_nExStyle & WS_EX_DLGMODALFRAME) {
        shrink(2 * SM_CXEDGE, 2 * SM_CYEDGE);
        nLeft -= 1;
    }
    if (m_nExStyle & WS_EX_CLIENTEDGE) {
        shrink(SM_CXEDGE + 1, SM_CYEDGE + 1);
        nLeft -= 1;
        if (m_nExStyle & WS_EX_DLGMODALFRAME) nRight += 1;
    }
    if (m_nExStyle & WS_EX_STATICEDGE) {
        shrink(2 * SM_CXBORDER, 2 * SM_CYBORDER);
        nLeft -= 1;
    }
    m_rcBox = RectLTRB(nLeft, nTop, nRight, nBottom);
}

void CSxGroupBox::resizeEvent(QResizeEvent* pEvent) {
    // Qt lays widgets out after they are made: the frame follows the box's size.
    ComputeBoxRect();
    QGroupBox::resizeEvent(pEvent);
}

// A colour of 0 selects the system colour read from the palette at construction, so pure black
// cannot be chosen here.
void CSxGroupBox::SetColors(COLORREF clrLine1, COLORREF clrLine2, bool bRedraw) {
    m_clrLine1 = clrLine1 ? clrLine1 : m_clrSysLine1;
    m_clrLine2 = clrLine2 ? clrLine2 : m_clrSysLine2;
    if (bRedraw) update();
}

void CSxGroupBox::GetColors(COLORREF& clrLine1, COLORREF& clrLine2) const {
    clrLine1 = m_clrLine1;
    clrLine2 = m_clrLine2;
}

void CSxGroupBox::SetCaptionColor(COLORREF clrText, bool bRedraw) {
    m_clrText = clrText;
    if (bRedraw) update();
}

void CSxGroupBox::SetFontSize(int nSize) {
    m_pFont = std::make_unique<QFont>(CreatePointFontIndirect(CSxLogFont(nSize, 400, 0, "Arial")));
}

// paintEvent draws m_strTitle, while setTitle keeps Qt's own copy in step; repaint draws before
// this returns, where update waits for the event loop.
void CSxGroupBox::SetText(const QString& strText, bool bRedraw) {
    m_strTitle = strText;
    setTitle(strText);
    if (bRedraw) repaint();
}

void CSxGroupBox::SetAlignment(int nAlign) {
    if (nAlign == SXGB_ALIGN_LEFT || nAlign == SXGB_ALIGN_RIGHT || nAlign == SXGB_ALIGN_CENTER)
        m_nAlign = nAlign;
    else
        m_nAlign = SXGB_ALIGN_LEFT;
}

void CSxGroupBox::SetMargins(int nX, int nY) {
    m_nMarginX = nX;
    m_nMarginY = nY;
}

void CSxGroupBox::SetFrameStyle(int nStyle) {
    if (nStyle == SXGB_FLAT || nStyle == SXGB_ETCHED || nStyle == SXGB_DOUBLE)
        m_nFrameStyle = nStyle;
    else
        m_nFrameStyle = SXGB_ETCHED;
}

void CSxGroupBox::paintEvent(QPaintEvent* /*pEvent*/) {
    QPainter dc(this);
    dc.setRenderHint(QPainter::Antialiasing, false);

    const QString strText = m_strTitle;
    // The top line passes through the middle of a line of text in the font a fresh drawing
    // context starts with, the stock system font, whatever font the box or its dialog has: the
    // caption, centred on that line, then clears the box's first row. A box without a caption
    // puts the line one pixel above its top.
    const int nH0 = strText.isEmpty() ? 0 : SystemFontHeight(logicalDpiY());
    dc.setFont(*m_pFont);
    const int nW1 = strText.isEmpty() ? 0 : QFontMetrics(*m_pFont).horizontalAdvance(strText);

    const int L = m_rcBox.left();
    const int T = m_rcBox.top();
    const int R = m_rcBox.left() + m_rcBox.width();
    const int B = m_rcBox.top() + m_rcBox.height();
    const int w = m_nLineWidth;
    const int y = T + nH0 / 2 - 1;

    int x1, x2;
    // x1 to x2 is the gap in the top line. With L = 0, R = 200, a caption 50 wide and a margin of
    // 8 it runs from 142 to 192 on the right or 8 to 58 on the left; an empty caption makes x1
    // equal x2 and closes the line.
    switch (m_nAlign) {
        case SXGB_ALIGN_RIGHT:
            x2 = R - m_nMarginX;
            x1 = x2 - nW1;
            break;
        case SXGB_ALIGN_CENTER:
            x1 = (R - L - nW1) / 2;
            x2 = x1 + nW1;
            break;
        default:
            x1 = L + m_nMarginX;
            x2 = x1 + nW1;
            break;
    }

    const bool bEnabled = isEnabled();
    const QPen pen1 = FramePen(bEnabled ? m_clrLine1 : m_clrSysLine1, w);
    const QPen pen2 = FramePen(bEnabled ? m_clrLine2 : m_clrSysLine2, w);

    dc.setPen(pen1);
    if (m_nFrameStyle == SXGB_FLAT) {
        Polyline(dc, {{x1, y}, {L, y}, {L, B}, {R, B}, {R, y}, {x2, y}});
    } else if (m_nFrameStyle == SXGB_DOUBLE) {
        Polyline(dc, {{x1, y}, {L, y}, {L, B}, {R, B}, {R, y}, {x2, y}});
        dc.setPen(pen2);
        Polyline(dc, {{x1, y - w},
                      {L - w, y - w},
                      {L - w, B + w},
                      {R + w, B + w},
                      {R + w, y - w},
                      {x2, y - w}});
    } else {
        // The second pen repeats the frame one line width further down and right: inside the first
        // line along the top and left, outside it along the bottom and right, which gives the
        // etched look.
        Polyline(dc, {{x1, y}, {L, y}, {L, B - w}, {R - w, B - w}, {R - w, y}, {x2, y}});
        dc.setPen(pen2);
        Polyline(dc, {{x1, y + w}, {L + w, y + w}, {L + w, B - 2 * w}});
        Polyline(dc, {{L + w, B}, {R, B}, {R, y + w}});
        Polyline(dc, {{R - 2 * w, y + w}, {x2, y + w}});
    }

    if (!strText.isEmpty() && !m_bNoCaption && bEnabled) {
        dc.setPen(ToQColor(m_clrText));
        // With a vertical margin of 0 this rectangle has no height: the text is centred on the
        // line at y and shows because of DT_NOCLIP. A margin of 4 raises its centre by 2.
        DrawText(dc, RectLTRB(x1, y - m_nMarginY, x2, y), strText,
                 DT_NOCLIP | DT_SINGLELINE | DT_VCENTER);
    }
}
