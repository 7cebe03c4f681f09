#pragma once
// The product emblem: two inputs routed into one output. Drawn as the dialog's logo and as the
// window icon.
#include <QImage>

// The 80 x 85 logo: the emblem over the model name, on the dialog background.
QImage PaintLogo();
// The window icon at nSize x nSize, with a transparent surround.
QImage PaintAppIcon(int nSize);
