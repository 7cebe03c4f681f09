#include "app/DialogUnits.h"

#include <QFontMetrics>

QFont DialogFont(int dpi) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize((8 * (dpi > 0 ? dpi : 96) + 36) / 72);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits units;
    if (width > 0) units.nBaseX = (width / 26 + 1) / 2;
    if (metrics.height() > 0) units.nBaseY = metrics.height();
    return units;
}
