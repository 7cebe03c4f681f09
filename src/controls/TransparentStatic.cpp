#include "TransparentStatic.h"

#include <QFontMetricsF>
#include <QPainter>

#include "TextFormat.h"

CTransparentStatic::CTransparentStatic(QWidget* pParent) : QLabel(pParent) {
    // No background of its own: Qt repaints the parent under the label before every paint of
    // it, so a text change leaves nothing of the old text behind.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

CTransparentStatic::CTransparentStatic(const QString& strText, QWidget* pParent)
    : CTransparentStatic(pParent) {
    setText(strText);
}

CTransparentStatic::~CTransparentStatic() = default;

void CTransparentStatic::SetLabelColor(COLORREF clrText) {
    m_clrText = clrText;
    update();
}

void CTransparentStatic::InvalidateInParent() {
    if (QWidget* pParent = parentWidget())
        pParent->update(geometry());
    else
        update();
}

void CTransparentStatic::SetTextFont(const QFont* pFont) {
    if (pFont) setFont(*pFont);
    InvalidateInParent();
}

void CTransparentStatic::SetFontHeight(int nHeight) {
    // The height is the character cell (ascent plus descent), as the platform's font creation
    // reads a positive height; Qt sizes by the em, so convert through the face's own metrics.
    QFont fontProbe(QStringLiteral("Arial"));
    fontProbe.setStyleHint(QFont::SansSerif);
    fontProbe.setPixelSize(1000);
    const QFontMetricsF fm(fontProbe);
    const qreal fCell = fm.ascent() + fm.descent();
    int nPixels = fCell > 0 ? qRound(nHeight * 1000.0 / fCell) : nHeight;
    if (nPixels < 1) nPixels = 1;
    m_font = QFont(QStringLiteral("Arial"));
    m_font.setStyleHint(QFont::SansSerif);
    m_font.setPixelSize(nPixels);
    m_font.setWeight(QFont::Normal);
    setFont(m_font);
    InvalidateInParent();
}

void CTransparentStatic::SetStaticStyle(unsigned int nStyle) {
    m_nStyle = nStyle;
    update();
}

unsigned int CTransparentStatic::TextFormat() const {
    unsigned int nFormat = 0;
    if (m_nStyle & SS_RIGHT) nFormat |= DT_RIGHT;
    if (m_nStyle & SS_CENTER) nFormat |= DT_CENTER;
    if (m_nStyle & SS_CENTERIMAGE) nFormat |= DT_VCENTER | DT_SINGLELINE;
    if (m_nStyle & SS_NOPREFIX) nFormat |= DT_NOPREFIX;
    if (m_nStyle & 0xC000) nFormat |= DT_WORD_ELLIPSIS;
    if (m_nStyle & SS_ENDELLIPSIS) nFormat |= DT_END_ELLIPSIS;
    if (m_nStyle & SS_PATHELLIPSIS) nFormat |= DT_PATH_ELLIPSIS;
    if (!(m_nStyle & 0xC20C)) nFormat |= DT_WORDBREAK;
    return nFormat;
}

void CTransparentStatic::paintEvent(QPaintEvent* /*pEvent*/) {
    QPainter dc(this);
    dc.setFont(font());
    dc.setPen(ToQColor(m_clrText));
    DrawText(dc, rect(), text(), TextFormat());
}
