// Dialog units to pixels, as the dialog manager lays out a template: a horizontal unit is a
// quarter of the dialog font's average character width, a vertical unit an eighth of its
// character height, each position and size converted on its own and rounded.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

struct DialogBaseUnits {
    int nBaseX = 6;   // Arial 8 at 96 dots per inch
    int nBaseY = 13;
};

// The dialog font, Arial 8: its em height in whole pixels, as the dialog manager rounds it
// for the screen's resolution.
QFont DialogFont(int dpi);

// The base units of a dialog whose font is `font`, derived as the platform derives them
// from the font's text metrics: the average width of the 52 Latin letters, rounded to the
// nearest pixel, and the character height with ascent and descent each rounded up.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);

inline int DluToPixelsX(const DialogBaseUnits& units, int x) { return MulDiv(x, units.nBaseX, 4); }
inline int DluToPixelsY(const DialogBaseUnits& units, int y) { return MulDiv(y, units.nBaseY, 8); }

// A control's rectangle: its position and its size are each converted.
inline QRect DluRect(const DialogBaseUnits& units, int x, int y, int w, int h) {
    return QRect(DluToPixelsX(units, x), DluToPixelsY(units, y), DluToPixelsX(units, w),
                 DluToPixelsY(units, h));
}
