#pragma once
// The three system colours the controls paint with, taken from the widget's palette: the face of
// a button, its lit edge and its shaded edge.
#include <QPalette>
#include <QWidget>

#include "Colors.h"

inline COLORREF SysColorBtnFace(const QWidget& wnd) {
    return FromQColor(wnd.palette().color(QPalette::Active, QPalette::Button));
}
inline COLORREF SysColorBtnHighlight(const QWidget& wnd) {
    return FromQColor(wnd.palette().color(QPalette::Active, QPalette::Light));
}
inline COLORREF SysColorBtnShadow(const QWidget& wnd) {
    return FromQColor(wnd.palette().color(QPalette::Active, QPalette::Dark));
}
