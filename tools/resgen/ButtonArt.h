#pragma once
// Glossy rounded push-button faces: the Help and connect buttons.
#include <QColor>
#include <QImage>
#include <QString>

struct ButtonLook {
    QColor clrBase;  // body colour at the middle of the button
    QColor clrText;  // caption colour
    bool bPressed = false;
};

// The looks the panel's buttons come in.
ButtonLook GreyLook(bool bPressed = false);
ButtonLook DisabledLook();
ButtonLook OrangeLook(bool bPressed = false);
ButtonLook RedLook(bool bPressed = false);
ButtonLook GreenLook(bool bPressed = false);
ButtonLook BrightGreenLook();

// A face of nWidth x nHeight with strText centred at nTextPx pixels (shrunk to fit).
QImage PaintButtonFace(int nWidth, int nHeight, const ButtonLook& look, const QString& strText,
                       int nTextPx);
