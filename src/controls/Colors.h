#pragma once
// Colour values as the panel stores them: red in the low byte, then green, then blue, top byte 0.
#include <QColor>

using COLORREF = unsigned int;

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>(r & 0xFF) | (static_cast<COLORREF>(g & 0xFF) << 8) |
           (static_cast<COLORREF>(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF clr) {
    return static_cast<int>(clr & 0xFF);
}
constexpr int GetGValue(COLORREF clr) {
    return static_cast<int>((clr >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF clr) {
    return static_cast<int>((clr >> 16) & 0xFF);
}

inline QColor ToQColor(COLORREF clr) {
    return QColor(GetRValue(clr), GetGValue(clr), GetBValue(clr));
}
inline COLORREF FromQColor(const QColor& color) {
    return RGB(color.red(), color.green(), color.blue());
}
