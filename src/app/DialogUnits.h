// Dialog units to pixels, as a dialog template is laid out: a horizontal unit is a
// quarter of the font's average character width, a vertical unit an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

struct DialogBaseUnits {
    int nBaseX = 6;   // Arial 8 at 96 dots per inch
    int nBaseY = 14;
};

// The dialog font, Arial 8: its character height in whole pixels, as the dialog manager
// rounds it for the screen's resolution.
QFont DialogFont(int dpi);

// The base units of a dialog whose font is `font`: the average width of the 52 Latin
// letters, rounded, and the font's height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

inline int DluToPixelsX(const DialogBaseUnits& units, int x) { return (x * units.nBaseX + 2) / 4; }
inline int DluToPixelsY(const DialogBaseUnits& units, int y) { return (y * units.nBaseY + 4) / 8; }

inline QRect DluRect(const DialogBaseUnits& units, int x, int y, int w, int h) {
    const int left = DluToPixelsX(units, x), top = DluToPixelsY(units, y);
    return QRect(left, top, DluToPixelsX(units, x + w) - left, DluToPixelsY(units, y + h) - top);
}
