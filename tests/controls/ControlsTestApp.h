#pragma once
// The Qt application the control tests paint in (off screen), and pixel helpers.
#include <QImage>
#include <QRect>

#include "Colors.h"

class QApplication;
class QWidget;

// Creates the application on first use, on the off-screen platform unless one is chosen.
QApplication& TestApp();
// The widget painted into an image, as the screen would show it (RGB, no alpha).
QImage Render(QWidget& wnd);
COLORREF PixelAt(const QImage& image, int x, int y);
// Number of pixels of exactly this colour in rc.
int CountColor(const QImage& image, const QRect& rc, COLORREF clr);
// Smallest rectangle holding every pixel of exactly this colour (null when there is none).
QRect BoundsOfColor(const QImage& image, COLORREF clr);
