#include "app/DialogUnits.h"

#include <QFontMetricsF>

#include <cmath>
#include <cstdlib>

namespace {
constexpr int DIALOG_FONT_POINTS = 8;
constexpr int POINTS_PER_INCH = 72;
constexpr int DEFAULT_DPI = 96;
// The letters whose average width is the dialog's horizontal base unit.
constexpr int LATIN_LETTER_PAIRS = 26;
}  // namespace

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long product = static_cast<long long>(a) * b;
    const long long half = std::llabs(static_cast<long long>(c)) / 2;
    // Round the magnitude, then give the quotient its sign.
    const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(c));
    return static_cast<int>(((product < 0) != (c < 0)) ? -magnitude : magnitude);
}

QFont DialogFont(int dpi) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(MulDiv(DIALOG_FONT_POINTS, dpi > 0 ? dpi : DEFAULT_DPI, POINTS_PER_INCH));
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    // Unhinted metrics: the platform rounds ascent and descent up on its own, and sums the
    // letters' widths before it divides.
    const QFontMetricsF metrics(font);
    DialogBaseUnits units;
    const int width = static_cast<int>(std::lround(metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))));
    if (width > 0) units.nBaseX = (width / LATIN_LETTER_PAIRS + 1) / 2;
    const int height = static_cast<int>(std::ceil(metrics.ascent()) + std::ceil(metrics.descent()));
    if (height > 0) units.nBaseY = height;
    return units;
}
