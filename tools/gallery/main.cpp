// Renders every owner-drawn control in every state into the folder given on the command line:
// one PNG per control and state, and gallery.png with all of them on one sheet.
#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <vector>

#include "BitButton.h"
#include "GradientProgressCtrl.h"
#include "ResourceImages.h"
#include "SxGroupBox.h"
#include "TransparentStatic.h"

namespace {
// Draws the program's controls and images without showing a window, and saves the pictures as PNG
// files. The Add functions each build their controls from a table or list of cases, grab them, and
// append the results to one shared list of shots. When the list is complete, main writes one file
// per shot and has ContactSheet arrange the same shots on a single sheet. A shot's name is also
// its file name, so names must be unique. Shots of one section must stay next to each other,
// because the sheet starts a heading when the section changes.
struct Shot {
    QString strSection;
    QString strName;
    QImage image;
};

// A plain dialog-coloured surface the controls sit on, as in the main window.
class CBackdrop : public QWidget {
public:
    // The plain grey is the default; the pattern is meant for controls that should let their
    // background through.
    explicit CBackdrop(const QSize& size, bool bPattern = false) : m_bPattern(bPattern) {
        resize(size);
    }

protected:
    // Fills the whole surface in both cases, so a grab of the backdrop has no unpainted area.
    void paintEvent(QPaintEvent*) override {
        QPainter dc(this);
        if (!m_bPattern) {
            dc.fillRect(rect(), QColor(240, 240, 240));
            return;
        }
        // A patterned surface shows that a transparent control paints no background.
        QLinearGradient grad(0, 0, width(), 0);
        grad.setColorAt(0, QColor(250, 226, 190));
        grad.setColorAt(1, QColor(190, 214, 250));
        dc.fillRect(rect(), grad);
        dc.setPen(QColor(255, 255, 255, 150));
        // Starts left of the surface so that the slanted lines also cover the top left corner.
        // With a height of 44, the first line runs from (-44, 44) to (0, 0), and the next starts 8
        // pixels further right.
        for (int x = -height(); x < width(); x += 8) dc.drawLine(x, height(), x + height(), 0);
    }

private:
    bool m_bPattern;
};

// Renders a widget that was never shown. The conversion gives the shots one format without an
// alpha channel, so the files and the sheet look the same.
QImage Grab(QWidget& wnd) {
    wnd.grab();  // the first paint sizes bitmap buttons to their images
    return wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void SendMouse(QWidget* pWnd, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // A point near the top left corner, inside the 100 by 36 button it is used on. A point outside
    // would not count as hovering.
    const QPointF pt(5, 5);
    QMouseEvent event(type, pt, pWnd->mapToGlobal(pt), button, buttons, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event may live on the stack
    // and the control has reacted before this returns.
    QApplication::sendEvent(pWnd, &event);
}

enum class Face { Normal, Hover, Pressed, Disabled };
// The result becomes part of a file name, so it has to stay short and distinct for each face.
const char* FaceName(Face face) {
    switch (face) {
        case Face::Normal:
            return "normal";
        case Face::Hover:
            return "hover";
        case Face::Pressed:
            return "pressed";
        case Face::Disabled:
            return "disabled";
    }
    // The switch has no default, which lets the compiler warn when a face is added without a name.
    // This line covers the way out after the switch.
    return "";
}

// A fresh button with the image set, put into one state and face by real mouse events.
QImage ButtonShot(const unsigned int nIds[6], unsigned int nDisabled, int nState, Face face,
                  const QString& strCaption = QString()) {
    // The backdrop is the button's parent and deletes it on return, so the plain new below does
    // not leak.
    CBackdrop backdrop(QSize(200, 140));
    CBitButton* pButton = new CBitButton(&backdrop);
    pButton->setGeometry(0, 0, 100, 36);
    pButton->SetBitmaps(nIds[0], nIds[1], nIds[2], nIds[3], nIds[4], nIds[5]);
    // A single disabled image is passed for both arguments. An id of 0 means that the set has
    // none, and the call is left out.
    if (nDisabled) pButton->SetDisabledBitmaps(nDisabled, nDisabled);
    if (!strCaption.isEmpty()) {
        pButton->setText(strCaption);
        pButton->SetTextColors(RGB(0, 0, 0), RGB(0, 70, 200), RGB(170, 20, 20), RGB(0, 0, 0),
                               RGB(0, 70, 200), RGB(170, 20, 20));
    }
    // The state is set before the mouse events, so that the face is reached from within the state
    // being shown.
    pButton->SetState(nState);
    if (face == Face::Disabled) pButton->setEnabled(false);
    // A press is preceded by a move, as with a real mouse, so the button is already hovered when
    // it goes down. Normal and Disabled get no mouse events.
    if (face == Face::Hover || face == Face::Pressed)
        SendMouse(pButton, QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
    if (face == Face::Pressed)
        SendMouse(pButton, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    // Only the button is grabbed, so the backdrop around it is not in the picture.
    return Grab(*pButton);
}

void AddButtons(std::vector<Shot>& shots) {
    // The six ids are passed to SetBitmaps in the order listed. The help sets give only the first
    // three and leave the rest at 0.
    struct Set {
        const char* pszName;
        unsigned int nIds[6];
        unsigned int nDisabled;
    } const sets[] = {
        {"help_cn", {2000, 2001, 2002, 0, 0, 0}, 0},
        {"help_en", {2003, 2004, 2005, 0, 0, 0}, 0},
        {"connect_cn", {2011, 2013, 2012, 2014, 2016, 2015}, 2010},
        {"connect_en", {2021, 2023, 2022, 2024, 2026, 2025}, 2020},
        {"switch", {133, 134, 135, 136, 137, 138}, 0},
    };
    for (const Set& set : sets)
        for (int nState : {0, 1})
            for (Face face : {Face::Normal, Face::Hover, Face::Pressed, Face::Disabled}) {
                // Without a disabled image this face is left out, so help and switch sets give 2
                // states times 3 faces, 6 shots each, and connect sets give 8. Five sets make 34
                // shots, and the captioned button below adds 4.
                if (face == Face::Disabled && !set.nDisabled) continue;
                shots.push_back({QStringLiteral("CBitButton"),
                                 QStringLiteral("button_%1_state%2_%3")
                                     .arg(QLatin1String(set.pszName))
                                     .arg(nState)
                                     .arg(QLatin1String(FaceName(face))),
                                 ButtonShot(set.nIds, set.nDisabled, nState, face)});
            }

    // A captioned button without images: the face colour, the caption in each face's colour,
    // and the embossed caption while disabled.
    const unsigned int nNone[6] = {0, 0, 0, 0, 0, 0};
    // Only state 0 is drawn here, so the name carries no state number.
    for (Face face : {Face::Normal, Face::Hover, Face::Pressed, Face::Disabled})
        shots.push_back({QStringLiteral("CBitButton"),
                         QStringLiteral("button_caption_%1").arg(QLatin1String(FaceName(face))),
                         ButtonShot(nNone, 0, 0, face, QStringLiteral("Apply"))});
}

// The cases cover both ends and the middle of a small range, a half-full bar in each direction,
// and a position of 7 in a range that ends at 2.
void AddBars(std::vector<Shot>& shots) {
    struct Case {
        const char* pszName;
        int nLower, nUpper, nPos;
        bool bVertical;
    } const cases[] = {
        {"range0to2_pos0", 0, 2, 0, false},    {"range0to2_pos1", 0, 2, 1, false},
        {"range0to2_pos2", 0, 2, 2, false},    {"range0to100_pos50", 0, 100, 50, false},
        {"above_upper_bound", 0, 2, 7, false}, {"vertical_pos50", 0, 100, 50, true},
    };
    for (const Case& c : cases) {
        CGradientProgressCtrl bar;
        bar.setOrientation(c.bVertical ? Qt::Vertical : Qt::Horizontal);
        // The long side follows the orientation, so a vertical bar is 120 high and 18 wide.
        bar.resize(c.bVertical ? QSize(18, 120) : QSize(300, 18));
        // The range goes in before the position, because the position is a value on that range.
        bar.SetRange(c.nLower, c.nUpper);
        bar.SetPos(c.nPos);
        shots.push_back({QStringLiteral("CGradientProgressCtrl"),
                         QStringLiteral("progress_%1").arg(QLatin1String(c.pszName)), Grab(bar)});
    }
}

void AddGroupBoxes(std::vector<Shot>& shots) {
    struct Case {
        const char* pszName;
        const char* pszCaption;
        unsigned int nStyle;
        COLORREF clrLine1, clrLine2;
        // Tells "colours never set" from "set to 0, 0". The cases default_black and system_colours
        // have the same two values and differ only in this flag.
        bool bSetColors;
        bool bEnabled;
        int nFrameStyle;
    } const cases[] = {
        {"default_black", "串口连接", 0x300, 0, 0, false, true, SXGB_ETCHED},
        {"link_open_red", "USB连接", 0x300, RGB(255, 0, 1), RGB(255, 0, 1), true, true,
         SXGB_ETCHED},
        {"link_closed", "网络连接", 0x300, RGB(0, 0, 1), RGB(0, 0, 1), true, true, SXGB_ETCHED},
        {"system_colours", "中控命令生成器", 0x300, 0, 0, true, true, SXGB_ETCHED},
        {"disabled", "USB连接", 0x300, RGB(255, 0, 1), RGB(255, 0, 1), true, false, SXGB_ETCHED},
        {"left_caption", "RS485 CONNECTION", 0x100, 0, 0, true, true, SXGB_ETCHED},
        {"right_caption", "NetWork CONNECTION", 0x200, 0, 0, true, true, SXGB_ETCHED},
        {"no_caption", "", 0x100, 0, 0, true, true, SXGB_ETCHED},
        {"flat", "USB CONNECTIO", 0x300, RGB(40, 80, 160), RGB(40, 80, 160), true, true, SXGB_FLAT},
        {"double", "USB CONNECTIO", 0x300, RGB(40, 80, 160), RGB(160, 180, 220), true, true,
         SXGB_DOUBLE},
    };
    for (const Case& c : cases) {
        CBackdrop backdrop(QSize(240, 110));
        CSxGroupBox* pBox = new CSxGroupBox(&backdrop);
        pBox->setGeometry(8, 8, 224, 94);
        // The captions contain Chinese text in UTF-8, so the encoding is named here and not left
        // to a default.
        pBox->setTitle(QString::fromUtf8(c.pszCaption));
        // The style is handed over directly, before the colours and the frame style are applied.
        pBox->PreSubclassWindow(c.nStyle);
        if (c.bSetColors) pBox->SetColors(c.clrLine1, c.clrLine2);
        pBox->SetFrameStyle(c.nFrameStyle);
        pBox->setEnabled(c.bEnabled);
        // The backdrop is grabbed, not the box, so the picture includes an 8 pixel margin and
        // shows how the frame sits on the dialog colour.
        shots.push_back({QStringLiteral("CSxGroupBox"),
                         QStringLiteral("groupbox_%1").arg(QLatin1String(c.pszName)),
                         Grab(backdrop)});
    }
}

void AddLabels(std::vector<Shot>& shots) {
    struct Case {
        const char* pszName;
        const char* pszText;
        COLORREF clr;
        // A height of 0 skips SetFontHeight and leaves the label with the font it already has.
        int nFontHeight;
        unsigned int nStyle;
    } const cases[] = {
        {"ip_chinese", "IP地址：", RGB(0, 0, 0), 15, SS_LEFT},
        {"ip_english", "IP", RGB(0, 0, 0), 15, SS_LEFT},
        {"red", "IP地址：", RGB(255, 0, 0), 15, SS_LEFT},
        {"dialog_font_wrapping", "中控代码： 6a 6a 6a 01 01 01 and so on", RGB(0, 0, 0), 0,
         SS_LEFT},
        {"centre_image", "centred on one line", RGB(0, 0, 128), 15, SS_CENTERIMAGE | SS_CENTER},
        {"end_ellipsis", "a long text that does not fit in the label at all", RGB(0, 0, 0), 15,
         SS_ENDELLIPSIS},
    };
    for (const Case& c : cases) {
        // The label is 12 pixels smaller than the backdrop in both directions, so the pattern is
        // visible around it as well as behind the text, and the two can be compared.
        CBackdrop backdrop(QSize(180, 44), true);
        CTransparentStatic* pLabel = new CTransparentStatic(&backdrop);
        pLabel->setGeometry(6, 6, 168, 32);
        pLabel->setText(QString::fromUtf8(c.pszText));
        if (c.nFontHeight) pLabel->SetFontHeight(c.nFontHeight);
        pLabel->SetLabelColor(c.clr);
        pLabel->SetStaticStyle(c.nStyle);
        // Grabs the backdrop with the label on it; a grab of the label alone would lack the
        // pattern it is meant to let through.
        shots.push_back({QStringLiteral("CTransparentStatic"),
                         QStringLiteral("label_%1").arg(QLatin1String(c.pszName)), Grab(backdrop)});
    }
}

void AddResources(std::vector<Shot>& shots) {
    shots.push_back({QStringLiteral("Images"), QStringLiteral("logo_144"),
                     LoadBitmapResource(IDB_LOGO).toImage().convertToFormat(QImage::Format_RGB32)});
    QImage imageCursor(32, 32, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before the cursor is drawn. The fill
    // also shows through where the cursor is transparent.
    imageCursor.fill(QColor(240, 240, 240));
    {
        // The inner block ends the painter before the image is copied into the list.
        QPainter dc(&imageCursor);
        dc.drawPixmap(0, 0, LoadHandCursor().pixmap());
    }
    shots.push_back({QStringLiteral("Images"), QStringLiteral("cursor_145"), imageCursor});
    for (int nSize : {16, 32, 48, 64}) {
        QImage imageIcon(nSize, nSize, QImage::Format_RGB32);
        imageIcon.fill(QColor(240, 240, 240));
        QPainter dc(&imageIcon);
        // QIcon may return a smaller pixmap than asked for, never a larger one. It is drawn from
        // the top left corner, so a missing size shows as an empty margin.
        dc.drawPixmap(0, 0, LoadAppIcon().pixmap(nSize, nSize));
        // Ends painting explicitly, since the painter would otherwise still be active on the image
        // when it is copied.
        dc.end();
        shots.push_back(
            {QStringLiteral("Images"), QStringLiteral("icon_128_%1").arg(nSize), imageIcon});
    }
}

// All shots on one sheet, a labelled row per section.
QImage ContactSheet(const std::vector<Shot>& shots) {
    // PAD is the gap between cells and at the edges; LABEL is the strip under each picture that
    // holds its name.
    constexpr int SHEET_WIDTH = 1280, PAD = 10, LABEL = 14;
    QFont fontLabel(QStringLiteral("Liberation Sans"));
    fontLabel.setPixelSize(10);
    QFont fontSection = fontLabel;
    fontSection.setPixelSize(15);
    fontSection.setBold(true);

    // Lay out first to know the height.
    struct Place {
        // Points into the caller's list, which stays unchanged while the sheet is made, so no
        // image has to be copied for the layout.
        const Shot* pShot;
        QPoint pt;
    };
    std::vector<Place> places;
    std::vector<std::pair<QString, int>> sections;
    int x = PAD, y = PAD, nRow = 0;
    QString strSection;
    for (const Shot& shot : shots) {
        // Closes the last row of the previous section, then reserves 22 pixels for the new
        // heading. The name is empty before the first shot, so the first section starts at the top
        // without an extra gap.
        if (shot.strSection != strSection) {
            if (!strSection.isEmpty()) y += nRow + LABEL + PAD;
            strSection = shot.strSection;
            sections.push_back({strSection, y});
            y += 22;
            x = PAD;
            nRow = 0;
        }
        // Small pictures still get a cell of 150 pixels, so that their names have room underneath.
        const int nCell = std::max(shot.image.width(), 150);
        // Starts a new row when the cell would run into the right margin. Cells of 150 start at
        // 10, 170 and so on up to 970; the next would start at 1130 and end at 1280, past the
        // limit of 1270, so seven fit in a row.
        if (x + nCell > SHEET_WIDTH - PAD) {
            x = PAD;
            y += nRow + LABEL + PAD;
            nRow = 0;
        }
        places.push_back({&shot, QPoint(x, y)});
        x += nCell + PAD;
        // The tallest picture sets the height of its row, and the next row starts below that.
        nRow = std::max(nRow, shot.image.height());
    }
    // Adds the last row, which no later shot has closed. Without this the sheet would be cut off
    // above it.
    y += nRow + LABEL + PAD;

    QImage sheet(SHEET_WIDTH, y, QImage::Format_RGB32);
    sheet.fill(QColor(252, 252, 252));
    QPainter dc(&sheet);
    dc.setRenderHint(QPainter::TextAntialiasing);
    dc.setFont(fontSection);
    dc.setPen(QColor(30, 30, 30));
    // drawText takes the baseline, so 15 is added to the heading's top to bring the 15 pixel
    // letters into the space reserved for them.
    for (const auto& section : sections) dc.drawText(PAD, section.second + 15, section.first);
    dc.setFont(fontLabel);
    dc.setPen(QColor(90, 90, 90));
    for (const Place& place : places) {
        dc.drawImage(place.pt, place.pShot->image);
        // The baseline lies 11 pixels below the picture, inside the 14 pixel label strip.
        dc.drawText(QPoint(place.pt.x(), place.pt.y() + place.pShot->image.height() + 11),
                    place.pShot->strName);
    }
    return sheet;
}
}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform when it is constructed. The
    // offscreen one needs no display, and a value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after the QApplication is made, because that removes Qt's own options from the
    // arguments. Wrong usage gives 2, a failure to write gives 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir dirOut(QString::fromLocal8Bit(argv[1]));
    // mkpath also succeeds when the folder exists, so a second run writes into the same one.
    if (!QDir().mkpath(dirOut.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }

    std::vector<Shot> shots;
    // The order of these calls is the order of the sections on the sheet.
    AddButtons(shots);
    AddBars(shots);
    AddGroupBoxes(shots);
    AddLabels(shots);
    AddResources(shots);

    for (const Shot& shot : shots) {
        const QString strPath = dirOut.filePath(shot.strName + QStringLiteral(".png"));
        // The first failure ends the run; pictures written before it stay in the folder.
        if (!shot.image.save(strPath, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
            return 1;
        }
    }
    if (!ContactSheet(shots).save(dirOut.filePath(QStringLiteral("gallery.png")), "PNG")) {
        std::fprintf(stderr, "cannot write the contact sheet\n");
        return 1;
    }
    // The count leaves out the sheet. The present tables give 38 buttons, 6 bars, 10 group boxes,
    // 6 labels and 6 images, which makes 66.
    std::printf("%zu pictures and gallery.png written to %s\n", shots.size(), argv[1]);
    return 0;
}
