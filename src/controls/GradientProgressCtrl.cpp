/*
 * Paints a progress bar as a colour ramp cut off at the current position, with an optional
 * percentage on top. The range and position are held twice: in the members, which the painting
 * reads, and in QProgressBar, whose value StepIt wraps. The setters and StepIt update both and
 * request a repaint; paintEvent then turns the position into a pixel extent and hands it to
 * DrawGradient.
 */
#include "GradientProgressCtrl.h"

#include <QPainter>
#include <cstdlib>

#include "MemDC.h"
#include "TextFormat.h"

CGradientProgressCtrl::CGradientProgressCtrl(QWidget* pParent) : QProgressBar(pParent) {
    // The paint covers the whole bar; erasing first would only flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setTextVisible(false);
    QProgressBar::setRange(m_nLower, m_nUpper);
    QProgressBar::setValue(m_nCurrentPosition);
}

CGradientProgressCtrl::~CGradientProgressCtrl() = default;

void CGradientProgressCtrl::PreSubclassWindow(unsigned int nStyle) {
    m_bBorder = (nStyle & WS_BORDER) ? 1 : 0;
    update();
}

QRect CGradientProgressCtrl::ClientRect() const {
    const int nInset = m_bBorder ? GRADIENT_BORDER_WIDTH : 0;
    return rect().adjusted(nInset, nInset, -nInset, -nInset);
}

void CGradientProgressCtrl::SetRange(int nLower, int nUpper) {
    m_nLower = nLower;
    m_nUpper = nUpper;
    // A new range also rewinds the position, so a caller sets the range first and the position
    // after it.
    m_nCurrentPosition = nLower;
    QProgressBar::setRange(nLower, nUpper);
    QProgressBar::setValue(nLower);
    update();
}

void CGradientProgressCtrl::SetPos(int nPosition) {
    m_nCurrentPosition = nPosition;
    // QProgressBar ignores a value outside its range, while the member keeps it and so selects the
    // out-of-range fill in paintEvent.
    QProgressBar::setValue(nPosition);
    update();
}

void CGradientProgressCtrl::SetStep(int nStep) {
    m_nStep = nStep;
}

void CGradientProgressCtrl::StepIt() {
    // Our own copy runs on unclamped; Qt's bar wraps to its lower bound as a native bar does.
    m_nCurrentPosition += m_nStep;
    int nNative = value() + m_nStep;
    // With range 0 to 100, value 95 and step 10, 105 passes the maximum and becomes 0 + 5 - 1 = 4.
    if (nNative > maximum()) nNative = minimum() + (nNative - maximum()) - 1;
    QProgressBar::setValue(nNative < minimum() ? minimum() : nNative);
    update();
}

void CGradientProgressCtrl::paintEvent(QPaintEvent* /*pEvent*/) {
    QPainter dc(this);
    if (m_bBorder) {
        // The border belongs to the window's frame, not to the bar: it is drawn first and the
        // bar then paints its client area as if it began at (0, 0).
        dc.setPen(QPen(palette().color(QPalette::Active, QPalette::WindowText), GRADIENT_BORDER_WIDTH));
        dc.drawRect(rect().adjusted(0, 0, -GRADIENT_BORDER_WIDTH, -GRADIENT_BORDER_WIDTH));
        dc.translate(GRADIENT_BORDER_WIDTH, GRADIENT_BORDER_WIDTH);
    }
    // Only the size of ClientRect is used, since the painter's origin has already moved inside the
    // border.
    const QRect rectClient(QPoint(0, 0), ClientRect().size());
    dc.setClipRect(rectClient);
    // The lower bound itself counts as out of range, so a bar just reset shows the plain fill. An
    // empty range always ends here too, which keeps the divisions below from dividing by zero.
    if (m_nCurrentPosition <= m_nLower || m_nCurrentPosition > m_nUpper) {
        dc.fillRect(rectClient, ToQColor(GRADIENT_OUT_OF_RANGE));
        return;
    }

    const bool bVertical = orientation() == Qt::Vertical;
    const int nExtent = bVertical ? rectClient.height() : rectClient.width();
    const float fFraction =
        static_cast<float>(m_nCurrentPosition - m_nLower) / static_cast<float>(m_nUpper - m_nLower);
    // Range 20 to 60 at position 30 gives 0.25, so a bar 200 pixels long fills to 50.
    const int nMaxExtent = static_cast<int>(fFraction * static_cast<float>(nExtent));
    DrawGradient(&dc, rectClient, nMaxExtent, bVertical);

    if (m_bShowPercent) {
        const float fPercent = static_cast<float>(m_nCurrentPosition - m_nLower) * 100.0f /
                               static_cast<float>(m_nUpper - m_nLower);
        const QString strPercent = QString::asprintf("%3.0f %%", static_cast<double>(fPercent));
        dc.setPen(ToQColor(m_clrText));
        DrawText(dc, rectClient, strPercent, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
}

// Spreads the ramp over the bar's full length, not the filled part, so a growing position uncovers
// more colours without shifting those already shown.
void CGradientProgressCtrl::DrawGradient(QPainter* pDC, const QRect& rectClient, int nMaxExtent,
                                         bool bVertical) {
    CMemDC memDC(pDC, rectClient);
    QPainter& dc = memDC.Dc();

    int nDiffR = GetRValue(m_clrEnd) - GetRValue(m_clrStart);
    int nDiffG = GetGValue(m_clrEnd) - GetGValue(m_clrStart);
    int nDiffB = GetBValue(m_clrEnd) - GetBValue(m_clrStart);
    bool bSame = false;
    if (nDiffR == 0 && nDiffG == 0 && nDiffB == 0) {
        bSame = true;
        nDiffR = GetRValue(m_clrStart);
        nDiffG = GetGValue(m_clrStart);
        nDiffB = GetBValue(m_clrStart);
    }

    int nSteps;
    // Black to black leaves all three differences at 0; the fixed count keeps the step divisions
    // valid.
    if (bSame && m_clrStart == 0)
        nSteps = 255;
    else
        nSteps = std::max({std::abs(nDiffR), std::abs(nDiffG), std::abs(nDiffB)});

    const int nRight = rectClient.width();
    const int nBottom = rectClient.height();
    const int nExtent = bVertical ? nBottom : nRight;
    const float fStep = static_cast<float>(nExtent) / static_cast<float>(nSteps);
    const float fRStep = static_cast<float>(nDiffR) / static_cast<float>(nSteps);
    const float fGStep = static_cast<float>(nDiffG) / static_cast<float>(nSteps);
    const float fBStep = static_cast<float>(nDiffB) / static_cast<float>(nSteps);
    const int nR0 = GetRValue(m_clrStart);
    const int nG0 = GetGValue(m_clrStart);
    const int nB0 = GetBValue(m_clrStart);

    for (int i = 0; i < nSteps; ++i) {
        // Both edges are computed from the index, so truncation doesn't add up and each band
        // starts where the previous one ended.
        int nNear = static_cast<int>(static_cast<double>(i) * static_cast<double>(fStep));
        int nFar = static_cast<int>(static_cast<double>(i + 1) * static_cast<double>(fStep));
        // Rounding can leave the last band a pixel short of the end; the last band reaches it.
        if (i == nSteps - 1 && nFar < nExtent) nFar = nExtent;
        const QRect rcBand = bVertical ? RectLTRB(0, nNear, nRight + 1, nFar)
                                       : RectLTRB(nNear, 0, nFar, nBottom + 1);
        const int nR = static_cast<int>(nR0 + static_cast<double>(i) * fRStep) & 0xFF;
        const int nG = static_cast<int>(nG0 + static_cast<double>(i) * fGStep) & 0xFF;
        const int nB = static_cast<int>(nB0 + static_cast<double>(i) * fBStep) & 0xFF;
        dc.fillRect(rcBand, QColor(nR, nG, nB));

        // The band that crosses the limit is painted whole before the background takes over. With
        // 3-pixel bands and a limit of 100, band 33 covers 99 to 102 and the rest starts at 102. A
        // full bar never gets here, as its last band ends exactly at the limit.
        if (nFar > nMaxExtent) {
            const QRect rcRest =
                bVertical ? RectLTRB(0, nFar, nRight, nBottom) : RectLTRB(nFar, 0, nRight, nBottom);
            dc.fillRect(rcRest, ToQColor(m_clrBkGround));
            break;
        }
    }
}
