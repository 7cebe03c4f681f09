/*
 * Translates DT_ layout flags into Qt's alignment and text flags, shortens the text if an ellipsis
 * flag asks for it, and draws it with the painter's current font and pen. Where both are given,
 * DT_RIGHT wins over DT_CENTER.
 */
#include "TextFormat.h"

#include <QFontMetrics>
#include <QPainter>

void DrawText(QPainter& dc, const QRect& rc, const QString& strText, unsigned int nFormat) {
    int nFlags = 0;
    if (nFormat & DT_RIGHT)
        nFlags |= Qt::AlignRight;
    else if (nFormat & DT_CENTER)
        nFlags |= Qt::AlignHCenter;
    else
        nFlags |= Qt::AlignLeft;

    const bool bSingle = (nFormat & DT_SINGLELINE) != 0;
    if (bSingle && (nFormat & DT_VCENTER))
        nFlags |= Qt::AlignVCenter;
    else if (bSingle && (nFormat & DT_BOTTOM))
        nFlags |= Qt::AlignBottom;
    else
        nFlags |= Qt::AlignTop;

    if (bSingle)
        nFlags |= Qt::TextSingleLine;
    else if (nFormat & DT_WORDBREAK)
        nFlags |= Qt::TextWordWrap;
    if (nFormat & DT_NOCLIP) nFlags |= Qt::TextDontClip;
    if (!(nFormat & DT_NOPREFIX)) nFlags |= Qt::TextShowMnemonic;

    QString strShown = strText;
    // The text is cut to the width of rc in the painter's font, so the font has to be set before
    // the call; DT_PATH_ELLIPSIS cuts in the middle, the others at the end.
    if (nFormat & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
        const Qt::TextElideMode mode =
            (nFormat & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
        strShown =
            dc.fontMetrics().elidedText(strText, mode, rc.width(), nFlags & Qt::TextShowMnemonic);
    }
    dc.drawText(QRectF(rc), nFlags, strShown);
}
