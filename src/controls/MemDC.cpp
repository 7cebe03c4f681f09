#include "MemDC.h"

#include <QPaintDevice>
#include <cassert>

CMemDC::CMemDC(QPainter* pDC, const QRect& rcClip) : m_pDC(pDC), m_rect(rcClip), m_bMemDC(0) {
    assert(pDC != nullptr);
    const QPaintDevice* pDevice = pDC->device();
    m_bMemDC = !(pDevice && pDevice->devType() == QInternal::Printer) && !rcClip.isEmpty();
    if (!m_bMemDC) return;
    m_bitmap = QImage(m_rect.size(), QImage::Format_RGB32);
    // A fresh bitmap has no defined content; black keeps what no drawing reaches predictable.
    m_bitmap.fill(Qt::black);
    m_dcBuffer.begin(&m_bitmap);
    m_dcBuffer.setFont(pDC->font());
    m_dcBuffer.translate(-m_rect.left(), -m_rect.top());
}

CMemDC::~CMemDC() {
    if (!m_bMemDC) return;
    m_dcBuffer.end();
    m_pDC->drawImage(m_rect.topLeft(), m_bitmap);
}
