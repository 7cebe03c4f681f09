/*
 * Checks that the label draws only its letters and leaves its parent's background visible, that
 * static styles turn into the right text format, and that a font height sets the character cell.
 * The fixture puts one label on a parent of a known plain colour, so any pixel in another colour
 * must have been painted on top. Most tests render the parent to an image, while the text change
 * test reads a shown window back from the screen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScreen>
#include <QWidget>

#include "ControlsTestApp.h"
#include "TextFormat.h"
#include "TransparentStatic.h"

namespace {
constexpr COLORREF CLR_PARENT = RGB(30, 140, 60);
constexpr COLORREF CLR_MARKER = RGB(20, 40, 200);

// The label covers columns 10 to 289 and rows 10 to 49 of the parent, which owns and deletes it.
class TransparentStaticTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        m_parent.resize(300, 80);
        QPalette pal = m_parent.palette();
        pal.setColor(QPalette::Window, ToQColor(CLR_PARENT));
        m_parent.setPalette(pal);
        m_parent.setAutoFillBackground(true);
        m_pLabel = new CTransparentStatic(&m_parent);
        m_pLabel->setGeometry(10, 10, 280, 40);
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(28);
        font.setBold(true);
        m_pLabel->setFont(font);
    }

    QWidget m_parent;
    CTransparentStatic* m_pLabel = nullptr;
};

TEST_F(TransparentStaticTest, PaintsTextOnlyOverTheParentsBackground) {
    m_pLabel->setText(QStringLiteral("IP"));
    m_pLabel->SetLabelColor(RGB(255, 0, 0));
    const QImage image = Render(m_parent);
    const QRect rcLabel(10, 10, 280, 40);
    const int nRed = CountColor(image, rcLabel, RGB(255, 0, 0));
    const int nParent = CountColor(image, rcLabel, CLR_PARENT);
    EXPECT_GT(nRed, 20);
    // Everything not touched by the letters is the parent's own colour.
    const QRect rcRed = BoundsOfColor(image, RGB(255, 0, 0));
    // The check starts three columns past the last pure red one to step over smoothed letter
    // edges. With that column at 40, it covers 240 columns of 40 rows, 9600 pixels.
    EXPECT_EQ(
        CountColor(image, QRect(rcRed.right() + 3, 10, 280 - rcRed.right(), 40), CLR_PARENT),
        QRect(rcRed.right() + 3, 10, 280 - rcRed.right(), 40).intersected(rcLabel).width() * 40);
    EXPECT_GT(nParent, 280 * 40 / 2);
}

TEST_F(TransparentStaticTest, TextChangeLeavesNoTraceOfTheOldText) {
    // A patch of its own colour beside the label tells a platform that hands out no window
    // contents (no patch either) from a label that painted nothing (the patch, no letters).
    const QRect rcMarker(0, 60, 10, 10);
    // Created before the parent is shown, since a child added to a visible widget stays hidden
    // until shown itself. As a local it is destroyed before m_parent, which therefore never
    // deletes it.
    QWidget marker(&m_parent);
    marker.setGeometry(rcMarker);
    QPalette pal = marker.palette();
    pal.setColor(QPalette::Window, ToQColor(CLR_MARKER));
    marker.setPalette(pal);
    // A plain child widget does not fill its own background by default, and the patch would then
    // show the parent's colour.
    marker.setAutoFillBackground(true);

    m_parent.show();
    m_pLabel->setText(QStringLiteral("WWWWWWWW"));
    QApplication::processEvents();
    QScreen* pScreen = QGuiApplication::primaryScreen();
    ASSERT_NE(pScreen, nullptr);
    const QImage imageBefore =
        pScreen->grabWindow(m_parent.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    if (imageBefore.isNull() ||
        CountColor(imageBefore, rcMarker, CLR_MARKER) != rcMarker.width() * rcMarker.height())
        GTEST_SKIP() << "this platform does not hand out its window contents";
    // The old text must reach past column 150, or finding that area empty after the change would
    // prove nothing.
    ASSERT_LT(CountColor(imageBefore, QRect(150, 10, 140, 40), CLR_PARENT), 140 * 40)
        << "the label painted none of its text";

    m_pLabel->setText(QStringLiteral("i"));
    QApplication::processEvents();
    const QImage imageAfter =
        pScreen->grabWindow(m_parent.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // The single narrow letter ends well before column 60, so any other colour from there to the
    // label's right edge is left over from the old text.
    EXPECT_EQ(CountColor(imageAfter, QRect(60, 10, 230, 40), CLR_PARENT), 230 * 40);
    m_parent.hide();
}

TEST_F(TransparentStaticTest, StyleGivesTheTextFormat) {
    const struct {
        unsigned int nStyle;
        unsigned int nFormat;
    } cases[] = {
        {SS_LEFT, DT_WORDBREAK},
        {SS_RIGHT, DT_RIGHT | DT_WORDBREAK},
        {SS_CENTER, DT_CENTER | DT_WORDBREAK},
        {SS_CENTERIMAGE, DT_VCENTER | DT_SINGLELINE},
        {SS_NOPREFIX, DT_NOPREFIX | DT_WORDBREAK},
        {SS_ENDELLIPSIS, DT_END_ELLIPSIS | DT_WORD_ELLIPSIS},
        {SS_PATHELLIPSIS, DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS},
    };
    for (const auto& c : cases) {
        // One label takes all the styles in turn and the whole format is compared, so a flag left
        // from the previous style fails the test just as a missing one does.
        m_pLabel->SetStaticStyle(c.nStyle);
        EXPECT_EQ(m_pLabel->TextFormat(), c.nFormat) << std::hex << c.nStyle;
    }
}

TEST_F(TransparentStaticTest, CentredImageStyleKeepsTextOnOneCentredLine) {
    m_pLabel->SetStaticStyle(SS_CENTERIMAGE);
    // The spaces offer seven places to wrap, so a format that allowed word breaks could spread the
    // text over several lines.
    m_pLabel->setText(QStringLiteral("IIII IIII IIII IIII IIII IIII IIII IIII"));
    const QImage image = Render(m_parent);
    const QRect rcText = BoundsOfColor(image, RGB(0, 0, 0));
    ASSERT_FALSE(rcText.isNull());
    EXPECT_LT(rcText.height(), 30) << "one line";
    // The label starts at row 10 and is 40 high, which puts its middle at row 30.
    EXPECT_NEAR(rcText.center().y(), 30, 3) << "centred in the label";
}

TEST_F(TransparentStaticTest, FontHeightSetsTheCharacterCell) {
    m_pLabel->SetFontHeight(15);
    const QFontMetrics fm(m_pLabel->font());
    // The height covers ascent plus descent, not the font's pixel size; the tolerance of one
    // allows for rounding.
    EXPECT_NEAR(fm.ascent() + fm.descent(), 15, 1);
    // QFontInfo reports the font actually matched, so a substituted family would be noticed here.
    EXPECT_EQ(QFontInfo(m_pLabel->font()).family(), QStringLiteral("Liberation Sans"));
}
}  // namespace
