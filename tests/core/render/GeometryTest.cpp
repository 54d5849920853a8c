#include "core/render/Geometry.h"

#include <gtest/gtest.h>

using namespace kestrine;

TEST(Geometry, ScreenOutputSizeCapsWidthAndMakesSidesEven)
{
    struct Case { QSizeF points; double scale, maxWidth; QSizeF expected; };
    const Case cases[] = {
        {{1512, 982}, 2, 3840, {3024, 1964}},
        {{1512, 982}, 2, 2560, {2560, 1662}}, // 1662.6… is cut, not rounded
        {{1512, 982}, 2, 1920, {1920, 1246}},
        {{1081, 1079}, 1, 4000, {1080, 1078}}, // odd sides go down by one
        {{1, 1}, 1, 4000, {0, 0}},
        {{1080.9, 720}, 1, 4000, {1080, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxWidth);
        EXPECT_EQ(Geometry::screenOutputSize(c.points, c.scale, c.maxWidth), c.expected);
    }
}

TEST(Geometry, WindowCropKeepsTheVisibleWholePixels)
{
    const QRectF display(1000, 0, 1920, 1080);
    // Half off the display's left edge: only the visible part, in the display's coordinates.
    EXPECT_EQ(Geometry::windowCrop(QRectF(900, 100, 400, 300), display, 50), QRectF(0, 100, 300, 300));
    // Entirely on another display.
    EXPECT_EQ(Geometry::windowCrop(QRectF(0, 100, 400, 300), display, 50), std::nullopt);
    // Touching edges do not overlap.
    EXPECT_EQ(Geometry::windowCrop(QRectF(600, 100, 400, 300), display, 0), std::nullopt);
    // The minimum side: 49.5 visible is too narrow, exactly 50 is enough.
    EXPECT_EQ(Geometry::windowCrop(QRectF(2870.5, 0, 100, 300), display, 50), std::nullopt);
    EXPECT_EQ(Geometry::windowCrop(QRectF(2870, 0, 100, 300), display, 50), QRectF(1870, 0, 50, 300));
    EXPECT_EQ(Geometry::windowCrop(QRectF(900, 0, 150, 49.9), display, 50), std::nullopt);
    // Fractional edges grow outwards: 10.4 … 20.6 becomes 10 … 21.
    EXPECT_EQ(Geometry::windowCrop(QRectF(1010.4, 5.5, 10.2, 60), display, 5), QRectF(10, 5, 11, 61));
}

TEST(Geometry, BackdropCard)
{
    // No margin, content of the output's aspect: the whole output.
    EXPECT_EQ(Geometry::backdropCard({1280, 720}, {1920, 1080}, 0), QRectF(0, 0, 1920, 1080));
    // m = 75.6, scale 0.86: (134.4, 75.6, 1651.2, 928.8) rounded.
    EXPECT_EQ(Geometry::backdropCard({1920, 1080}, {1920, 1080}, 0.07), QRectF(134, 76, 1651, 929));
    // Empty content: the free area, rounded.
    EXPECT_EQ(Geometry::backdropCard({0, 0}, {1920, 1080}, 0.07), QRectF(76, 76, 1769, 929));
    // Portrait content on a landscape output is centred across.
    EXPECT_EQ(Geometry::backdropCard({1080, 1920}, {1920, 1080}, 0), QRectF(656, 0, 608, 1080));
    // A margin larger than half the output: the negative free area counts by its extent.
    const QRectF inverted = Geometry::backdropCard({0, 0}, {100, 100}, 0.75);
    EXPECT_EQ(inverted, QRectF(25, 25, 50, 50));
}

TEST(Geometry, AspectFit)
{
    EXPECT_EQ(Geometry::aspectFit({0, 0}, {300, 200}), QRectF(0, 0, 300, 200));
    // Wider content fills the width and is centred vertically, unrounded.
    EXPECT_EQ(Geometry::aspectFit({1920, 1080}, {1080, 1920}), QRectF(0, 656.25, 1080, 607.5));
    EXPECT_EQ(Geometry::aspectFit({100, 400}, {300, 200}), QRectF(125, 0, 50, 200));
}
