/*
 * Picks a caption's face by its characters, shrinks captions to a given width and makes
 * background-filled canvases for the images.
 */
#include "ArtCommon.h"

#include <QFontMetricsF>

static bool IsLatin(const QString& strText) {
    for (const QChar ch : strText)
        if (ch.unicode() > 0xFF) return false;
    return true;
}

QFont CaptionFont(const QString& strText, int nPixelSize, bool bBold) {
    QFont font(IsLatin(strText) ? QStringLiteral("Liberation Sans")
                                : QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(nPixelSize);
    font.setBold(bBold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

int FitPixelSize(const QString& strText, int nWanted, int nMaxWidth, bool bBold) {
    int nSize = nWanted;
    // Measures afresh at each size and stops at 6, so text still too wide there comes back as 6,
    // and an nWanted below 6 is returned unchanged.
    while (nSize > 6 &&
           QFontMetricsF(CaptionFont(strText, nSize, bBold)).horizontalAdvance(strText) > nMaxWidth)
        --nSize;
    return nSize;
}

QImage NewCanvas(int nWidth, int nHeight) {
    QImage image(nWidth, nHeight, QImage::Format_RGB32);
    image.fill(DialogBackground());
    return image;
}
