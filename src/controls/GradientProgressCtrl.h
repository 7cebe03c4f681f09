#pragma once
// A progress bar whose filled part is a band-by-band colour gradient from a start colour at the
// beginning of the bar towards an end colour at its far end, the rest in a background colour.
// It keeps its own copy of range, step and position and forwards each change to Qt's bar,
// whose drawing it replaces.
#include <QProgressBar>

#include "Colors.h"

class QPainter;

constexpr COLORREF GRADIENT_OUT_OF_RANGE = RGB(203, 205, 203);

// The window style bit of a control with a thin border.
constexpr unsigned int WS_BORDER = 0x00800000;
// The border's width in pixels; it lies outside the client area the bar paints.
constexpr int GRADIENT_BORDER_WIDTH = 1;

class CGradientProgressCtrl : public QProgressBar {
    Q_OBJECT

public:
    explicit CGradientProgressCtrl(QWidget* pParent = nullptr);
    ~CGradientProgressCtrl() override;

    // Reads the template's style: WS_BORDER gives the bar a thin frame around its client area.
    void PreSubclassWindow(unsigned int nStyle = 0);
    int HasBorder() const { return m_bBorder; }
    // The area the bar paints, in the widget's coordinates: inside the border when it has one.
    QRect ClientRect() const;

    void SetRange(int nLower, int nUpper);
    void SetPos(int nPosition);
    void SetStep(int nStep);
    void StepIt();

    int GetLower() const { return m_nLower; }
    int GetUpper() const { return m_nUpper; }
    int GetStep() const { return m_nStep; }
    int GetPos() const { return m_nCurrentPosition; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void DrawGradient(QPainter* pDC, const QRect& rectClient, int nMaxExtent, bool bVertical);

    // The bar always paints with these colours; a derived bar may choose others.
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nStep = 10;
    int m_nCurrentPosition = 0;
    COLORREF m_clrStart = RGB(255, 0, 0);
    COLORREF m_clrEnd = RGB(0, 0, 255);
    COLORREF m_clrBkGround = RGB(200, 205, 220);
    COLORREF m_clrText = RGB(255, 255, 255);
    int m_bShowPercent = 0;
    int m_bBorder = 0;
};
