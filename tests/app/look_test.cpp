// How the window looks and speaks: the connect buttons inside their frames, the captions
// clear of the frames' first rows, the bordered progress bar, and the message boxes (their
// icons, captions, and which of them are shown at all).
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QEventLoop>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include "PanelFixture.h"
#include "app/WindowTestPeer.h"
#include "app/AboutDlg.h"
#include "app/AppGlobals.h"
#include "app/AppTexts.h"
#include "app/ControlIds.h"
#include "controls/BitButton.h"
#include "controls/GradientProgressCtrl.h"
#include "controls/SxGroupBox.h"

namespace {


QImage Picture(CZELTO_DlgDlg& dlg) {
    // A bit button takes its image's size when it first paints: the second picture shows
    // every control at its final size.
    dlg.grab();
    return dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

COLORREF Pixel(const QImage& image, int x, int y) {
    const QRgb rgb = image.pixel(x, y);
    return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

// The smallest rectangle holding every pixel of `clr` inside `area`.
QRect BoundsOf(const QImage& image, const QRect& area, COLORREF clr) {
    QRect bounds;
    const QRect in = area.intersected(image.rect());
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x)
            if (Pixel(image, x, y) == clr) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

bool IsInk(QRgb rgb) { return qRed(rgb) < 100 && qGreen(rgb) < 100 && qBlue(rgb) < 100; }

}  // namespace

// Each connect button lies inside the frame its group box draws, in both languages, and
// each caption sits in its gap without touching the box's first row.
TEST_F(PanelTest, ConnectButtonsLieInsideTheirDrawnFrames) {
    const struct {
        int nGroup;
        int nButton;
    } pairs[] = {{IDC_SERIAL_GROUP, IDC_SERIAL_CONNECT},
                 {IDC_USB_GROUP, IDC_USB_CONNECT},
                 {IDC_NET_GROUP, IDC_NET_CONNECT}};
    for (int english : {0, 1}) {
        g_bEnglish = english;
        StartWindow(false);
        // The frames in the colour of an open link, which nothing else in the window has.
        for (const auto& pair : pairs) Group(pair.nGroup)->SetColors(FRAME_RED, FRAME_RED, true);
        const QImage image = Picture(*m_dlg);
        const COLORREF background = Pixel(image, 1, 1);

        for (const auto& pair : pairs) {
            const QRect box = Group(pair.nGroup)->geometry();
            const QRect button = Button(pair.nButton)->geometry();
            const QRect frame = BoundsOf(image, box, FRAME_RED);
            const std::string where = std::to_string(pair.nButton) + (english ? " english" : " chinese");
            ASSERT_FALSE(frame.isNull()) << where;
            ASSERT_EQ(button.size(), QSize(100, 36)) << where;
            EXPECT_TRUE(frame.contains(button))
                << where << ": button " << button.top() << ".." << button.bottom() << " frame "
                << frame.top() << ".." << frame.bottom();
            // The bottom line runs on either side of the button: it is the frame's edge.
            EXPECT_EQ(Pixel(image, frame.left() + 2, frame.bottom()), FRAME_RED) << where;
            EXPECT_EQ(Pixel(image, frame.right() - 2, frame.bottom()), FRAME_RED) << where;

            // The caption's ink lies between the box's first row and the frame's bottom, in the
            // gap of the top line; the first row itself is bare.
            int ink = 0;
            for (int x = box.left(); x <= box.right(); ++x) {
                EXPECT_EQ(Pixel(image, x, box.top()), background) << where << " column " << x;
                for (int y = box.top() + 1; y < frame.top() + 8; ++y) ink += IsInk(image.pixel(x, y)) ? 1 : 0;
            }
            EXPECT_GT(ink, 10) << where << ": the caption is drawn";
        }
        m_dlg.reset();
    }
}

TEST_F(PanelTest, ProgressBarIsBordered) {
    StartWindow(false);
    const QImage image = Picture(*m_dlg);
    const QRect bar = Progress()->geometry();
    EXPECT_TRUE(Progress()->HasBorder());
    const COLORREF frame = Pixel(image, bar.left(), bar.top());
    EXPECT_NE(frame, Pixel(image, 1, 1));
    EXPECT_EQ(Pixel(image, bar.right(), bar.bottom()), frame);
    EXPECT_EQ(Pixel(image, bar.center().x(), bar.bottom()), frame);
    EXPECT_EQ(Pixel(image, bar.center().x(), bar.center().y()), GRADIENT_OUT_OF_RANGE);
}

// The boxes a link posts reach the window with their icon; an empty caption becomes the
// program's caption, and the real box shows the icon its type names.
TEST_F(PanelTest, PostedBoxesKeepTheirIconAndTakeTheProgramsCaption) {
    StartWindow(false);
    CWindowTestPeer::OnLinkMessage(*m_dlg, "Application Error", "port failed", LinkMessageKind::Error);
    CWindowTestPeer::OnLinkMessage(*m_dlg, "", "  da yu 65 ", LinkMessageKind::Plain);
    ProcessPending();
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].strCaption, "Application Error");
    EXPECT_EQ(Boxes()[0].nType & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(Boxes()[1].strCaption, "mq5830-panel");
    EXPECT_EQ(Boxes()[1].nType & MB_ICONMASK, 0u);
    // The window's own boxes carry no icon.
    CWindowTestPeer::ShowOpenError(*m_dlg, LINK_USB);
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[2].nType & MB_ICONMASK, 0u);

    // Without a sink the real box comes up: read its icon and caption, then close it.
    const struct {
        unsigned int nType;
        QMessageBox::Icon icon;
    } cases[] = {{MB_OK, QMessageBox::NoIcon},
                 {MB_OK | MB_ICONERROR, QMessageBox::Critical},
                 {MB_OK | MB_ICONWARNING, QMessageBox::Warning},
                 {MB_OK | MB_ICONINFORMATION, QMessageBox::Information}};
    CWindowTestPeer::SetMessageBoxTypeSink(*m_dlg, nullptr);
    for (const auto& c : cases) {
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        QString caption;
        bool seen = false;
        CWindowTestPeer::PostMessageBoxEx(*m_dlg, "", "a box", c.nType);
        // Runs inside the box's own loop, once it is up.
        QTimer::singleShot(0, m_dlg.get(), [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen = true;
            shown = box->icon();
            caption = box->windowTitle();
            box->accept();
        });
        ProcessPending();
        ASSERT_TRUE(seen) << c.nType;
        EXPECT_EQ(shown, c.icon) << c.nType;
        EXPECT_EQ(caption, "mq5830-panel") << c.nType;
    }
}

// A device that keeps sending short reports posts the same box again and again: while one
// is open, the same text opens no second box; other texts still do.
TEST_F(PanelTest, ABoxWithTheSameTextIsOpenOnlyOnce) {
    StartWindow(false);
    const std::string repeated = "  da yu 65 ";
    QEventLoop* openBox = nullptr;
    bool holdNext = true;
    CWindowTestPeer::SetMessageBoxTypeSink(*m_dlg, [&](const std::string& caption, const std::string& text, unsigned int type) {
        m_boxes.push_back({caption, text, type});
        if (text != repeated || !holdNext) return;
        // The operator has not closed this box yet: its own event loop runs on.
        holdNext = false;
        QEventLoop loop;
        openBox = &loop;
        loop.exec();
        openBox = nullptr;
    });

    CWindowTestPeer::OnLinkMessage(*m_dlg, "", repeated, LinkMessageKind::Plain);
    CWindowTestPeer::OnLinkMessage(*m_dlg, "", repeated, LinkMessageKind::Plain);
    CWindowTestPeer::OnLinkMessage(*m_dlg, "Application Error", "another fault", LinkMessageKind::Error);
    CWindowTestPeer::OnLinkMessage(*m_dlg, "", repeated, LinkMessageKind::Plain);
    CWindowTestPeer::ShowMessageBox(*m_dlg, "a window box");  // shown at once: the first box is not open yet
    bool closed = false;
    QTimer::singleShot(0, m_dlg.get(), [&] {
        // Runs inside the open box's loop, after every box posted before it.
        PanelMessage again;
        again.strText = repeated;
        CWindowTestPeer::Panel(*m_dlg).ShowMessage(again);
        ASSERT_NE(openBox, nullptr);
        openBox->quit();
        closed = true;
    });
    ProcessPending();
    ASSERT_TRUE(closed);

    std::vector<std::string> texts;
    for (const CapturedBox& box : Boxes()) texts.push_back(box.strText);
    EXPECT_EQ(texts, (std::vector<std::string>{"a window box", repeated, "another fault"}));

    // Once closed, the same text opens a box again.
    CWindowTestPeer::OnLinkMessage(*m_dlg, "", repeated, LinkMessageKind::Plain);
    ProcessPending();
    ASSERT_EQ(Boxes().size(), 4u);
    EXPECT_EQ(Boxes()[3].strText, repeated);
}

// A box a link posted goes with the link: once the link has closed it is not shown, and a
// later link's boxes are.
TEST_F(PanelTest, BoxesOfAClosedLinkAreDropped) {
    StartWindow();
    ASSERT_TRUE(Connect(IDC_USB_CONNECT));
    CWindowTestPeer::OnLinkMessage(*m_dlg, "", "while open", LinkMessageKind::Plain);
    ProcessPending();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].strText, "while open");

    CWindowTestPeer::OnLinkMessage(*m_dlg, "", "late", LinkMessageKind::Plain);
    CWindowTestPeer::CloseLink(*m_dlg);
    CWindowTestPeer::FinishCloseLink(*m_dlg);
    ASSERT_EQ(m_dlg->LinkType(), LINK_NONE);
    ProcessPending();
    EXPECT_EQ(Boxes().size(), 1u) << Boxes().back().strText;

    // A box posted with no link open (an open that failed) is shown.
    CWindowTestPeer::OnLinkMessage(*m_dlg, "", "after", LinkMessageKind::Plain);
    ProcessPending();
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].strText, "after");
}

// Every English and Chinese text of the About box and of the command box's items is shown
// whole: its ink fits the room its control gives it (with Liberation Sans serving Arial,
// which is wider than Windows' Arial, and WenQuanYi Micro Hei the Chinese).
TEST_F(PanelTest, AboutLinesAndCommandItemsAreNotClipped) {
    for (int english : {0, 1}) {
        g_bEnglish = english;
        StartWindow(false);
        const std::string language = english ? "english" : "chinese";

        CAboutDlg about;
        about.ensurePolished();
        int lines = 0;
        for (QLabel* label : about.findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;  // the icon
            ++lines;
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            EXPECT_LE(needed, label->contentsRect().width())
                << language << ": \"" << label->text().toStdString() << "\"";
        }
        EXPECT_EQ(lines, 2) << language;

        auto* combo = qobject_cast<QComboBox*>(m_dlg->GetDlgItem(IDC_COMMAND_COMBO));
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(combo->count(), COMMAND_ITEM_COUNT);
        for (int item = 0; item < combo->count(); ++item) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = false;
            option.currentText = combo->itemText(item);
            const QRect field =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            // The style draws the item one pixel inside the field on either side.
            const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(item)) + 2;
            EXPECT_LE(needed, field.width()) << language << ": \"" << combo->itemText(item).toStdString() << "\"";
        }
        m_dlg.reset();
    }
}
