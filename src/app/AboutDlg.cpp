/*
 * Builds the whole About box in its constructor: it picks the texts by the panel's language, then
 * places icon, two labels and button in dialog units, with no layout to move them later. OK closes
 * the box through accept().
 */
#include "app/AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/ControlIds.h"
#include "app/DialogUnits.h"
#include "controls/ResourceImages.h"

namespace {
constexpr int ABOUT_WIDTH_DLU = 235;
constexpr int ABOUT_HEIGHT_DLU = 55;
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Must come before BaseUnitsOf(font()): the box and its controls are scaled from this font,
    // and setting it later would leave them sized for another one.
    setFont(DialogFont(logicalDpiY()));
    // The Chinese texts are the template's; the English ones follow the panel's language.
    const AboutTexts& texts = AboutTextsFor(g_bEnglish);
    setWindowTitle(QString::fromUtf8(texts.szCaption));
    const DialogBaseUnits units = BaseUnitsOf(font());
    setFixedSize(DluToPixelsX(units, ABOUT_WIDTH_DLU), DluToPixelsY(units, ABOUT_HEIGHT_DLU));

    auto* icon = new QLabel(this);
    const QRect iconRect = DluRect(units, 11, 17, 20, 20);
    icon->setGeometry(iconRect);
    icon->setPixmap(LoadAppIcon().pixmap(iconRect.size()));

    auto* version = new QLabel(QString::fromUtf8(texts.szVersion), this);
    version->setTextFormat(Qt::PlainText);
    version->setGeometry(DluRect(units, 40, 10, 119, 8));
    auto* second = new QLabel(QString::fromUtf8(texts.szSecondLine), this);
    second->setTextFormat(Qt::PlainText);
    second->setGeometry(DluRect(units, 40, 25, 119, 8));

    auto* ok = new QPushButton(QString::fromUtf8(texts.szOk), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    // In dialog units the labels end at 40 + 119 = 159 and the button spans 178 to 228, inside the
    // width of 235.
    ok->setGeometry(DluRect(units, 178, 7, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
