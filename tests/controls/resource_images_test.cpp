/*
 * Checks the program's bitmaps, icon and hand cursor through their loaders: that each listed id
 * loads at its expected size, that unused ids give a null image, and that the pictures belonging
 * to one button can be told apart.
 */
#include <gtest/gtest.h>

#include "ControlsTestApp.h"
#include "ResourceImages.h"

namespace {
TEST(ResourceImagesTest, EveryBitmapExistsAtItsSize) {
    // Qt needs a running GUI application before it can create pixmaps.
    TestApp();
    struct Range {
        unsigned int nFirst, nLast;
        QSize size;
    };
    // Both ends of a range are included, so the third-last id of the fourth row is 2014 and 2017
    // falls in a gap.
    const Range ranges[] = {{133, 138, QSize(180, 132)},
                            {144, 144, QSize(80, 85)},
                            {2000, 2005, QSize(79, 43)},
                            {2010, 2016, QSize(100, 36)},
                            {2020, 2027, QSize(100, 36)}};
    for (const Range& range : ranges)
        for (unsigned int nId = range.nFirst; nId <= range.nLast; ++nId)
            EXPECT_EQ(LoadBitmapResource(nId).size(), range.size) << nId;
    EXPECT_TRUE(LoadBitmapResource(0).isNull());
    EXPECT_TRUE(LoadBitmapResource(2017).isNull());
    // The English disabled face shown in English mode is a picture of its own, not the
    // English set's Chinese-worded one.
    EXPECT_NE(LoadBitmapResource(2027).toImage(), LoadBitmapResource(2020).toImage());
    EXPECT_FALSE(LoadAppIcon().isNull());
    EXPECT_EQ(LoadHandCursor().hotSpot(), QPoint(5, 0));
}

TEST(ResourceImagesTest, FacesOfOneButtonDiffer) {
    TestApp();
    const unsigned int groups[][3] = {{133, 134, 135},    {136, 137, 138},    {2000, 2001, 2002},
                                      {2003, 2004, 2005}, {2011, 2013, 2012}, {2014, 2016, 2015},
                                      {2021, 2023, 2022}, {2024, 2026, 2025}};
    for (const auto& group : groups) {
        const QImage image0 = LoadBitmapResource(group[0]).toImage();
        const QImage image1 = LoadBitmapResource(group[1]).toImage();
        const QImage image2 = LoadBitmapResource(group[2]).toImage();
        // Inequality does not carry over from two pairs to the third, so all three are compared.
        EXPECT_NE(image0, image1) << group[0];
        EXPECT_NE(image1, image2) << group[1];
        EXPECT_NE(image0, image2) << group[2];
    }
}
}  // namespace
