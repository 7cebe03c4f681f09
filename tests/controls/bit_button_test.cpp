/*
 * Drives CBitButton with made-up mouse, key and focus events and checks which image it picks, what
 * it paints and how its focus shows. The fixture tests work on one button with known image ids:
 * Send turns a named step into a Qt event, and Face gives the painted result to compare with
 * Bitmap. Events go through sendEvent, which handles them before it returns, so a check can follow
 * at once. The two focus tests build a shown, active window of their own, since a widget has the
 * focus only in an active window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "BitButton.h"
#include "ControlsTestApp.h"
#include "ResourceImages.h"
#include "SystemColors.h"

namespace {
// The steps a table row can string together; Send gives the event behind a step.
enum class Mouse {
    Move,
    Press,
    Release,
    Leave,
    MoveOff  // held button dragged off the button
};

// m_parent owns the buttons created on it, so a test need not delete them.
class BitButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        m_parent.resize(400, 300);
        m_pButton = new CBitButton(&m_parent);
        m_pButton->setGeometry(10, 10, 100, 36);
        // The order is normal, hover, pressed for state 0, then the same for state 1. The ids do
        // not ascend in that order: hover is 2013 and pressed 2012, and in state 1 hover is 2016
        // and pressed 2015.
        m_pButton->SetBitmaps(2011, 2013, 2012, 2014, 2016, 2015);
        // The first id is the disabled face in state 0, the second in any other state the table
        // tries.
        m_pButton->SetDisabledBitmaps(2010, 2020);
    }

    // Points are in the button's own coordinates: (20, 10) lies inside its 100 by 36 area, while x
    // = 300 lies well to the right of it.
    void Send(Mouse mouse) {
        const QPointF ptIn(20, 10);
        const QPointF ptOff(300, 10);
        switch (mouse) {
            case Mouse::Move:
                SendMouse(QEvent::MouseMove, ptIn, Qt::NoButton, Qt::NoButton);
                break;
            case Mouse::Press:
                SendMouse(QEvent::MouseButtonPress, ptIn, Qt::LeftButton, Qt::LeftButton);
                break;
            case Mouse::Release:
                SendMouse(QEvent::MouseButtonRelease, ptIn, Qt::LeftButton, Qt::NoButton);
                break;
            case Mouse::MoveOff:
                // A move names no button of its own; the held left button appears only in the set
                // of buttons down. That is what tells a drag from the plain Move above.
                SendMouse(QEvent::MouseMove, ptOff, Qt::NoButton, Qt::LeftButton);
                break;
            case Mouse::Leave: {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(m_pButton, &leave);
                break;
            }
        }
    }

    void SendMouse(QEvent::Type type, const QPointF& pt, Qt::MouseButton button,
                   Qt::MouseButtons buttons) {
        // The event carries the global position too, worked out from the local one so that the two
        // agree.
        QMouseEvent event(type, pt, m_pButton->mapToGlobal(pt), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_pButton, &event);
    }

    // The face as painted, after a first paint has given the button its image's size.
    QImage Face() {
        Render(*m_pButton);
        return Render(*m_pButton);
    }

    static QImage Bitmap(unsigned int nId) {
        // QImage's comparison treats images of different formats as unequal, so the resource is
        // brought to an RGB format without alpha before it is set against a painted face.
        return LoadBitmapResource(nId).toImage().convertToFormat(QImage::Format_RGB32);
    }

    QWidget m_parent;
    CBitButton* m_pButton = nullptr;
};

// The pressed face needs both the button down and the mouse over it: Press without an earlier Move
// stays at 2011, and so does a press followed by Leave or MoveOff. State 5 shows that a state
// other than 0 and 1 uses the images of state 1.
TEST_F(BitButtonTest, FaceFollowsStateMouseAndEnabling) {
    const struct {
        const char* pszName;
        int nState;
        bool bEnabled;
        std::vector<Mouse> mouse;
        unsigned int nExpected;
    } cases[] = {
        {"normal", 0, true, {}, 2011},
        {"hover", 0, true, {Mouse::Move}, 2013},
        {"pressed", 0, true, {Mouse::Move, Mouse::Press}, 2012},
        {"pressed without hover", 0, true, {Mouse::Press}, 2011},
        {"leave while pressed", 0, true, {Mouse::Move, Mouse::Press, Mouse::Leave}, 2011},
        {"dragged off while pressed", 0, true, {Mouse::Move, Mouse::Press, Mouse::MoveOff}, 2011},
        {"released over it", 0, true, {Mouse::Move, Mouse::Press, Mouse::Release}, 2013},
        {"left", 0, true, {Mouse::Move, Mouse::Leave}, 2011},
        {"state 1 normal", 1, true, {}, 2014},
        {"state 1 hover", 1, true, {Mouse::Move}, 2016},
        {"state 1 pressed", 1, true, {Mouse::Move, Mouse::Press}, 2015},
        {"state 5 normal", 5, true, {}, 2014},
        {"state 5 pressed", 5, true, {Mouse::Move, Mouse::Press}, 2015},
        {"disabled state 0", 0, false, {}, 2010},
        {"disabled state 1", 1, false, {}, 2020},
    };
    for (const auto& c : cases) {
        // A new button for each row, so that no hover or press left by the row before can change
        // the face.
        SetUp();
        m_pButton->SetState(c.nState);
        m_pButton->setEnabled(c.bEnabled);
        for (Mouse mouse : c.mouse) Send(mouse);
        EXPECT_EQ(m_pButton->CurrentBitmap(), c.nExpected) << c.pszName;
        // CurrentBitmap tells only which image was chosen; this checks that it is the one painted.
        EXPECT_EQ(Face(), Bitmap(c.nExpected)) << c.pszName;
        delete m_pButton;
    }
    // The last row's button is deleted, so the pointer must not be left dangling.
    m_pButton = nullptr;
}

// With three ids both states share them. The state 1 images given in SetUp (2014, 2016, 2015) must
// no longer show, although the state is 1.
TEST_F(BitButtonTest, ThreeBitmapsServeBothStates) {
    m_pButton->SetBitmaps(2000, 2001, 2002);
    m_pButton->SetState(1);
    EXPECT_EQ(Face(), Bitmap(2000));
    Send(Mouse::Move);
    EXPECT_EQ(Face(), Bitmap(2001));
    Send(Mouse::Press);
    EXPECT_EQ(Face(), Bitmap(2002));
}

TEST_F(BitButtonTest, TakesItsImageSizeAtFirstPaintAndKeepsItsCorner) {
    m_pButton->setGeometry(30, 40, 50, 50);
    m_pButton->SetBitmaps(133, 134, 135, 136, 137, 138);
    // Setting images alone leaves the size as it was; the paint below changes it from 50 by 50 to
    // 180 by 132.
    EXPECT_EQ(m_pButton->size(), QSize(50, 50));
    Render(*m_pButton);
    EXPECT_EQ(m_pButton->size(), QSize(180, 132));
    EXPECT_EQ(m_pButton->pos(), QPoint(30, 40));
}

TEST_F(BitButtonTest, LinkedButtonFollowsSetState) {
    CBitButton* pOther = new CBitButton(&m_parent);
    pOther->SetBitmaps(133, 134, 135, 136, 137, 138);
    m_pButton->SetLinkedButton(pOther);
    m_pButton->SetState(1);
    EXPECT_EQ(pOther->GetState(), 1);
    // The first paint only brings the button to its image's size; the second is compared. 136 is
    // the fourth id, the normal face of state 1.
    Render(*pOther);
    EXPECT_EQ(Render(*pOther), Bitmap(136));

    // A loop of links made by mistake ends instead of recursing for ever.
    pOther->SetLinkedButton(m_pButton);
    // The links now run from m_pButton to pOther and back, so this call has to stop once both hold
    // 0.
    m_pButton->SetState(0);
    EXPECT_EQ(pOther->GetState(), 0);
    EXPECT_EQ(m_pButton->GetState(), 0);
}

TEST_F(BitButtonTest, DisabledWithoutImageShowsFaceColourAndEmbossedCaption) {
    // The normal images from SetUp stay set, yet a disabled button without a disabled image does
    // not fall back on them.
    m_pButton->SetDisabledBitmaps(0, 0);
    m_pButton->setText(QStringLiteral("IIII"));
    QFont font(QStringLiteral("Liberation Sans"));
    // Bold upright strokes of a fixed pixel height have solid cores. Smoothed edges mix colours,
    // and the search below finds exact matches only.
    font.setPixelSize(24);
    font.setBold(true);
    m_pButton->setFont(font);
    m_pButton->setEnabled(false);
    const QImage image = Face();
    EXPECT_EQ(image.size(), QSize(100, 36)) << "no image, no resize";
    const COLORREF clrFace = SysColorBtnFace(*m_pButton);
    EXPECT_EQ(PixelAt(image, 0, 0), clrFace);
    EXPECT_EQ(PixelAt(image, 99, 35), clrFace);
    const QRect rcLight = BoundsOfColor(image, SysColorBtnHighlight(*m_pButton));
    const QRect rcShade = BoundsOfColor(image, SysColorBtnShadow(*m_pButton));
    // Both colours must be present first, because the corners of two null rectangles would say
    // nothing about the offset.
    ASSERT_FALSE(rcLight.isNull());
    ASSERT_FALSE(rcShade.isNull());
    // The shaded copy lies one pixel up and to the left of the lit one.
    EXPECT_EQ(rcLight.bottomRight() - rcShade.bottomRight(), QPoint(1, 1));
}

TEST_F(BitButtonTest, NoImageFillsTheFaceColour) {
    m_pButton->SetBitmaps(0, 0, 0);
    const QImage image = Face();
    // 100 * 36 = 3600 is the whole area, so not one pixel may differ, and the size must not have
    // changed.
    EXPECT_EQ(CountColor(image, image.rect(), SysColorBtnFace(*m_pButton)), 100 * 36);
}

TEST_F(BitButtonTest, CaptionIsDrawnOverTheImageInTheFaceColour) {
    m_pButton->setText(QStringLiteral("IIII"));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(24);
    font.setBold(true);
    m_pButton->setFont(font);
    // The first colour is for the normal face and the second for hover, as the two counts below
    // show. The limit of 10 pixels leaves room for smoothed glyph edges.
    m_pButton->SetTextColors(RGB(0, 0, 255), RGB(0, 255, 255), 0, 0, 0, 0);
    EXPECT_GT(CountColor(Face(), QRect(0, 0, 100, 36), RGB(0, 0, 255)), 10);
    Send(Mouse::Move);
    EXPECT_GT(CountColor(Face(), QRect(0, 0, 100, 36), RGB(0, 255, 255)), 10);
}

TEST_F(BitButtonTest, ShowsTheHandCursorWithItsHotSpot) {
    ASSERT_TRUE(m_pButton->HasHandCursor());
    const QCursor cursor = m_pButton->cursor();
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor.hotSpot(), QPoint(5, 0));
    EXPECT_EQ(cursor.pixmap().size(), QSize(32, 32));
}

// Alignment reads 0 for left, 1 for centre and 2 for right; a style that names none gives centre.
TEST_F(BitButtonTest, AttachReadsAlignmentAndKindFromStyle) {
    const struct {
        unsigned int nStyle;
        unsigned int nAlign;
        int nKind;
    } cases[] = {
        {BS_PUSHBUTTON, 1, BITBUTTON_KIND_OWN},   {BS_LEFT, 0, BITBUTTON_KIND_OWN},
        {BS_RIGHT, 2, BITBUTTON_KIND_OWN},        {BS_CENTER, 1, BITBUTTON_KIND_OWN},
        {BS_OWNERDRAW, 1, BITBUTTON_KIND_SYSTEM}, {BS_AUTORADIOBUTTON, 1, BITBUTTON_KIND_NONE},
    };
    for (const auto& c : cases) {
        CBitButton button;
        button.PreSubclassWindow(c.nStyle);
        EXPECT_EQ(button.GetTextAlign(), c.nAlign) << c.nStyle;
        EXPECT_EQ(button.GetKind(), c.nKind) << c.nStyle;
    }
    CBitButton button;
    button.PreSubclassWindow(BS_RIGHT);
    // A second attach on the same button: a reset would give 1, the value a new button gets from a
    // style without alignment.
    button.PreSubclassWindow(0x400);
    EXPECT_EQ(button.GetTextAlign(), 2u) << "vertical alignment bits keep the alignment";
}

// Two buttons in a shown window: the focus frame appears when Tab brings the focus, stays on
// the edge of the image, and is gone when a click brings it; Space presses the button.
TEST(BitButtonFocusTest, KeyboardFocusShowsTheStyleFrameAndSpacePresses) {
    TestApp();
    QWidget window;
    window.resize(300, 80);
    auto* first = new CBitButton(&window);
    auto* second = new CBitButton(&window);
    first->setGeometry(10, 10, 100, 36);
    second->setGeometry(150, 10, 100, 36);
    for (CBitButton* button : {first, second}) button->SetBitmaps(2011, 2013, 2012);
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(window.isActiveWindow());

    first->setFocus(Qt::MouseFocusReason);
    // Taken while the other button has the focus, so it shows no frame. This paint also settles
    // the button's size, which keeps the later images comparable.
    const QImage plain = Render(*second);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(first, &tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_TRUE(second->ShowsKeyboardFocus());
    EXPECT_FALSE(first->ShowsKeyboardFocus());
    const QImage tabbed = Render(*second);
    ASSERT_EQ(tabbed.size(), plain.size());
    // A ring in the highlight colour along the edge shows on any picture; the style's own
    // frame (some styles tint inside it) lets the face show through, so the inner pixels
    // stay close to the image's.
    int changed = 0;
    int ring = 0;
    const QRgb highlight = second->palette().color(QPalette::Highlight).rgb();
    // Leaves out a border of 8 pixels: a picture of 100 by 36 would have an inner part of 84 by
    // 20.
    const QRect inner = plain.rect().adjusted(8, 8, -8, -8);
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb before = plain.pixel(x, y), after = tabbed.pixel(x, y);
            // Highlight-coloured pixels already in the picture are skipped here and so never count
            // as ring.
            if (before == after) continue;
            ++changed;
            if (after == highlight) ++ring;
            EXPECT_FALSE(inner.contains(x, y) && after == highlight) << "ring inside the face at " << x << "," << y;
            if (inner.contains(x, y)) {
                const int diff = std::max({std::abs(qRed(before) - qRed(after)), std::abs(qGreen(before) - qGreen(after)),
                                           std::abs(qBlue(before) - qBlue(after))});
                // A style may tint the face, but no colour channel may move by more than 48 of
                // 255.
                EXPECT_LE(diff, 48) << "the face is covered at " << x << "," << y;
            }
        }
    EXPECT_GT(changed, 100) << "no visible focus frame";
    // Asks for more than a line one pixel wide. At 100 by 36 the limit is 272, while such a line
    // along the edge has 268 pixels and one two pixels wide has 528.
    EXPECT_GT(ring, 2 * (plain.width() + plain.height())) << "no highlight ring along the edge";

    // A click's focus: no frame.
    first->setFocus(Qt::MouseFocusReason);
    // The focus had to go to the other button first: giving it to a button that already holds it
    // would change nothing.
    second->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(second->ShowsKeyboardFocus());
    EXPECT_EQ(Render(*second), plain);

    int clicks = 0;
    QObject::connect(second, &CBitButton::clicked, [&clicks] { ++clicks; });
    QKeyEvent spaceDown(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(second, &spaceDown);
    EXPECT_EQ(clicks, 0) << "a press clicks on release";
    QApplication::sendEvent(second, &spaceUp);
    EXPECT_EQ(clicks, 1);
}

// A clicked button that is disabled at once (a connect button while its link opens) hands
// the focus on as Tab would; the neighbour shows no frame, since no key brought it. A
// button reached by Tab hands on a focus that shows.
TEST(BitButtonFocusTest, AFocusHandedOnByADisabledButtonKeepsHowItCame) {
    TestApp();
    QWidget window;
    window.resize(300, 80);
    auto* connect = new CBitButton(&window);
    auto* help = new CBitButton(&window);
    connect->setGeometry(10, 10, 100, 36);
    help->setGeometry(150, 10, 100, 36);
    for (CBitButton* button : {connect, help}) button->SetBitmaps(2011, 2013, 2012);
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(window.isActiveWindow());

    help->setFocus(Qt::MouseFocusReason);
    const QImage plain = Render(*help);
    connect->setFocus(Qt::MouseFocusReason);
    // Disabling the focused widget makes Qt pass the focus along the tab order, and help is the
    // only other button there.
    connect->setEnabled(false);
    ASSERT_TRUE(help->hasFocus());
    EXPECT_FALSE(help->ShowsKeyboardFocus());
    EXPECT_EQ(Render(*help), plain) << "a focus frame without a key";

    // A disabled widget cannot take the focus, so it is enabled again before the keyboard half.
    connect->setEnabled(true);
    connect->setFocus(Qt::TabFocusReason);
    connect->setEnabled(false);
    ASSERT_TRUE(help->hasFocus());
    EXPECT_TRUE(help->ShowsKeyboardFocus());
}
}  // namespace
