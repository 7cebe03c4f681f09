/*
 * Checks pixel by pixel how the progress bar draws its position as 255 bands running from a start
 * colour to an end colour. Most tests go through the fixture's Paint, which sets direction, size,
 * range and position on one bar and returns the rendered image, in which they then count colours
 * or read single pixels. A position at the lower bound or above the upper one gives a single plain
 * fill; otherwise the length past the position shows the background.
 */
#include <gtest/gtest.h>

#include "ControlsTestApp.h"
#include "GradientProgressCtrl.h"

namespace {
constexpr COLORREF CLR_BACKGROUND = RGB(200, 205, 220);

// A bar whose colours a test may choose.
class CTestBar : public CGradientProgressCtrl {
public:
    // Overwrites the inherited colour members and asks for no repaint, so call it before the Paint
    // whose image should show them.
    void SetGradientColors(COLORREF clrStart, COLORREF clrEnd) {
        m_clrStart = clrStart;
        m_clrEnd = clrEnd;
    }
};

class GradientProgressTest : public ::testing::Test {
protected:
    void SetUp() override { TestApp(); }

    QImage Paint(int nWidth, int nHeight, int nLower, int nUpper, int nPos,
                 Qt::Orientation orientation = Qt::Horizontal) {
        m_bar.setOrientation(orientation);
        m_bar.resize(nWidth, nHeight);
        // The range has to be set before the position, because SetRange moves the position back to
        // the lower bound.
        m_bar.SetRange(nLower, nUpper);
        m_bar.SetPos(nPos);
        return Render(m_bar);
    }

    CTestBar m_bar;
};

TEST_F(GradientProgressTest, AtLowerBoundWholeBarIsPlainFill) {
    const QImage image = Paint(200, 18, 0, 2, 0);
    EXPECT_EQ(CountColor(image, image.rect(), GRADIENT_OUT_OF_RANGE), 200 * 18);
}

TEST_F(GradientProgressTest, AboveUpperBoundAfterStepIsPlainFillAndPositionIsNotClamped) {
    m_bar.resize(200, 18);
    m_bar.SetRange(0, 2);
    m_bar.SetPos(2);
    // Stepping from 2 by 10 must give 12 although the range ends at 2; a clamped position would
    // stay at 2 and show the full gradient.
    m_bar.SetStep(10);
    m_bar.StepIt();
    EXPECT_EQ(m_bar.GetPos(), 12);
    const QImage image = Render(m_bar);
    EXPECT_EQ(CountColor(image, image.rect(), GRADIENT_OUT_OF_RANGE), 200 * 18);
}

// A bordered bar paints its gradient inside a one-pixel frame, as if its client area began at
// the frame's inner corner.
TEST_F(GradientProgressTest, BorderedBarPaintsInsideItsFrame) {
    m_bar.PreSubclassWindow(WS_BORDER);
    const COLORREF clrFrame = FromQColor(m_bar.palette().color(QPalette::Active, QPalette::WindowText));
    // With a frame in the colour of the plain fill, the counts below could not tell the two apart.
    ASSERT_NE(clrFrame, GRADIENT_OUT_OF_RANGE);
    QImage image = Paint(512, 12, 0, 2, 0);
    EXPECT_EQ(m_bar.ClientRect(), QRect(1, 1, 510, 10));
    EXPECT_EQ(CountColor(image, QRect(1, 1, 510, 10), GRADIENT_OUT_OF_RANGE), 510 * 10);
    // Two full rows of 512 pixels plus both side columns of the 10 rows between them make 1044,
    // each corner counted once.
    EXPECT_EQ(CountColor(image, image.rect(), clrFrame), 2 * 512 + 2 * 10);

    image = Paint(512, 12, 0, 2, 2);
    EXPECT_EQ(PixelAt(image, 0, 5), clrFrame);
    EXPECT_EQ(PixelAt(image, 511, 5), clrFrame);
    EXPECT_EQ(PixelAt(image, 5, 11), clrFrame);
    // Columns count from the frame's inner edge, two to a band: x = 52 lies 51 columns in, which
    // is band 25, RGB(230, 0, 25).
    for (int x = 1; x <= 510; x += 51) EXPECT_EQ(PixelAt(image, x, 6), RGB(255 - (x - 1) / 2, 0, (x - 1) / 2)) << x;
    EXPECT_EQ(PixelAt(image, 510, 1), RGB(1, 0, 254));
}

TEST_F(GradientProgressTest, FullBarRunsAll255BandsRedToBlueWithNoBackground) {
    // 510 pixels give every band exactly two columns.
    const QImage image = Paint(510, 10, 0, 2, 2);
    for (int x = 0; x < 510; ++x) {
        const int i = x / 2;
        ASSERT_EQ(PixelAt(image, x, 0), RGB(255 - i, 0, i)) << "column " << x;
        ASSERT_EQ(PixelAt(image, x, 9), RGB(255 - i, 0, i)) << "column " << x;
    }
    EXPECT_EQ(PixelAt(image, 0, 5), RGB(255, 0, 0));
    EXPECT_EQ(PixelAt(image, 509, 5), RGB(1, 0, 254));
}

TEST_F(GradientProgressTest, FullBarReachesTheLastColumnAtAnyLength) {
    // 254 pixels are one too few for a pixel per band, and no other length here is a multiple of
    // 255, so a lost remainder would show as background at the end.
    for (int nWidth : {254, 300, 333, 401, 777}) {
        const QImage image = Paint(nWidth, 6, 0, 2, 2);
        EXPECT_EQ(CountColor(image, image.rect(), CLR_BACKGROUND), 0) << nWidth;
        EXPECT_EQ(PixelAt(image, nWidth - 1, 3), RGB(1, 0, 254)) << nWidth;
    }
}

TEST_F(GradientProgressTest, HalfwayFillsToFirstBandPastTheMiddleThenBackground) {
    // 200 / 255 pixels a band: band 128 is the first whose right edge (101) passes 100.
    // Bands are narrower than a pixel here: band 0 is empty and column 0 shows band 1.
    const QImage image = Paint(200, 12, 0, 100, 50);
    EXPECT_EQ(PixelAt(image, 0, 6), RGB(254, 0, 1));
    EXPECT_EQ(PixelAt(image, 100, 6), RGB(127, 0, 128));
    for (int x = 101; x < 200; ++x)
        ASSERT_EQ(PixelAt(image, x, 6), CLR_BACKGROUND) << "column " << x;
    EXPECT_EQ(CountColor(image, QRect(0, 0, 101, 12), CLR_BACKGROUND), 0);
}

TEST_F(GradientProgressTest, FillCountsFromTheLowerBound) {
    // 15 is halfway from 10 to 20, so 100 of 200 pixels are due; measured from zero it would be 15
    // / 20, or 150 pixels.
    const QImage image = Paint(200, 12, 10, 20, 15);
    EXPECT_EQ(PixelAt(image, 100, 6), RGB(127, 0, 128));
    EXPECT_EQ(PixelAt(image, 101, 6), CLR_BACKGROUND);
}

TEST_F(GradientProgressTest, VerticalBarFillsFromTheTop) {
    const QImage image = Paint(12, 200, 0, 100, 50, Qt::Vertical);
    EXPECT_EQ(PixelAt(image, 6, 0), RGB(254, 0, 1));
    EXPECT_EQ(PixelAt(image, 11, 100), RGB(127, 0, 128));
    for (int y = 101; y < 200; ++y) ASSERT_EQ(PixelAt(image, 6, y), CLR_BACKGROUND) << "row " << y;
}

TEST_F(GradientProgressTest, BlackToBlackPaints255BlackBands) {
    m_bar.SetGradientColors(RGB(0, 0, 0), RGB(0, 0, 0));
    const QImage imageFull = Paint(300, 8, 0, 2, 2);
    EXPECT_EQ(CountColor(imageFull, imageFull.rect(), RGB(0, 0, 0)), 300 * 8);

    // 255 bands on 200 pixels put the end of the fill at 101, as for red to blue.
    const QImage imageHalf = Paint(200, 8, 0, 100, 50);
    EXPECT_EQ(CountColor(imageHalf, QRect(0, 0, 101, 8), RGB(0, 0, 0)), 101 * 8);
    EXPECT_EQ(PixelAt(imageHalf, 101, 4), CLR_BACKGROUND);
}

TEST_F(GradientProgressTest, SetRangeResetsPositionToLowerBound) {
    // 40 lies above the new range, so a mere clamp would give 9; the expected 5 shows a reset.
    m_bar.SetPos(40);
    m_bar.SetRange(5, 9);
    EXPECT_EQ(m_bar.GetPos(), 5);
    EXPECT_EQ(m_bar.minimum(), 5);
    EXPECT_EQ(m_bar.maximum(), 9);
}
}  // namespace
