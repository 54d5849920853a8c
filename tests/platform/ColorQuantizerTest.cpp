/*
 * Runs ColorQuantizer over small generated pictures and turns its indices back into colours
 * through its palette to compare them with the source. Pictures with few colours must come back
 * exactly; richer ones are held to limits on the error per pixel and, for dithering, on the
 * average over blocks. Source pixels are premultiplied while the palette holds straight colours,
 * so the two are directly comparable only at full alpha. A transparent pixel maps to an entry of
 * its own, reported by transparentIndex(), and is left out of the colour comparisons.
 */
#include "platform/image/ColorQuantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "support/TestPictures.h"

using kestrine::platform::image::Bitmap;
using kestrine::platform::image::ColorQuantizer;
using kestrine::test::gradientColour;
using kestrine::test::gradientPicture;
using kestrine::test::palettePicture;
using Dither = ColorQuantizer::Dither;

namespace {

// Indices are stored row by row without padding, one per pixel: in a 64-wide picture pixel (3, 2)
// is entry 131.
ColorQuantizer::Rgb colourAt(const ColorQuantizer& q, int x, int y)
{
    return q.palette()[q.indices()[std::size_t(y) * q.width() + x]];
}

// Premultiplied pixels given row by row.
Bitmap pixels(int width, int height, std::vector<std::array<std::uint8_t, 4>> rgba)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& p : rgba)
        bytes.insert(bytes.end(), p.begin(), p.end());
    return Bitmap(width, height, std::move(bytes));
}

// Clears the top left 4 by 4 pixels to alpha 0. The offsets assume four bytes a pixel and rows
// with no padding, so pixel (0, 1) of a 64-wide picture starts at byte 256.
Bitmap withTransparentCorner(const Bitmap& picture)
{
    std::vector<std::uint8_t> bytes(picture.data(), picture.data() + std::size_t(picture.bytesPerRow()) * picture.height());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            std::fill_n(bytes.begin() + (std::size_t(y) * picture.width() + x) * 4, 4, 0);
    return Bitmap(picture.width(), picture.height(), std::move(bytes));
}

} // namespace

TEST(ColorQuantizer, KeepsPicturesOfUpTo256ColoursExactly)
{
    struct Case {
        int colours;
        bool transparentCorner;
    };
    // The first two cases fill all 256 entries, the second by giving one to transparency.
    for (const Case c : {Case{256, false}, Case{255, true}, Case{2, false}, Case{1, true}}) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours, transparent " << c.transparentCorner);
        Bitmap picture = palettePicture(64, 64, c.colours, 2, 7);
        if (c.transparentCorner)
            picture = withTransparentCorner(picture);
        for (const Dither dither : {Dither::none, Dither::ordered, Dither::floydSteinberg}) {
            ColorQuantizer q;
            q.quantize(picture, dither);
            EXPECT_EQ(q.paletteSize(), c.colours + (c.transparentCorner ? 1 : 0));
            EXPECT_EQ(q.transparentIndex().has_value(), c.transparentCorner);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const std::uint8_t* p = picture.pixel(x, y);
                    const int index = q.indices()[y * 64 + x];
                    if (p[3] == 0) {
                        ASSERT_EQ(index, *q.transparentIndex());
                        continue;
                    }
                    // An unset optional differs from any index, so this also holds for pictures
                    // with no transparent entry.
                    ASSERT_NE(q.transparentIndex(), std::optional<int>(index));
                    const ColorQuantizer::Rgb got = colourAt(q, x, y);
                    ASSERT_EQ(got, (ColorQuantizer::Rgb{p[0], p[1], p[2]})) << x << "," << y;
                }
        }
    }
}

TEST(ColorQuantizer, MoreThan256ColoursGetTheNearestOfAFullPalette)
{
    // 257 scattered colours cannot all be kept: the palette fills up (colours sharing a
    // histogram bin share an entry) and every pixel gets a close colour; with a transparent
    // area the transparent entry comes last.
    const Bitmap many = palettePicture(64, 64, 257, 2, 11);
    for (const bool transparent : {false, true}) {
        SCOPED_TRACE(transparent);
        const Bitmap picture = transparent ? withTransparentCorner(many) : many;
        ColorQuantizer q;
        q.quantize(picture, Dither::none);
        EXPECT_GE(q.paletteSize(), 250);
        EXPECT_LE(q.paletteSize(), 256);
        EXPECT_EQ(q.transparentIndex(), transparent ? std::optional<int>(q.paletteSize() - 1) : std::nullopt);
        double total = 0;
        int counted = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const std::uint8_t* p = picture.pixel(x, y);
                if (p[3] == 0)
                    continue;
                const ColorQuantizer::Rgb c = colourAt(q, x, y);
                // Summed over the three channels, so the mean below 6 asked for at the end is
                // under 2 a channel.
                const int error = std::abs(c.r - p[0]) + std::abs(c.g - p[1]) + std::abs(c.b - p[2]);
                EXPECT_LE(error, 90) << x << "," << y;
                total += error;
                ++counted;
            }
        EXPECT_LT(total / counted, 6);
    }
}

TEST(ColorQuantizer, DitheringKeepsTheAverageColourOfASmoothGradient)
{
    const int w = 320, h = 180;
    const Bitmap picture = gradientPicture(w, h);
    struct Result {
        double meanError;   // per channel, per pixel
        double blockError;  // per channel, of 8 × 8 block averages
        int maxError;       // per channel
    };
    // Measures one dither mode in two ways: pixel by pixel, then by blocks, where errors in
    // opposite directions cancel as they do to the eye from a distance.
    const auto measure = [&](Dither dither) {
        ColorQuantizer q;
        q.quantize(picture, dither);
        EXPECT_EQ(q.paletteSize(), 256);
        Result r{0, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto want = gradientColour(w, h, x, y);
                const ColorQuantizer::Rgb got = colourAt(q, x, y);
                for (const int e : {got.r - want[0], got.g - want[1], got.b - want[2]}) {
                    r.meanError += std::abs(e);
                    r.maxError = std::max(r.maxError, std::abs(e));
                }
            }
        r.meanError /= 3.0 * w * h;
        int blocks = 0;
        // Only whole blocks count: 40 across and 22 down make 880, and the last 4 of the 180 rows
        // are skipped.
        for (int by = 0; by + 8 <= h; by += 8)
            for (int bx = 0; bx + 8 <= w; bx += 8, ++blocks) {
                // The sums keep their sign; taking absolute values here would hide the cancelling
                // that dithering relies on.
                double sum[3] = {0, 0, 0};
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        const auto want = gradientColour(w, h, x, y);
                        const ColorQuantizer::Rgb got = colourAt(q, x, y);
                        sum[0] += got.r - want[0];
                        sum[1] += got.g - want[1];
                        sum[2] += got.b - want[2];
                    }
                r.blockError += (std::abs(sum[0]) + std::abs(sum[1]) + std::abs(sum[2])) / (3 * 64);
            }
        r.blockError /= blocks;
        return r;
    };
    const Result plain = measure(Dither::none);
    const Result ordered = measure(Dither::ordered);
    const Result diffused = measure(Dither::floydSteinberg);

    // Nearest colours alone stay close to each pixel but band.
    EXPECT_LT(plain.meanError, 5);
    EXPECT_LE(plain.maxError, 16);
    // The plain result must really be off by area, or the ratios below would compare against
    // almost nothing.
    EXPECT_GT(plain.blockError, 1.5);
    // Dithering trades a little per-pixel error for much truer area averages.
    EXPECT_LT(ordered.meanError, 6);
    EXPECT_LE(ordered.maxError, 24);
    EXPECT_LT(ordered.blockError, 0.6 * plain.blockError);
    EXPECT_LT(diffused.meanError, 6);
    EXPECT_LE(diffused.maxError, 32);
    EXPECT_LT(diffused.blockError, 0.3 * plain.blockError);
}

TEST(ColorQuantizer, UndoesPremultiplicationAndDropsMostlyTransparentPixels)
{
    // Straight values are colour * 255 / alpha, rounded: 50 * 255 / 200 = 63.75 gives 64, and 60 *
    // 255 / 128, about 119.5, gives 120. Alpha 128 is the lowest value drawn.
    const Bitmap picture = pixels(5, 1, {
        {100, 50, 25, 200}, // straight (128, 64, 32), drawn
        {60, 30, 15, 128},  // straight (120, 60, 30), drawn: exactly half covered
        {10, 10, 10, 127},  // below half: transparent
        {0, 0, 0, 0},
        {1, 2, 3, 255},
    });
    ColorQuantizer q;
    q.quantize(picture, Dither::floydSteinberg);
    // Three drawn colours and one transparent entry; the pixel at alpha 127 adds no colour of its
    // own.
    ASSERT_EQ(q.paletteSize(), 4);
    ASSERT_EQ(q.transparentIndex(), std::optional<int>(3));
    EXPECT_EQ(colourAt(q, 0, 0), (ColorQuantizer::Rgb{128, 64, 32}));
    EXPECT_EQ(colourAt(q, 1, 0), (ColorQuantizer::Rgb{120, 60, 30}));
    EXPECT_EQ(q.indices()[2], 3);
    EXPECT_EQ(q.indices()[3], 3);
    EXPECT_EQ(colourAt(q, 4, 0), (ColorQuantizer::Rgb{1, 2, 3}));

    // A wholly transparent picture still gets a valid palette.
    q.quantize(pixels(2, 1, {{0, 0, 0, 0}, {5, 5, 5, 20}}), Dither::ordered);
    EXPECT_EQ(q.paletteSize(), 1);
    EXPECT_EQ(q.transparentIndex(), std::optional<int>(0));
    EXPECT_EQ(q.indices()[0], 0);
    EXPECT_EQ(q.indices()[1], 0);
}

TEST(ColorQuantizer, StartsAfreshForEveryPicture)
{
    // One quantiser, pictures of different sizes and colours in turn: nothing carries over.
    ColorQuantizer q;
    // The large gradient comes first so that a longer index list, many palette entries and
    // diffusion errors are there to leak into the tiny picture.
    q.quantize(gradientPicture(200, 100), Dither::floydSteinberg);
    q.quantize(pixels(3, 2, {{9, 9, 9, 255}, {0, 0, 0, 0}, {9, 9, 9, 255},
                             {200, 0, 0, 255}, {9, 9, 9, 255}, {0, 0, 0, 0}}), Dither::none);
    EXPECT_EQ(q.width(), 3);
    EXPECT_EQ(q.height(), 2);
    EXPECT_EQ(q.paletteSize(), 3);
    EXPECT_EQ(colourAt(q, 0, 0), (ColorQuantizer::Rgb{9, 9, 9}));
    EXPECT_EQ(colourAt(q, 0, 1), (ColorQuantizer::Rgb{200, 0, 0}));
    EXPECT_EQ(q.indices()[1], *q.transparentIndex());
    q.quantize(gradientPicture(50, 40), Dither::none);
    // The picture before had a transparent entry, which must be gone now.
    EXPECT_FALSE(q.transparentIndex().has_value());
    EXPECT_NEAR(colourAt(q, 0, 0).b, 192, 8);

    // A null bitmap is refused with an exception.
    EXPECT_THROW(q.quantize(Bitmap(), Dither::none), std::invalid_argument);
}
