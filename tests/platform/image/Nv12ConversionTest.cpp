#include "platform/image/Nv12Conversion.h"
#include "platform/image/detail/YCbCr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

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

// ---- Against the conversion the encoder used to make itself: swscale, BT.709, full-range BGRA
// in, video-range NV12 out, same size (point sampling), as the writer set it up.

namespace {

enum class Picture { Ramps, Extremes, Desktop, Noise };

// Each picture as a person might record it, or as rounding and clamping find it hardest.
std::shared_ptr<PixelBuffer> picture(Picture kind, int width, int height)
{
    if (kind == Picture::Noise)
        return noisy(width, height);
    auto b = PixelBuffer::create(PixelFormat::BGRA, width, height);
    // Black, white, the primaries and secondaries, and colours just inside and outside them.
    static const std::uint8_t extremes[][3] = {{0, 0, 0},     {255, 255, 255}, {0, 0, 255},   {0, 255, 0},
                                               {255, 0, 0},   {255, 255, 0},   {255, 0, 255}, {0, 255, 255},
                                               {1, 1, 254},   {254, 1, 1},     {128, 128, 128}, {16, 235, 16}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = b->mutableData() + std::size_t(y) * b->bytesPerRow() + std::size_t(x) * 4;
            switch (kind) {
            case Picture::Ramps:
                p[0] = std::uint8_t(255 * x / std::max(1, width - 1));
                p[1] = std::uint8_t(255 * y / std::max(1, height - 1));
                p[2] = std::uint8_t(255 - (x + y) * 255 / std::max(1, width + height - 2));
                break;
            case Picture::Extremes: {
                // Blocks of 4 × 4 pixels: every chroma block of an even-sized picture is one colour.
                const auto& c = extremes[((x / 4) + 3 * (y / 4)) % 12];
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
                break;
            }
            case Picture::Desktop: {
                // A light window with dark one-pixel strokes and a coloured bar: sharp edges.
                const bool stroke = (y % 9 == 3 && x % 13 < 10) || (x % 17 == 5 && y % 9 < 6);
                const bool bar = y < height / 8;
                p[0] = bar ? 200 : stroke ? 30 : 245;
                p[1] = bar ? 120 : stroke ? 30 : 242;
                p[2] = bar ? 40 : stroke ? 35 : 240;
                break;
            }
            case Picture::Noise:
                break;
            }
            p[3] = 255;
        }
    return b;
}

struct Difference {
    int worst = 0;
    double psnr = 0;
};

Difference compare(const std::uint8_t* a, std::size_t strideA, const std::uint8_t* b, std::size_t strideB, int bytes,
                   int rows)
{
    Difference d;
    double squares = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < bytes; ++x) {
            const int e = int(a[std::size_t(y) * strideA + std::size_t(x)]) - int(b[std::size_t(y) * strideB + std::size_t(x)]);
            d.worst = std::max(d.worst, std::abs(e));
            squares += double(e) * e;
        }
    const double mse = squares / (double(bytes) * rows);
    d.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    return d;
}

struct SwscaleDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

} // namespace

struct AgainstSwscaleCase {
    Picture picture;
    int width, height;
    int worstLuma;      // largest luma difference allowed
    double lumaPsnr;    // dB at least
    int worstChroma;
    double chromaPsnr;
};

class Nv12AgainstSwscale : public ::testing::TestWithParam<AgainstSwscaleCase> {};

// swscale point-samples the chroma rows (it averages pixel pairs across, takes one row of two)
// where ours averages each 2 × 2 block: on pictures whose colour changes between neighbouring
// rows (a one-pixel stroke, an edge on an odd row, noise) the two differ by design and only the
// mean difference is bounded there; luma is the same formula and within one code everywhere.
TEST_P(Nv12AgainstSwscale, MatchesTheEncodersFormerConversion)
{
    const AgainstSwscaleCase c = GetParam();
    const auto source = picture(c.picture, c.width, c.height);
    auto ours = PixelBuffer::create(PixelFormat::NV12, c.width, c.height);
    ours->setMatrix(YCbCrMatrix::Bt709);
    ASSERT_TRUE(convertToNv12(*source, *ours));

    std::unique_ptr<SwsContext, SwscaleDeleter> sws(sws_getContext(c.width, c.height, AV_PIX_FMT_BGRA, c.width, c.height,
                                                                   AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr));
    ASSERT_TRUE(sws);
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    const int chromaWidth = (c.width + 1) / 2, chromaHeight = (c.height + 1) / 2;
    const int lumaStride = (c.width + 63) / 64 * 64, chromaStride = (2 * chromaWidth + 63) / 64 * 64;
    std::vector<std::uint8_t> luma(std::size_t(lumaStride) * c.height + 64), chroma(std::size_t(chromaStride) * chromaHeight + 64);
    const std::uint8_t* src[4] = {source->data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {int(source->bytesPerRow()), 0, 0, 0};
    std::uint8_t* dst[4] = {luma.data(), chroma.data(), nullptr, nullptr};
    const int dstStride[4] = {lumaStride, chromaStride, 0, 0};
    ASSERT_EQ(sws_scale(sws.get(), src, srcStride, 0, c.height, dst, dstStride), c.height);

    const Difference y = compare(ours->data(0), ours->bytesPerRow(0), luma.data(), std::size_t(lumaStride), c.width, c.height);
    // An odd width's last chroma pair: swscale reads one pixel past the row's end for it, ours
    // counts the lone last column twice; that column is not compared.
    const Difference uv = compare(ours->data(1), ours->bytesPerRow(1), chroma.data(), std::size_t(chromaStride),
                                  2 * (c.width / 2), chromaHeight);
    std::printf("[ swscale  ] %dx%d picture %d: luma worst %d, %.1f dB; chroma worst %d, %.1f dB\n", c.width, c.height,
                int(c.picture), y.worst, y.psnr, uv.worst, uv.psnr);
    EXPECT_LE(y.worst, c.worstLuma);
    EXPECT_GE(y.psnr, c.lumaPsnr);
    EXPECT_LE(uv.worst, c.worstChroma);
    EXPECT_GE(uv.psnr, c.chromaPsnr);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Nv12AgainstSwscale,
    ::testing::Values(AgainstSwscaleCase{Picture::Ramps, 640, 360, 1, 50, 1, 50},
                      AgainstSwscaleCase{Picture::Ramps, 37, 23, 1, 50, 5, 38}, // steep: 12 codes a row,
                      AgainstSwscaleCase{Picture::Extremes, 64, 40, 1, 50, 1, 50},
                      AgainstSwscaleCase{Picture::Extremes, 2560, 66, 1, 50, 1, 50},
                      AgainstSwscaleCase{Picture::Desktop, 2560, 160, 1, 50, 255, 30},
                      AgainstSwscaleCase{Picture::Desktop, 641, 361, 1, 50, 255, 30},
                      AgainstSwscaleCase{Picture::Noise, 333, 31, 1, 50, 255, 10}));
