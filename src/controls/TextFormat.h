#pragma once
// Text layout flags of the controls' captions, with the values the dialogs were designed with,
// and the one routine that lays a caption out with them.
#include <QRect>
#include <QString>

class QPainter;

constexpr unsigned int DT_LEFT = 0x0;
constexpr unsigned int DT_CENTER = 0x1;
constexpr unsigned int DT_RIGHT = 0x2;
constexpr unsigned int DT_VCENTER = 0x4;
constexpr unsigned int DT_BOTTOM = 0x8;
constexpr unsigned int DT_WORDBREAK = 0x10;
constexpr unsigned int DT_SINGLELINE = 0x20;
constexpr unsigned int DT_NOCLIP = 0x100;
constexpr unsigned int DT_NOPREFIX = 0x800;
constexpr unsigned int DT_PATH_ELLIPSIS = 0x4000;
constexpr unsigned int DT_END_ELLIPSIS = 0x8000;
constexpr unsigned int DT_WORD_ELLIPSIS = 0x40000;

// Rectangle from its four edges, right and bottom exclusive.
inline QRect RectLTRB(int nLeft, int nTop, int nRight, int nBottom) {
    return QRect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
}

// Draws strText in rc with the painter's font and pen. Vertical centring and bottom alignment
// apply to single-line text only; without DT_NOPREFIX an '&' marks the next letter.
void DrawText(QPainter& dc, const QRect& rc, const QString& strText, unsigned int nFormat);
