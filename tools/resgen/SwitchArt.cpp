/*
 * Paints the big switch face: a metal bezel, a dark glass panel set into it, and the lettering of
 * an input letter, an arrow and the letter C. PaintSwitchFace works from the outside in, as each
 * layer covers the middle of the one before. The lettering style sets the sizes, colour and
 * offset, and decides between a glow and a drop shadow. The letters and arrow are joined into one
 * path, so the effects and the final fill follow the same outline.
 */
#include "SwitchArt.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "ArtCommon.h"

namespace {
constexpr int SWITCH_WIDTH = 180;
constexpr int SWITCH_HEIGHT = 132;

void PaintBezel(QPainter& dc, const QRectF& rcOuter) {
    // Brushed-metal frame, lit from the top left.
    QLinearGradient gradMetal(rcOuter.topLeft(), rcOuter.bottomRight());
    // The gradient runs from corner to corner, and the close stops around the middle put a soft
    // crease across the metal.
    gradMetal.setColorAt(0.0, QColor(236, 238, 241));
    gradMetal.setColorAt(0.45, QColor(178, 182, 188));
    gradMetal.setColorAt(0.55, QColor(164, 168, 174));
    gradMetal.setColorAt(1.0, QColor(112, 116, 122));
    dc.setPen(QPen(QColor(70, 72, 76), 1.0));
    dc.setBrush(gradMetal);
    dc.drawRoundedRect(rcOuter, 12, 12);

    // A bright rim just inside the outline.
    dc.setBrush(Qt::NoBrush);
    dc.setPen(QPen(QColor(255, 255, 255, 140), 1.0));
    // One pixel further in, so the radius drops from 12 to 11 and the rim stays parallel to the
    // outline.
    dc.drawRoundedRect(rcOuter.adjusted(1, 1, -1, -1), 11, 11);

    // The recess the panel sits in: shaded at the top left, lit at the bottom right.
    const QRectF rcRecess = rcOuter.adjusted(8, 8, -8, -8);
    QLinearGradient gradRecess(rcRecess.topLeft(), rcRecess.bottomRight());
    gradRecess.setColorAt(0.0, QColor(84, 87, 92));
    gradRecess.setColorAt(1.0, QColor(236, 238, 240));
    dc.setPen(Qt::NoPen);
    dc.setBrush(gradRecess);
    dc.drawRoundedRect(rcRecess, 8, 8);
}

void PaintPanel(QPainter& dc, const QRectF& rcPanel) {
    QLinearGradient gradPanel(0, rcPanel.top(), 0, rcPanel.bottom());
    gradPanel.setColorAt(0.0, QColor(34, 35, 38));
    gradPanel.setColorAt(0.5, QColor(12, 12, 14));
    gradPanel.setColorAt(1.0, QColor(4, 4, 5));
    dc.setPen(QPen(QColor(0, 0, 0), 1.0));
    dc.setBrush(gradPanel);
    dc.drawRoundedRect(rcPanel, 6, 6);

    // A faint reflection across the upper part of the glass.
    QPainterPath pathPanel;
    pathPanel.addRoundedRect(rcPanel, 6, 6);
    dc.save();
    // The reflection has square top corners, which would spill past the panel's rounded ones
    // without the clip.
    dc.setClipPath(pathPanel);
    QLinearGradient gradGlass(0, rcPanel.top(), 0, rcPanel.top() + rcPanel.height() * 0.45);
    gradGlass.setColorAt(0.0, QColor(255, 255, 255, 40));
    gradGlass.setColorAt(1.0, QColor(255, 255, 255, 6));
    dc.setPen(Qt::NoPen);
    dc.setBrush(gradGlass);
    QPainterPath pathGlass;
    pathGlass.moveTo(rcPanel.topLeft());
    pathGlass.lineTo(rcPanel.topRight());
    pathGlass.lineTo(rcPanel.right(), rcPanel.top() + rcPanel.height() * 0.30);
    // The lower edge is a curve from 30 percent of the height on the right to 38 percent on the
    // left. It bends towards its control point at 48 percent without reaching it, and stays above
    // the gradient's end at 45 percent.
    pathGlass.quadTo(rcPanel.center().x(), rcPanel.top() + rcPanel.height() * 0.48, rcPanel.left(),
                     rcPanel.top() + rcPanel.height() * 0.38);
    pathGlass.closeSubpath();
    dc.drawPath(pathGlass);
    dc.restore();
}

// The arrow from fLeft to fRight along fY, its head at the right.
QPainterPath ArrowPath(qreal fLeft, qreal fRight, qreal fY, qreal fShaft, qreal fHead) {
    QPainterPath path;
    // The head's length follows its height: 15 high gives 15.75 long. The arrow must be longer
    // than this, or the shaft would run backwards.
    const qreal fHeadLength = fHead * 1.05;
    // Goes along the top of the shaft, round the head and back underneath. A single closed outline
    // leaves no seam between shaft and head when the glow strokes it.
    path.moveTo(fLeft, fY - fShaft / 2);
    path.lineTo(fRight - fHeadLength, fY - fShaft / 2);
    path.lineTo(fRight - fHeadLength, fY - fHead / 2);
    path.lineTo(fRight, fY);
    path.lineTo(fRight - fHeadLength, fY + fHead / 2);
    path.lineTo(fRight - fHeadLength, fY + fShaft / 2);
    path.lineTo(fLeft, fY + fShaft / 2);
    path.closeSubpath();
    return path;
}

void PaintLettering(QPainter& dc, const QRectF& rcPanel, char chInput, SwitchLettering lettering) {
    int nLetterPx = 46;
    qreal fShaft = 5, fHead = 15, fShift = 0;
    QColor clrLetter = Qt::white;
    if (lettering == SwitchLettering::LargeOrange) {
        nLetterPx = 56;
        fShaft = 6;
        fHead = 18;
        clrLetter = QColor(255, 152, 28);
    } else if (lettering == SwitchLettering::SmallOrange) {
        nLetterPx = 40;
        fShaft = 4;
        fHead = 13;
        // Used both across and down, so the whole group moves one pixel right and one pixel down.
        fShift = 1;
        clrLetter = QColor(236, 128, 16);
    }

    const QString strIn = QString(QChar(chInput));
    const QString strOut = QStringLiteral("C");
    // The font is chosen for the input letter and serves the C as well, so both share a baseline
    // and cap height.
    const QFont font = CaptionFont(strIn, nLetterPx, true);
    const QFontMetricsF fm(font);
    const qreal fCentreY = rcPanel.center().y() + fShift;
    // Centres the capitals on the arrow's axis: with the axis at 66 and a cap height of 33, the
    // baseline is 82.5 and the letters' tops are at 49.5.
    const qreal fBaseline = fCentreY + fm.capHeight() / 2.0;
    const qreal fWidthIn = fm.horizontalAdvance(strIn);
    const qreal fWidthOut = fm.horizontalAdvance(strOut);
    const qreal fGap = 8;
    const qreal fArrowLength = nLetterPx * 0.95;
    const qreal fTotal = fWidthIn + fGap + fArrowLength + fGap + fWidthOut;
    // Half the total width left of the panel's centre, so the group is centred as a whole even
    // though the two letters differ in width.
    const qreal fLeft = rcPanel.center().x() - fTotal / 2.0 + fShift;

    QPainterPath pathArt;
    pathArt.addText(QPointF(fLeft, fBaseline), font, strIn);
    const qreal fArrowLeft = fLeft + fWidthIn + fGap;
    pathArt.addPath(ArrowPath(fArrowLeft, fArrowLeft + fArrowLength, fCentreY, fShaft, fHead));
    pathArt.addText(QPointF(fArrowLeft + fArrowLength + fGap, fBaseline), font, strOut);

    dc.save();
    dc.setPen(Qt::NoPen);
    if (lettering != SwitchLettering::White) {
        // Lit lettering glows on the dark glass.
        for (int nRing = 5; nRing >= 1; --nRing) {
            // The strokes are 10, 8, 6, 4 and 2 pixels wide, and each reaches half its width
            // outwards. Their faint layers add up, so the glow is strongest against the letters,
            // where all five overlap, and fades to a single layer 4 to 5 pixels out.
            QColor clrGlow = clrLetter;
            clrGlow.setAlpha(16);
            dc.setPen(QPen(clrGlow, nRing * 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            dc.setBrush(Qt::NoBrush);
            dc.drawPath(pathArt);
        }
    } else {
        dc.setBrush(QColor(0, 0, 0, 160));
        dc.drawPath(pathArt.translated(1.5, 1.5));
    }
    QLinearGradient gradLetter(0, fBaseline - fm.capHeight(), 0, fBaseline);
    // A factor of 100 leaves the colour as it is, so white lettering starts pure white and only
    // greys towards the baseline.
    gradLetter.setColorAt(0.0, clrLetter.lighter(lettering == SwitchLettering::White ? 100 : 118));
    gradLetter.setColorAt(
        1.0, lettering == SwitchLettering::White ? QColor(214, 216, 220) : clrLetter.darker(108));
    // The glow loop leaves its last pen set; without this the final fill would get an extra
    // stroke.
    dc.setPen(Qt::NoPen);
    dc.setBrush(gradLetter);
    dc.drawPath(pathArt);
    dc.restore();
}
}  // namespace

QImage PaintSwitchFace(char chInput, SwitchLettering lettering) {
    QImage image = NewCanvas(SWITCH_WIDTH, SWITCH_HEIGHT);
    QPainter dc(&image);
    dc.setRenderHint(QPainter::Antialiasing);
    const QRectF rcOuter(0.5, 0.5, SWITCH_WIDTH - 1.0, SWITCH_HEIGHT - 1.0);
    PaintBezel(dc, rcOuter);
    // The recess is inset by 8 and the panel by 11, so a ring of 3 pixels of the recess stays
    // visible. The panel comes to 157 x 109, centred at (90, 66).
    const QRectF rcPanel = rcOuter.adjusted(11, 11, -11, -11);
    PaintPanel(dc, rcPanel);
    PaintLettering(dc, rcPanel, chInput, lettering);
    dc.end();
    return image;
}
