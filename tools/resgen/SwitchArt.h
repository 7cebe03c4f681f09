#pragma once
// The large routing switch faces: a black panel in a grey bezel with the input letter and C
// joined by an arrow.
#include <QImage>

enum class SwitchLettering {
    White,        // normal face
    LargeOrange,  // mouse over the switch
    SmallOrange   // switch held down
};

// chInput is 'A' or 'B'. The face is 180 x 132 pixels.
QImage PaintSwitchFace(char chInput, SwitchLettering lettering);
