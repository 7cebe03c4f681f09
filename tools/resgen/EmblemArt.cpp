/*
 * Draws the emblem, a glossy dark tile with the routing symbol on it, for both the dialog logo and
 * the window icon. PaintLogo and PaintAppIcon choose the tile's rectangle, then call PaintTile
 * before PaintRoutingSymbol, since the symbol lies on the tile. The symbol's sizes derive from the
 * width of the rectangle it is given, with minimums that keep it visible in small icons.
 */
#include "EmblemArt.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ArtCommon.h"

namespace {
const QColor CLR_ORANGE(255, 148, 24);

// The routing symbol in rc: inputs A and B on the left, joined into output C on the right.
void PaintRoutingSymbol(QPainter& dc, const QRectF& rc, bool bLetters) {
    const qreal fUnit = rc.width() / 10.0;
    // Without letters the dots can be smaller, but not below 1.4. In a 16-pixel icon the symbol is
    // 12.44 wide, so fUnit is 1.244, and 1.18 is raised to 1.4.
    const qreal fDot = bLetters ? fUnit * 1.15 : std::max<qreal>(1.4, fUnit * 0.95);
    const QPointF ptA(rc.left() + fDot + 0.5, rc.top() + fDot + 0.5);
    const QPointF ptB(rc.left() + fDot + 0.5, rc.bottom() - fDot - 0.5);
    const QPointF ptJoin(rc.left() + rc.width() * 0.48, rc.center().y());
    const QPointF ptC(rc.right() - fDot - 0.5, rc.center().y());
    const qreal fLine = std::max<qreal>(1.2, fUnit * 0.7);

    QPainterPath pathIn;
    for (const QPointF& ptFrom : {ptA, ptB}) {
        pathIn.moveTo(ptFrom);
        // The first control point is level with the input and the second level with the join, so
        // both curves leave and arrive horizontally and run smoothly into the output leg.
        pathIn.cubicTo(QPointF(ptJoin.x() - fUnit * 1.4, ptFrom.y()),
                       QPointF(ptJoin.x() - fUnit * 1.6, ptJoin.y()), ptJoin);
    }
    dc.setBrush(Qt::NoBrush);
    dc.setPen(QPen(QColor(235, 238, 242), fLine, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    dc.drawPath(pathIn);

    // The output leg with its arrow head, in the signal orange, pointing into C.
    const qreal fHead = fLine * 2.4;
    // The tip stops short of C's dot, which would otherwise be painted over it.
    const qreal fTip = ptC.x() - fDot - (bLetters ? 1.5 : 0.8);
    dc.setPen(QPen(CLR_ORANGE, fLine, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    // The line ends 0.9 of fHead behind the tip while the head's base lies at 1.1, so the two
    // overlap and no gap shows.
    dc.drawLine(ptJoin, QPointF(fTip - fHead * 0.9, ptC.y()));
    QPainterPath pathHead;
    pathHead.moveTo(fTip, ptC.y());
    pathHead.lineTo(fTip - fHead * 1.1, ptC.y() - fHead * 0.75);
    pathHead.lineTo(fTip - fHead * 1.1, ptC.y() + fHead * 0.75);
    pathHead.closeSubpath();
    dc.setPen(Qt::NoPen);
    dc.setBrush(CLR_ORANGE);
    dc.drawPath(pathHead);

    // The dots come after the lines because the curves start at the dots' centres; painting them
    // now hides those ends.
    dc.setBrush(QColor(245, 247, 250));
    dc.drawEllipse(ptA, fDot, fDot);
    dc.drawEllipse(ptB, fDot, fDot);
    dc.setBrush(CLR_ORANGE);
    dc.drawEllipse(ptC, fDot, fDot);

    if (bLetters) {
        const QFont font = CaptionFont(QStringLiteral("A"), qRound(fDot * 1.45), true);
        dc.setFont(font);
        const QFontMetricsF fm(font);
        auto letter = [&](const QPointF& pt, const QString& str, const QColor& clr) {
            dc.setPen(clr);
            // Capitals have no descender, so half the cap height below the dot's centre is the
            // baseline that centres them.
            dc.drawText(
                QPointF(pt.x() - fm.horizontalAdvance(str) / 2.0, pt.y() + fm.capHeight() / 2.0),
                str);
        };
        letter(ptA, QStringLiteral("A"), QColor(28, 48, 78));
        letter(ptB, QStringLiteral("B"), QColor(28, 48, 78));
        letter(ptC, QStringLiteral("C"), QColor(255, 255, 255));
    }
}

void PaintTile(QPainter& dc, const QRectF& rc, qreal fRadius) {
    QLinearGradient gradTile(0, rc.top(), 0, rc.bottom());
    gradTile.setColorAt(0.0, QColor(58, 84, 120));
    gradTile.setColorAt(0.5, QColor(28, 48, 78));
    gradTile.setColorAt(1.0, QColor(14, 26, 46));
    dc.setPen(QPen(QColor(10, 18, 32), 1.0));
    dc.setBrush(gradTile);
    dc.drawRoundedRect(rc, fRadius, fRadius);

    QPainterPath pathTile;
    pathTile.addRoundedRect(rc, fRadius, fRadius);
    dc.save();
    // The gloss is a plain rectangle, so the clip holds it to the tile's rounded corners.
    dc.setClipPath(pathTile);
    QLinearGradient gradGloss(0, rc.top(), 0, rc.center().y());
    gradGloss.setColorAt(0.0, QColor(255, 255, 255, 70));
    gradGloss.setColorAt(1.0, QColor(255, 255, 255, 8));
    dc.setPen(Qt::NoPen);
    dc.setBrush(gradGloss);
    dc.drawRect(QRectF(rc.left(), rc.top(), rc.width(), rc.height() * 0.46));
    // Brings back the outline pen and tile brush, so whatever is drawn next must set its own.
    dc.restore();
}
}  // namespace

QImage PaintLogo() {
    QImage image = NewCanvas(80, 85);
    QPainter dc(&image);
    dc.setRenderHint(QPainter::Antialiasing);
    dc.setRenderHint(QPainter::TextAntialiasing);

    // The tile ends at 60.5, which leaves the strip below it for the model name.
    const QRectF rcTile(4.5, 2.5, 71, 58);
    PaintTile(dc, rcTile, 9);
    PaintRoutingSymbol(dc, rcTile.adjusted(6, 6, -6, -6), true);

    const QString strModel = QStringLiteral("MQ5830");
    const QFont font = CaptionFont(strModel, FitPixelSize(strModel, 16, 74, true), true);
    dc.setFont(font);
    const QFontMetricsF fm(font);
    const qreal fX = (80 - fm.horizontalAdvance(strModel)) / 2.0;
    // The white copy goes first and one pixel lower, so the dark name drawn over it keeps a light
    // lower edge.
    dc.setPen(QColor(255, 255, 255));
    dc.drawText(QPointF(fX, 79.0), strModel);
    dc.setPen(QColor(28, 48, 78));
    dc.drawText(QPointF(fX, 78.0), strModel);
    dc.end();
    return image;
}

QImage PaintAppIcon(int nSize) {
    QImage image(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter dc(&image);
    dc.setRenderHint(QPainter::Antialiasing);
    // At 16 pixels and below, a fixed half pixel puts the outline on pixel centres and wastes no
    // room; larger icons get a margin of 4 percent, 1.28 at size 32.
    const qreal fInset = nSize <= 16 ? 0.5 : nSize * 0.04;
    const QRectF rcTile(fInset, fInset, nSize - 2 * fInset, nSize - 2 * fInset);
    PaintTile(dc, rcTile, nSize * 0.2);
    const qreal fPad = nSize * (nSize <= 16 ? 0.08 : 0.14);
    // Letters appear from 48 pixels up, where the dots have a radius of about 3.5 and the letters
    // are 5 pixels high.
    PaintRoutingSymbol(dc, rcTile.adjusted(fPad, fPad, -fPad, -fPad), nSize >= 48);
    dc.end();
    return image;
}
