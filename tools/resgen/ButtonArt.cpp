/*
 * Paints a push-button face in layers: drop shadow, body gradient, gloss or pressed shade, rim
 * light, outline and caption. The look functions only choose the two colours and the pressed
 * state; PaintButtonFace derives the body's gradient and outline from the base colour. The order
 * of the layers matters, because the outline covers the edges of the fills and the caption must
 * end up on top.
 */
#include "ButtonArt.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ArtCommon.h"

ButtonLook GreyLook(bool bPressed) {
    return {QColor(196, 199, 204), QColor(24, 24, 26), bPressed};
}
ButtonLook DisabledLook() {
    return {QColor(200, 201, 203), QColor(128, 130, 134), false};
}
ButtonLook OrangeLook(bool bPressed) {
    return {QColor(244, 140, 24), Qt::white, bPressed};
}
ButtonLook RedLook(bool bPressed) {
    return {QColor(214, 48, 40), Qt::white, bPressed};
}
ButtonLook GreenLook(bool bPressed) {
    return {QColor(34, 150, 70), Qt::white, bPressed};
}
ButtonLook BrightGreenLook() {
    return {QColor(70, 214, 60), Qt::white, false};
}

static QPainterPath RoundedPath(const QRectF& rc, qreal fRadius) {
    QPainterPath path;
    path.addRoundedRect(rc, fRadius, fRadius);
    return path;
}

QImage PaintButtonFace(int nWidth, int nHeight, const ButtonLook& look, const QString& strText,
                       int nTextPx) {
    QImage image = NewCanvas(nWidth, nHeight);
    QPainter dc(&image);
    dc.setRenderHint(QPainter::Antialiasing);
    dc.setRenderHint(QPainter::TextAntialiasing);

    const qreal fRadius = nHeight >= 40 ? 7.0 : 6.0;
    // The half-pixel offset puts the one-pixel outline on pixel centres, which keeps it crisp. The
    // body ends a pixel early to leave room for the shadow: at height 30 it runs from 0.5 to 28.5.
    const QRectF rcBody(0.5, 0.5, nWidth - 1.0, nHeight - 2.0);

    // A soft drop shadow under the lower edge lifts the button off the dialog.
    dc.setPen(Qt::NoPen);
    dc.setBrush(QColor(0, 0, 0, 46));
    dc.drawPath(RoundedPath(rcBody.translated(0, 1.0), fRadius));

    const QColor clrBase = look.clrBase;
    QLinearGradient gradBody(0, rcBody.top(), 0, rcBody.bottom());
    if (look.bPressed) {
        // The reverse of the raised face: dark above and light below reads as sunk in.
        gradBody.setColorAt(0.0, clrBase.darker(128));
        gradBody.setColorAt(0.45, clrBase.darker(108));
        gradBody.setColorAt(1.0, clrBase.lighter(108));
    } else {
        gradBody.setColorAt(0.0, clrBase.lighter(135));
        // The close stops at 0.48 and 0.52 give a quick step in brightness at mid-height, like a
        // reflection's edge.
        gradBody.setColorAt(0.48, clrBase.lighter(108));
        gradBody.setColorAt(0.52, clrBase);
        gradBody.setColorAt(1.0, clrBase.darker(122));
    }
    const QPainterPath pathBody = RoundedPath(rcBody, fRadius);
    dc.setBrush(gradBody);
    dc.drawPath(pathBody);

    if (!look.bPressed) {
        // Gloss over the upper half.
        dc.save();
        dc.setClipPath(pathBody);
        QLinearGradient gradGloss(0, rcBody.top(), 0, rcBody.center().y());
        gradGloss.setColorAt(0.0, QColor(255, 255, 255, 120));
        gradGloss.setColorAt(1.0, QColor(255, 255, 255, 25));
        dc.setBrush(gradGloss);
        dc.drawRoundedRect(QRectF(rcBody.left() + 1.5, rcBody.top() + 1.0, rcBody.width() - 3.0,
                                  rcBody.height() * 0.48),
                           fRadius - 1.5, fRadius - 1.5);
        dc.restore();
    } else {
        // An inner shadow along the top edge makes the face look pushed in.
        dc.save();
        // The shade is drawn as a plain rectangle, so this clip keeps it out of the rounded
        // corners.
        dc.setClipPath(pathBody);
        QLinearGradient gradShade(0, rcBody.top(), 0, rcBody.top() + 6);
        gradShade.setColorAt(0.0, QColor(0, 0, 0, 70));
        // The last stop's colour carries on below the gradient, so being fully transparent it
        // leaves the rest of the body untouched.
        gradShade.setColorAt(1.0, QColor(0, 0, 0, 0));
        dc.setBrush(gradShade);
        dc.drawRect(rcBody);
        dc.restore();
    }

    // Inner rim light, strongest at the top.
    QLinearGradient gradRim(0, rcBody.top(), 0, rcBody.bottom());
    gradRim.setColorAt(0.0, QColor(255, 255, 255, look.bPressed ? 30 : 110));
    gradRim.setColorAt(0.6, QColor(255, 255, 255, 0));
    dc.setBrush(Qt::NoBrush);
    dc.setPen(QPen(QBrush(gradRim), 1.0));
    dc.drawPath(RoundedPath(rcBody.adjusted(1.0, 1.0, -1.0, -1.0), fRadius - 1.0));

    // Outline in a deep shade of the body colour.
    dc.setPen(QPen(clrBase.darker(175), 1.0));
    dc.drawPath(pathBody);

    // Caption, with a one-pixel shadow below light letters and a light edge below dark ones.
    const bool bBold = true;
    // Keeps 6 pixels free on either side of the caption.
    const int nPx = FitPixelSize(strText, nTextPx, nWidth - 12, bBold);
    const QFont font = CaptionFont(strText, nPx, bBold);
    dc.setFont(font);
    const QFontMetricsF fm(font);
    const qreal fTextWidth = fm.horizontalAdvance(strText);
    const qreal fX = (nWidth - fTextWidth) / 2.0;
    // Centres the span from ascent to descent, not the baseline. With the centre at 15, ascent 14
    // and descent 4, the baseline is 20 and the text spans 6 to 24. A pressed caption sinks one
    // pixel with the face.
    const qreal fBaseline =
        rcBody.center().y() + (fm.ascent() - fm.descent()) / 2.0 + (look.bPressed ? 1.0 : 0.0);
    // White has lightness 255 and gets the dark shadow, GreyLook's caption has 25 and gets the
    // light edge. DisabledLook's grey comes to 131, so it counts as light.
    const bool bLightText = look.clrText.lightness() > 128;
    dc.setPen(bLightText ? QColor(0, 0, 0, 110) : QColor(255, 255, 255, 150));
    dc.drawText(QPointF(fX, fBaseline + 1.0), strText);
    dc.setPen(look.clrText);
    dc.drawText(QPointF(fX, fBaseline), strText);
    dc.end();
    return image;
}
