/*
 * Checks how Bitmap takes pixels from a QImage and gives them back, and its size check.
 */
#include "platform/image/Bitmap.h"

#include <gtest/gtest.h>

using kestrine::platform::image::Bitmap;

TEST(Bitmap, QImageRoundTripPremultipliesStraightAlpha)
{
    QImage straight(2, 1, QImage::Format_ARGB32);
    straight.setPixel(0, 0, qRgba(200, 100, 50, 128));
    straight.setPixel(1, 0, qRgba(10, 20, 30, 255));
    const Bitmap b = Bitmap::fromQImage(straight);
    ASSERT_EQ(b.width(), 2);
    const std::uint8_t* p = b.pixel(0, 0);
    // Premultiplied: 200 * 128 / 255 is about 100.
    EXPECT_NEAR(p[0], 100, 1);
    EXPECT_NEAR(p[1], 50, 1);
    EXPECT_NEAR(p[2], 25, 1);
    EXPECT_EQ(p[3], 128);
    EXPECT_EQ(Bitmap::fromQImage(b.toQImage()), b);
    // Four pixels need 16 bytes; 15 is one short.
    EXPECT_THROW(Bitmap(2, 2, std::vector<std::uint8_t>(15)), std::invalid_argument);
}
