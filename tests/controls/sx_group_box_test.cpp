#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include "ControlsTestApp.h"
#include "SxGroupBox.h"

namespace {
constexpr COLORREF CLR_PARENT = RGB(10, 120, 200);
constexpr COLORREF CLR_RED = RGB(255, 0, 1);
constexpr COLORREF CLR_GREEN = RGB(0, 160, 0);

// A box of 200 x 100 pixels at the top left of a parent with a plain background of its own.
class SxGroupBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        m_parent.resize(220, 120);
        QPalette pal = m_parent.palette();
        pal.setColor(QPalette::Window, ToQColor(CLR_PARENT));
        m_parent.setPalette(pal);
        m_parent.setAutoFillBackground(true);
        m_pBox = new CSxGroupBox(&m_parent);
        m_pBox->setGeometry(0, 0, 200, 100);
    }

    void Attach(const QString& strCaption, unsigned int nStyle) {
        m_pBox->setTitle(strCaption);
        m_pBox->PreSubclassWindow(nStyle);
    }

    // Row of the top line: half the height of the stock system font (16 pixels at 96 dots per
    // inch) that a fresh drawing context starts with, less one.
    int TopLineY() const {
        const int nSystemFontHeight = (16 * m_pBox->logicalDpiY() + 48) / 96;
        return m_pBox->GetTitle().isEmpty() ? -1 : nSystemFontHeight / 2 - 1;
    }
    int CaptionWidth() const {
        return QFontMetrics(m_pBox->GetCaptionFont()).horizontalAdvance(m_pBox->GetTitle());
    }

    QWidget m_parent;
    CSxGroupBox* m_pBox = nullptr;
};

TEST_F(SxGroupBoxTest, LinesAreBlackBeforeAnyColourIsSet) {
    Attach(QStringLiteral("USB"), 0x300);
    const QImage image = Render(m_parent);
    const int y = TopLineY();
    EXPECT_EQ(PixelAt(image, 0, 50), RGB(0, 0, 0)) << "first line, left";
    EXPECT_EQ(PixelAt(image, 1, 50), RGB(0, 0, 0)) << "second line, left";
    EXPECT_EQ(PixelAt(image, 3, y), RGB(0, 0, 0)) << "first line, top";
    EXPECT_EQ(PixelAt(image, 3, y + 1), RGB(0, 0, 0)) << "second line, top";
    EXPECT_EQ(PixelAt(image, 100, 99), RGB(0, 0, 0)) << "first line, bottom";
    EXPECT_EQ(PixelAt(image, 199, 50), RGB(0, 0, 0)) << "first line, right";
    // The second line's bottom and right fall just outside the box; the interior is untouched.
    EXPECT_EQ(PixelAt(image, 100, 50), CLR_PARENT);
    EXPECT_EQ(PixelAt(image, 100, 98), CLR_PARENT);
    EXPECT_EQ(PixelAt(image, 198, 50), CLR_PARENT);
}

TEST_F(SxGroupBoxTest, EtchedFramePaintsEachLineInItsOwnColour) {
    Attach(QStringLiteral("USB"), 0x300);
    m_pBox->SetColors(CLR_RED, CLR_GREEN);
    const QImage image = Render(m_parent);
    EXPECT_EQ(PixelAt(image, 0, 50), CLR_RED);
    EXPECT_EQ(PixelAt(image, 1, 50), CLR_GREEN);
    EXPECT_EQ(PixelAt(image, 199, 50), CLR_RED);
    EXPECT_EQ(PixelAt(image, 100, 99), CLR_RED);
    EXPECT_EQ(PixelAt(image, 2, 98), CLR_PARENT);
    EXPECT_EQ(PixelAt(image, 1, 98), CLR_GREEN);
    EXPECT_EQ(PixelAt(image, 1, 99), CLR_RED);
}

TEST_F(SxGroupBoxTest, ZeroColoursSelectTheSystemColours) {
    Attach(QStringLiteral("USB"), 0x300);
    m_pBox->SetColors(0, 0);
    COLORREF clr1 = 1, clr2 = 1;
    m_pBox->GetColors(clr1, clr2);
    EXPECT_EQ(clr1, m_pBox->GetSysLine1());
    EXPECT_EQ(clr2, m_pBox->GetSysLine2());
    const QImage image = Render(m_parent);
    EXPECT_EQ(PixelAt(image, 0, 50), m_pBox->GetSysLine1());
    EXPECT_EQ(PixelAt(image, 1, 50), m_pBox->GetSysLine2());
}

TEST_F(SxGroupBoxTest, CentredCaptionLeavesItsWidthOpenInTheTopLine) {
    Attach(QStringLiteral("Serial"), 0x300);
    m_pBox->SetColors(CLR_RED, CLR_RED);
    const int nW1 = CaptionWidth();
    const int x1 = (200 - nW1) / 2;
    const int x2 = x1 + nW1;
    const int y = TopLineY();
    const QImage image = Render(m_parent);
    EXPECT_EQ(PixelAt(image, x1 - 1, y), CLR_RED);
    EXPECT_EQ(PixelAt(image, x2 + 1, y), CLR_RED);
    EXPECT_EQ(CountColor(image, QRect(x1 + 1, y - 8, nW1 - 1, 17), CLR_RED), 0);
    // The caption is drawn in the gap, black, centred on the top line.
    const QRect rcText = BoundsOfColor(image, RGB(0, 0, 0));
    ASSERT_FALSE(rcText.isNull());
    EXPECT_GE(rcText.left(), x1);
    EXPECT_LE(rcText.right(), x2);
    EXPECT_LE(rcText.top(), y);
    EXPECT_GE(rcText.bottom(), y);
}

TEST_F(SxGroupBoxTest, SixtyPixelCaptionInTwoHundredPixelsLeavesSeventyToOneThirty) {
    // Find a caption and a size at which it measures 60 pixels, the case worked out by hand.
    bool bFound = false;
    for (const char* pszCaption : {"USB", "NETWORK", "Serial", "RS485", "Central", "Control"}) {
        Attach(QString::fromLatin1(pszCaption), 0x300);
        for (int nSize = 60; nSize < 300 && CaptionWidth() < 60; ++nSize)
            m_pBox->SetFontSize(nSize);
        if ((bFound = CaptionWidth() == 60)) break;
    }
    if (!bFound) GTEST_SKIP() << "no caption size measures 60 pixels with this font";
    m_pBox->SetColors(CLR_RED, CLR_RED);
    const QImage image = Render(m_parent);
    const int y = TopLineY();
    EXPECT_EQ(PixelAt(image, 69, y), CLR_RED);
    EXPECT_EQ(PixelAt(image, 131, y), CLR_RED);
    EXPECT_EQ(CountColor(image, QRect(71, y, 59, 1), CLR_RED), 0);
}

TEST_F(SxGroupBoxTest, DisabledBoxPaintsSystemColoursAndNoCaption) {
    Attach(QStringLiteral("Serial"), 0x300);
    m_pBox->SetColors(CLR_RED, CLR_GREEN);
    m_pBox->setEnabled(false);
    const QImage image = Render(m_parent);
    EXPECT_EQ(PixelAt(image, 0, 50), m_pBox->GetSysLine1());
    EXPECT_EQ(PixelAt(image, 1, 50), m_pBox->GetSysLine2());
    const int nW1 = CaptionWidth();
    const int x1 = (200 - nW1) / 2;
    const int y = TopLineY();
    const QRect rcGap(x1 + 1, 0, nW1 - 1, y + 10);
    EXPECT_EQ(CountColor(image, rcGap, CLR_PARENT), rcGap.width() * rcGap.height());
}

TEST_F(SxGroupBoxTest, EmptyLeftCaptionClosesTheTopLine) {
    Attach(QString(), 0x100);
    m_pBox->SetColors(CLR_RED, CLR_GREEN);
    const QImage image = Render(m_parent);
    // The first line lies just above the box; the second runs unbroken along its top row.
    EXPECT_EQ(CountColor(image, QRect(1, 0, 198, 1), CLR_GREEN), 198);
}

TEST_F(SxGroupBoxTest, MarginsLiftTheCaptionAboveTheTopLine) {
    m_pBox->setGeometry(0, 40, 200, 60);
    Attach(QStringLiteral("HH"), 0x100);
    m_pBox->SetColors(CLR_RED, CLR_GREEN);
    // The top line lies 7 pixels into the box: a small caption lifted by half of 6 pixels
    // still clears the box's top edge, which clips it.
    m_pBox->SetFontSize(60);
    m_pBox->SetMargins(8, 6);
    const QImage imageLifted = Render(m_parent);
    m_pBox->SetMargins(8, 0);
    const QImage imageCentred = Render(m_parent);
    // Small text is smoothed: its ink is every dark pixel, not only pure black ones.
    auto inkBounds = [](const QImage& image) {
        QRect rcInk;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb rgb = image.pixel(x, y);
                if (qRed(rgb) < 100 && qGreen(rgb) < 100 && qBlue(rgb) < 100) rcInk |= QRect(x, y, 1, 1);
            }
        return rcInk;
    };
    const QRect rcLifted = inkBounds(imageLifted);
    const QRect rcCentred = inkBounds(imageCentred);
    ASSERT_FALSE(rcLifted.isNull());
    ASSERT_GT(rcLifted.top(), 40) << "the lifted caption is clipped";
    EXPECT_GE(rcLifted.left(), 8);
    EXPECT_EQ(rcCentred.top() - rcLifted.top(), 3);
}

// The box's own font, which it takes from its dialog, does not move the top line: a caption
// centred on a line placed by the dialog font would touch the box's first row.
TEST_F(SxGroupBoxTest, TopLineFollowsTheSystemFontNotTheBoxFont) {
    Attach(QStringLiteral("USB"), 0x300);
    m_pBox->SetColors(CLR_RED, CLR_RED);
    for (int nPixels : {11, 40}) {
        QFont fontBox = m_pBox->font();
        fontBox.setPixelSize(nPixels);
        m_pBox->setFont(fontBox);
        const QImage image = Render(m_parent);
        EXPECT_EQ(PixelAt(image, 2, TopLineY()), CLR_RED) << nPixels;
        EXPECT_EQ(BoundsOfColor(image, CLR_RED).top(), TopLineY()) << nPixels;
        // The 10-point caption's ink stays below the box's first row.
        const QRect rcText = BoundsOfColor(image, RGB(0, 0, 0));
        ASSERT_FALSE(rcText.isNull());
        EXPECT_GT(rcText.top(), 0) << nPixels;
    }
}

TEST_F(SxGroupBoxTest, StoresOnlyKnownStylesAndAlignments) {
    const struct {
        int nGiven;
        int nStored;
    } frames[] = {{SXGB_FLAT, SXGB_FLAT},
                  {SXGB_DOUBLE, SXGB_DOUBLE},
                  {SXGB_ETCHED, SXGB_ETCHED},
                  {5, SXGB_ETCHED},
                  {0, SXGB_ETCHED}},
      aligns[] = {{0x100, 0x100}, {0x200, 0x200}, {0x300, 0x300}, {0, 0x100}, {0x400, 0x100}};
    for (const auto& c : frames) {
        m_pBox->SetFrameStyle(c.nGiven);
        EXPECT_EQ(m_pBox->GetFrameStyle(), c.nStored) << c.nGiven;
    }
    for (const auto& c : aligns) {
        m_pBox->SetAlignment(c.nGiven);
        EXPECT_EQ(m_pBox->GetAlignment(), c.nStored) << c.nGiven;
    }
}

TEST_F(SxGroupBoxTest, AttachReadsAlignmentFromStyle) {
    const struct {
        unsigned int nStyle;
        int nAlign;
    } cases[] = {{0, 0x100}, {0x100, 0x100}, {0x200, 0x200}, {0x300, 0x300}};
    for (const auto& c : cases) {
        Attach(QStringLiteral("x"), c.nStyle);
        EXPECT_EQ(m_pBox->GetAlignment(), c.nAlign) << c.nStyle;
    }
}

TEST_F(SxGroupBoxTest, SetTextWithoutRedrawStillChangesTheCaption) {
    Attach(QStringLiteral("串口连接"), 0x300);
    m_pBox->SetText(QStringLiteral("RS485 CONNECTION"), false);
    EXPECT_EQ(m_pBox->title(), QStringLiteral("RS485 CONNECTION"));
    EXPECT_EQ(m_pBox->GetTitle(), QStringLiteral("RS485 CONNECTION"));
}

TEST_F(SxGroupBoxTest, FlatAndDoubleFramesPaintTheirLines) {
    Attach(QStringLiteral("x"), 0x100);
    m_pBox->SetColors(CLR_RED, CLR_GREEN);
    m_pBox->SetFrameStyle(SXGB_FLAT);
    QImage image = Render(m_parent);
    EXPECT_EQ(PixelAt(image, 0, 50), CLR_RED);
    EXPECT_EQ(PixelAt(image, 1, 50), CLR_PARENT);

    // The double frame's second line lies outside the first, beyond the box's edge.
    m_pBox->setGeometry(10, 10, 200, 100);
    m_pBox->SetFrameStyle(SXGB_DOUBLE);
    image = Render(m_parent);
    EXPECT_EQ(PixelAt(image, 10, 60), CLR_RED);
    EXPECT_EQ(PixelAt(image, 9, 60), CLR_PARENT);
}
}  // namespace
