/*
 * Paints the icon with QPainter on an in-memory image and writes it out as PNG. Two nested rounded
 * rectangles come first, and the letters and arrows are then placed relative to the inner one.
 * Font size, corner radii and pen width are fixed pixel values, so changing ICON_SIZE moves the
 * layout without scaling them.
 */
#include "IconPainter.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

// The switch face in small: a black panel in a grey bezel with the routing "A/B -> C"
// in the panel's orange, so the icon matches what the window shows.
int RenderPanelIcon(const QString& target) {
    QImage image(ICON_SIZE, ICON_SIZE, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; the fill also keeps the corners outside the bezel
    // transparent.
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF outer(8, 8, ICON_SIZE - 16, ICON_SIZE - 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 150, 150));
    p.drawRoundedRect(outer, 36, 36);
    // At 256 pixels, outer spans 8 to 248 and inner 26 to 230, with the centre at 128.
    const QRectF inner = outer.adjusted(18, 18, -18, -18);
    p.setBrush(QColor(16, 16, 16));
    p.drawRoundedRect(inner, 22, 22);

    const QColor orange(255, 140, 0);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    font.setPixelSize(64);
    p.setFont(font);
    p.setPen(orange);
    p.drawText(QRectF(inner.left(), inner.top() + 12, inner.width() / 2, inner.height() / 2 - 12),
               Qt::AlignCenter, QStringLiteral("A"));
    p.drawText(QRectF(inner.left(), inner.center().y(), inner.width() / 2, inner.height() / 2 - 12),
               Qt::AlignCenter, QStringLiteral("B"));
    p.drawText(QRectF(inner.center().x() + 20, inner.top(), inner.width() / 2 - 20, inner.height()),
               Qt::AlignCenter, QStringLiteral("C"));

    // Two arrows joining the inputs to the output.
    QPen pen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QPointF tip(inner.center().x() + 30, inner.center().y());
    // Both lines start level with their letters: 26 + 51 + 6 = 83 is the middle of A's box (38 to
    // 128), and 230 - 51 - 6 = 173 that of B's (128 to 218).
    const QPointF fromA(inner.center().x() - 12, inner.top() + inner.height() / 4 + 6);
    const QPointF fromB(inner.center().x() - 12, inner.bottom() - inner.height() / 4 - 6);
    p.drawLine(fromA, tip);
    p.drawLine(fromB, tip);
    QPainterPath head;
    head.moveTo(tip + QPointF(6, 0));
    head.lineTo(tip + QPointF(-12, -12));
    head.lineTo(tip + QPointF(-12, 12));
    head.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(head);
    p.end();

    return image.save(target, "PNG") ? 1 : 0;
}
