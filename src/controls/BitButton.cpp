#include "BitButton.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "ResourceImages.h"
#include "SystemColors.h"
#include "TextFormat.h"

CBitButton::CBitButton(QWidget* pParent) : QPushButton(pParent) {
    // Moves are needed without a held button: the first one lights the hover face.
    setMouseTracking(true);
    m_hHandCursor = LoadHandCursor();
    SetupCursor();
    // Told after the focus-in event, with the widget that had the focus before.
    if (auto* pApp = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(pApp, &QApplication::focusChanged, this, &CBitButton::OnFocusChanged);
}

// A widget that is disabled while it holds the focus hands it on as Tab would (Qt gives
// the next one Qt::TabFocusReason), though no key was pressed: the focus that moves on
// keeps the way it came to the disabled widget, so a click on a connect button that then
// waits disabled puts no frame on its neighbour.
void CBitButton::OnFocusChanged(QWidget* pOld, QWidget* pNow) {
    if (pNow != this || pOld == nullptr || pOld->isEnabled() || !m_bKeyboardFocus)
        return;
    const auto* pOldButton = qobject_cast<const CBitButton*>(pOld);
    m_bKeyboardFocus = pOldButton != nullptr && pOldButton->m_bKeyboardFocus;
    update();
}

CBitButton::~CBitButton() = default;

void CBitButton::SetupCursor() {
    if (m_bHandCursor && m_hHandCursor.shape() == Qt::BitmapCursor)
        setCursor(m_hHandCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void CBitButton::PreSubclassWindow(unsigned int nStyle) {
    switch (nStyle & 0xF00) {
        case 0:
            m_nTextAlign = DT_CENTER;
            break;
        case BS_LEFT:
            m_nTextAlign = DT_LEFT;
            break;
        case BS_RIGHT:
            m_nTextAlign = DT_RIGHT;
            break;
        case BS_CENTER:
            m_nTextAlign = DT_CENTER;
            break;
        default:
            break;  // vertical alignment bits: the caption alignment stays as it was
    }

    const unsigned int nType = nStyle & 0xFF;
    if ((nType & 3) == 3)
        m_nKind = BITBUTTON_KIND_SYSTEM;
    else if ((nType & 9) == 9)
        m_nKind = BITBUTTON_KIND_NONE;
    else
        m_nKind = BITBUTTON_KIND_OWN;
}

void CBitButton::SetBitmaps(unsigned int nNormal, unsigned int nHover, unsigned int nPressed,
                            unsigned int nNormal2, unsigned int nHover2, unsigned int nPressed2) {
    m_nBmpNormal = nNormal;
    m_nBmpHover = nHover;
    m_nBmpPressed = nPressed;
    m_nBmpNormal2 = nNormal2 ? nNormal2 : nNormal;
    m_nBmpHover2 = nHover2 ? nHover2 : nHover;
    m_nBmpPressed2 = nPressed2 ? nPressed2 : nPressed;
    updateGeometry();
}

void CBitButton::SetDisabledBitmaps(unsigned int nDisabled, unsigned int nDisabled2) {
    m_nBmpDisabled = nDisabled;
    m_nBmpDisabled2 = nDisabled2;
    update();
}

void CBitButton::SetState(int nState) {
    m_nState = nState;
    if (m_pLinked && !m_bFollowingLinks) {
        m_bFollowingLinks = true;
        m_pLinked->SetState(nState);
        m_bFollowingLinks = false;
    }
    update();
}

void CBitButton::SetTextColors(COLORREF clrNormal, COLORREF clrHover, COLORREF clrPressed,
                               COLORREF clrNormal2, COLORREF clrHover2, COLORREF clrPressed2) {
    m_clrNormal = clrNormal;
    m_clrHover = clrHover;
    m_clrPressed = clrPressed;
    m_clrNormal2 = clrNormal2;
    m_clrHover2 = clrHover2;
    m_clrPressed2 = clrPressed2;
}

void CBitButton::SetFonts(const QFont* pNormal, const QFont* pHover, const QFont* pPressed,
                          const QFont* pNormal2, const QFont* pHover2, const QFont* pPressed2) {
    m_pFontNormal = pNormal;
    m_pFontHover = pHover;
    m_pFontPressed = pPressed;
    m_pFontNormal2 = pNormal2 ? pNormal2 : pNormal;
    m_pFontHover2 = pHover2 ? pHover2 : pHover;
    m_pFontPressed2 = pPressed2 ? pPressed2 : pPressed;
}

void CBitButton::SetTextOffset(int bOn, int nOffset) {
    m_bTextOffset = bOn;
    m_nTextOffset = nOffset;
}

void CBitButton::SetLinkedButton(CBitButton* pLinked) {
    m_pLinked = pLinked;
}

unsigned int CBitButton::CurrentBitmap() const {
    if (!isEnabled()) return m_nState ? m_nBmpDisabled2 : m_nBmpDisabled;
    // Without the mouse over it the button shows its normal face, even with the button held.
    if (!m_bHover) return m_nState ? m_nBmpNormal2 : m_nBmpNormal;
    if (m_bPressed) return m_nState ? m_nBmpPressed2 : m_nBmpPressed;
    return m_nState ? m_nBmpHover2 : m_nBmpHover;
}

QSize CBitButton::sizeHint() const {
    const QPixmap pix = LoadBitmapResource(m_nState ? m_nBmpNormal2 : m_nBmpNormal);
    return pix.isNull() ? QPushButton::sizeHint() : pix.size();
}

void CBitButton::paintEvent(QPaintEvent* pEvent) {
    if (m_nKind == BITBUTTON_KIND_SYSTEM) {
        QPushButton::paintEvent(pEvent);
        return;
    }
    QPainter dc(this);
    BitButtonDrawItem item;
    item.pDC = &dc;
    item.nItemState = isEnabled() ? 0 : ODS_DISABLED;
    DrawItem(&item);
    m_pDrawItem = nullptr;
    if (m_nKind == BITBUTTON_KIND_OWN && ShowsKeyboardFocus()) PaintFocus(dc);
}

bool CBitButton::ShowsKeyboardFocus() const { return hasFocus() && m_bKeyboardFocus; }

void CBitButton::focusInEvent(QFocusEvent* pEvent) {
    switch (pEvent->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            m_bKeyboardFocus = true;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason:
            break;  // the focus comes back where it was, as it was
        default:
            m_bKeyboardFocus = false;  // a click, or the program
            break;
    }
    QPushButton::focusInEvent(pEvent);
}

namespace {
// The style's focus rectangle sits this far inside the button's edge, on its image.
constexpr int FOCUS_INSET = 3;
// The outline in the highlight colour along the edge, as the style rings its own focused
// push buttons: its width and corner radius in pixels.
constexpr qreal FOCUS_OUTLINE_WIDTH = 2.0;
constexpr qreal FOCUS_OUTLINE_RADIUS = 3.0;
}  // namespace

void CBitButton::PaintFocus(QPainter& dc) {
    // The style's own focus rectangle, which some styles draw faintly ...
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    option.rect = rect().adjusted(FOCUS_INSET, FOCUS_INSET, -FOCUS_INSET, -FOCUS_INSET);
    option.backgroundColor = palette().color(QPalette::Button);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &dc, this);
    // ... and the highlight-coloured ring of a focused push button, which shows on every
    // picture: red, green, grey or the switch's black.
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, true);
    dc.setPen(QPen(palette().color(QPalette::Highlight), FOCUS_OUTLINE_WIDTH));
    dc.setBrush(Qt::NoBrush);
    const qreal half = FOCUS_OUTLINE_WIDTH / 2;
    dc.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), FOCUS_OUTLINE_RADIUS,
                       FOCUS_OUTLINE_RADIUS);
    dc.restore();
}

void CBitButton::DrawItem(BitButtonDrawItem* pDrawItem) {
    m_pDrawItem = pDrawItem;
    if (m_nKind == BITBUTTON_KIND_OWN) PaintButton();
}

void CBitButton::PaintButton() {
    QPainter& dc = *m_pDrawItem->pDC;
    QRect rcClient = rect();
    const QString strCaption = text();

    if (m_pDrawItem->nItemState & ODS_DISABLED) {
        const unsigned int nBitmap = m_nState ? m_nBmpDisabled2 : m_nBmpDisabled;
        if (nBitmap)
            PaintBitmap(dc, nBitmap);
        else
            dc.fillRect(rcClient, ToQColor(SysColorBtnFace(*this)));
        rcClient = rect();
        // Embossed caption: a lit copy, and the shaded one a pixel up and to the left.
        dc.setPen(ToQColor(SysColorBtnHighlight(*this)));
        DrawText(dc, rcClient, strCaption, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        dc.setPen(ToQColor(SysColorBtnShadow(*this)));
        rcClient.translate(-1, -1);
        DrawText(dc, rcClient, strCaption, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        return;
    }

    unsigned int nBitmap;
    COLORREF clrText;
    const QFont* pFont;
    const bool bState1 = m_nState != 0;
    if (m_bHover && m_bPressed) {
        nBitmap = bState1 ? m_nBmpPressed2 : m_nBmpPressed;
        clrText = bState1 ? m_clrPressed2 : m_clrPressed;
        pFont = bState1 ? m_pFontPressed2 : m_pFontPressed;
    } else if (m_bHover) {
        nBitmap = bState1 ? m_nBmpHover2 : m_nBmpHover;
        clrText = bState1 ? m_clrHover2 : m_clrHover;
        pFont = bState1 ? m_pFontHover2 : m_pFontHover;
    } else {
        nBitmap = bState1 ? m_nBmpNormal2 : m_nBmpNormal;
        clrText = bState1 ? m_clrNormal2 : m_clrNormal;
        pFont = bState1 ? m_pFontNormal2 : m_pFontNormal;
    }

    if (nBitmap)
        PaintBitmap(dc, nBitmap);
    else
        dc.fillRect(rcClient, ToQColor(SysColorBtnFace(*this)));

    if (strCaption.isEmpty()) return;
    rcClient = rect();
    if (pFont) dc.setFont(*pFont);
    dc.setPen(ToQColor(clrText));
    if (m_bTextOffset) {
        rcClient.setTop(rcClient.top() + m_nTextOffset);
        DrawText(dc, rcClient, strCaption, m_nTextAlign | DT_VCENTER | DT_CENTER);
    } else {
        DrawText(dc, rcClient, strCaption, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
}

void CBitButton::PaintBitmap(QPainter& dc, unsigned int nBitmapId) {
    const QPixmap pixSource = LoadBitmapResource(nBitmapId);
    if (pixSource.isNull()) {
        // An id the program has no image for shows the plain face rather than stale pixels.
        dc.fillRect(rect(), ToQColor(SysColorBtnFace(*this)));
        return;
    }
    // The button takes the size of its image and keeps its top-left corner.
    if (size() != pixSource.size()) resize(pixSource.size());
    const QPixmap pixScaled =
        pixSource.scaled(width(), height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    dc.drawPixmap(0, 0, pixScaled);
}

void CBitButton::mouseMoveEvent(QMouseEvent* pEvent) {
    // While the button is held the mouse is grabbed and no leave arrives before the release:
    // moving off the button counts as leaving it, so the face falls back to normal.
    const bool bInside = rect().contains(pEvent->position().toPoint());
    if (!bInside && m_bHover && (pEvent->buttons() & Qt::LeftButton)) {
        m_bHover = 0;
        update();
    } else if (bInside && !m_bHover) {
        m_bHover = 1;
        update();
    }
    QPushButton::mouseMoveEvent(pEvent);
}

void CBitButton::leaveEvent(QEvent* pEvent) {
    m_bHover = 0;
    update();
    QPushButton::leaveEvent(pEvent);
}

void CBitButton::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton) {
        m_bPressed = 1;
        update();
    }
    QPushButton::mousePressEvent(pEvent);
}

void CBitButton::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton) m_bPressed = 0;
    QPushButton::mouseReleaseEvent(pEvent);
    update();
}
