#pragma once
// A drawing buffer that lives for one paint: everything drawn through Dc() lands in an off-screen
// image covering the target's paint area, and the destructor copies that image to the target in
// one step, so no half-drawn state reaches the screen. On a printer it draws straight through.
#include <QImage>
#include <QPainter>
#include <QRect>

class CMemDC {
public:
    // rcClip is the area of the target that this paint covers, in the target's coordinates.
    CMemDC(QPainter* pDC, const QRect& rcClip);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // The painter to draw with, in the target's coordinates.
    QPainter& Dc() { return m_bMemDC ? m_dcBuffer : *m_pDC; }
    QPainter* operator->() { return &Dc(); }

private:
    QImage m_bitmap;
    QPainter m_dcBuffer;
    QPainter* m_pDC;
    QRect m_rect;
    int m_bMemDC;
};
