#include "platform/image/Nv12Conversion.h"
#include "platform/image/detail/YCbCr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace kestrine::platform::image;

namespace {

// A picture whose every pixel differs from its neighbours: a lone wrong pixel or block shows.
std::shared_ptr<PixelBuffer> noisy(int width, int height)
{
    auto b = PixelBuffer::create(PixelFormat::BGRA, width, height);
    std::uint32_t h = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = b->mutableData() + std::size_t(y) * b->bytesPerRow() + std::size_t(x) * 4;
            for (int c = 0; c < 3; ++c) {
                h = h * 1664525u + 1013904223u;
                p[c] = std::uint8_t(h >> 24);
            }
            // The extremes too, where rounding and clamping go wrong first.
            if ((x + y) % 7 == 0)
                p[0] = p[1] = p[2] = (x % 2) ? 255 : 0;
            p[3] = 255;
        }
    return b;
}

const std::uint8_t* pixel(const PixelBuffer& b, int x, int y)
{
    return b.data() + std::size_t(y) * b.bytesPerRow() + std::size_t(x) * 4;
}

} // namespace

struct Nv12Case {
    int width, height;
    YCbCrMatrix matrix;
};

class Nv12Conversion : public ::testing::TestWithParam<Nv12Case> {};

// Every luma and chroma code within one of the exact video-range value, for widths that are and
// aren't a multiple of the vector width, odd sizes (the last column and row pair with
// themselves) and both matrices.
TEST_P(Nv12Conversion, EveryCodeIsWithinOneOfTheExactValue)
{
    const auto [width, height, matrix] = GetParam();
    const auto source = noisy(width, height);
    auto target = PixelBuffer::create(PixelFormat::NV12, width, height);
    target->setMatrix(matrix);
    ASSERT_TRUE(convertToNv12(*source, *target));
    const kestrine::platform::image::detail::YCbCrEncoder e(matrix);
    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = pixel(*source, x, y);
            const double exact = e.y(p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f);
            const int got = target->data(0)[std::size_t(y) * target->bytesPerRow(0) + std::size_t(x)];
            worst = std::max(worst, int(std::ceil(std::abs(got - exact) - 0.5)));
            ASSERT_LE(std::abs(got - exact), 1.0) << "luma at " << x << ", " << y;
        }
    for (int y = 0; y < (height + 1) / 2; ++y)
        for (int k = 0; k < (width + 1) / 2; ++k) {
            double rgb[3] = {0, 0, 0};
            const int xs[2] = {2 * k, std::min(2 * k + 1, width - 1)};
            const int ys[2] = {2 * y, std::min(2 * y + 1, height - 1)};
            for (int sy : ys)
                for (int sx : xs)
                    for (int c = 0; c < 3; ++c)
                        rgb[c] += pixel(*source, sx, sy)[2 - c] / 255.0 / 4;
            const std::uint8_t* uv = target->data(1) + std::size_t(y) * target->bytesPerRow(1) + std::size_t(2 * k);
            const double cb = e.cb(float(rgb[0]), float(rgb[1]), float(rgb[2]));
            const double cr = e.cr(float(rgb[0]), float(rgb[1]), float(rgb[2]));
            ASSERT_LE(std::abs(uv[0] - cb), 1.0) << "Cb at " << k << ", " << y;
            ASSERT_LE(std::abs(uv[1] - cr), 1.0) << "Cr at " << k << ", " << y;
        }
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Nv12Conversion,
                         ::testing::Values(Nv12Case{64, 40, YCbCrMatrix::Bt709}, Nv12Case{64, 40, YCbCrMatrix::Bt601},
                                           Nv12Case{37, 23, YCbCrMatrix::Bt709}, Nv12Case{7, 1, YCbCrMatrix::Bt601},
                                           Nv12Case{2560, 66, YCbCrMatrix::Bt709}));

TEST(Nv12ConversionRefusal, AnotherSizeOrFormatLeavesTheTargetAsItWas)
{
    const auto source = noisy(16, 16);
    auto smaller = PixelBuffer::create(PixelFormat::NV12, 16, 14);
    smaller->fill(10, 20, 30, 255);
    const std::uint8_t before = smaller->data(0)[0];
    EXPECT_FALSE(convertToNv12(*source, *smaller));
    EXPECT_EQ(smaller->data(0)[0], before);
    auto bgra = PixelBuffer::create(PixelFormat::BGRA, 16, 16);
    EXPECT_FALSE(convertToNv12(*source, *bgra));
}
