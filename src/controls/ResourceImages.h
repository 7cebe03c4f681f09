#pragma once
// The program's own images, compiled in and looked up by their resource ids.
#include <QCursor>
#include <QIcon>
#include <QPixmap>

constexpr unsigned int IDB_LOGO = 144;
constexpr unsigned int IDC_HAND_CURSOR = 145;
constexpr unsigned int IDR_MAINFRAME = 128;
constexpr int HAND_CURSOR_HOTSPOT_X = 5;
constexpr int HAND_CURSOR_HOTSPOT_Y = 0;

// The bitmap with this id, or a null pixmap when the program has none by that id.
QPixmap LoadBitmapResource(unsigned int nId);
// The pointing hand (32 x 32, hot spot at (5, 0)); the arrow when its image is missing.
QCursor LoadHandCursor();
// The window icon 128 in all the sizes it comes in.
QIcon LoadAppIcon();
// The path in the compiled-in resources of bitmap nId, for code that wants to use it directly.
QString BitmapResourcePath(unsigned int nId);
