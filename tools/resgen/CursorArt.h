#pragma once
// The pointing-hand cursor, 32 x 32, fingertip (the hot spot) at (5, 0).
#include <QImage>

QImage PaintHandCursor();
