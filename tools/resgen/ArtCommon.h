#pragma once
// Shared pieces of the image generator: the dialog colour the images sit on, the two faces
// the captions are set in, and text fitting.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

// The dialog background the buttons' rounded corners blend into.
inline QColor DialogBackground() {
    return QColor(240, 240, 240);
}

// Liberation Sans for Latin words, WenQuanYi Micro Hei for Chinese.
QFont CaptionFont(const QString& strText, int nPixelSize, bool bBold);
// The largest pixel size not above nWanted at which strText fits in nMaxWidth pixels.
int FitPixelSize(const QString& strText, int nWanted, int nMaxWidth, bool bBold);
// A 24-bit canvas filled with the dialog background.
QImage NewCanvas(int nWidth, int nHeight);
