/*
 * Builds small synthetic pictures, passes them through crops, moves, scales, clamps and
 * compositing, and checks the resulting extents and pixel bytes. Pixels are read back either
 * through a probe over a chosen area or as a bitmap drawn by a render context. Picture coordinates
 * have y pointing up while bitmap rows run from the top down, and probe positions are picture
 * coordinates, not offsets into the probed area. Colours go in as fractions from 0 to 1 and come
 * out as premultiplied bytes. The two resampling comparisons draw one picture by two routes and
 * bound the difference between them.
 */
#include "platform/image/Filter.h"
#include "platform/image/Image.h"
#include "platform/image/RenderContext.h"

#include "support/ImageProbe.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine::platform::image;
using kestrine::test::ImageProbe;
using kestrine::test::Rgba;

namespace {

const Color kWhite{1, 1, 1, 1};
const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};

// Calls f once for each pixel, with y = 0 as the top row, and packs the results as RGBA without
// padding between rows. Components are narrowed to bytes, not clamped, so f must stay within 0 to
// 255, and its colours must already be premultiplied.
Bitmap bitmapOf(int w, int h, const std::function<Rgba(int x, int y)>& f)
{
    // Widening before the multiplication keeps the byte count from being computed in int.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba c = f(x, y);
            std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
            p[0] = std::uint8_t(c.r);
            p[1] = std::uint8_t(c.g);
            p[2] = std::uint8_t(c.b);
            p[3] = std::uint8_t(c.a);
        }
    return Bitmap(w, h, std::move(px));
}

// A constant colour has no bounds, so the crop alone gives the square its size; x and y are its
// lower left corner.
Image square(double x, double y, double side, const Color& c = kWhite)
{
    return Image::constantColor(c).cropped(QRectF(x, y, side, side));
}

} // namespace

TEST(Image, EmptyAndInfiniteExtents)
{
    EXPECT_TRUE(Image().isEmpty());
    EXPECT_TRUE(Image().extent().isEmpty());
    const Image c = Image::constantColor(kRed);
    EXPECT_TRUE(Image::isInfinite(c.extent()));
    // A fully clear colour counts as empty although it is a constant, unlike the red one above,
    // which is infinite.
    EXPECT_TRUE(Image::constantColor(Color::clear()).isEmpty());
    // A crop of a picture without end has exactly the crop's extent.
    EXPECT_EQ(c.cropped(QRectF(2, 3, 5, 4)).extent(), QRectF(2, 3, 5, 4));
    // The first crop spans x 2 to 7 and y 3 to 7, the second starts at 10 on both axes, so nothing
    // is left.
    EXPECT_TRUE(c.cropped(QRectF(2, 3, 5, 4)).cropped(QRectF(10, 10, 2, 2)).isEmpty());
    EXPECT_EQ(c.clampedToExtent().extent(), c.extent());
    EXPECT_EQ(square(0, 0, 4).transformed(QTransform::fromScale(2, 0.5)).extent(), QRectF(0, 0, 8, 2));
}

TEST(Image, CropOfAnInfiniteImageShowsOnlyTheCrop)
{
    const ImageProbe p(Image::constantColor(kRed).cropped(QRectF(2, 3, 5, 4)), QRectF(0, 0, 10, 10));
    EXPECT_EQ(p.at(2, 3), (Rgba{255, 0, 0, 255}));
    // The crop is half-open: x runs from 2 up to but not including 7, y from 3 up to 7. Pixel (6,
    // 6) is therefore the last one inside, and the four checks below step one pixel out over the
    // left, right, top and bottom edges.
    EXPECT_EQ(p.at(6, 6), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(p.at(1, 3).a, 0);
    EXPECT_EQ(p.at(7, 3).a, 0);
    EXPECT_EQ(p.at(2, 7).a, 0);
    EXPECT_EQ(p.at(2, 2).a, 0);
}

TEST(Image, BitmapTopRowIsTheTopOfThePicture)
{
    const Bitmap b = bitmapOf(2, 2, [](int x, int y) { return y == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255}; });
    const ImageProbe p(Image::fromBitmap(b), QRectF(0, 0, 2, 2));
    // The red row was written first, as bitmap row 0, and must appear at y = 1, the upper of the
    // two picture rows.
    EXPECT_EQ(p.at(0, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(p.at(1, 0), (Rgba{0, 0, 255, 255}));
    // Reading the whole area back restores the top-down row order, so the bytes must equal the
    // input exactly.
    EXPECT_EQ(p.bitmap(), b);
}

TEST(Image, TransformPlacesEdgesOnFractionalPositions)
{
    // A white 10 × 10 square moved right by half a pixel: the two side columns are half covered.
    const ImageProbe moved(square(0, 0, 10).transformed(QTransform::fromTranslate(0.5, 0)), QRectF(-2, 0, 14, 10));
    EXPECT_EQ(moved.at(-1, 5).a, 0);
    EXPECT_NEAR(moved.at(0, 5).a, 128, 1);
    EXPECT_EQ(moved.at(1, 5), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(moved.at(9, 5), (Rgba{255, 255, 255, 255}));
    EXPECT_NEAR(moved.at(10, 5).a, 128, 1);
    EXPECT_NEAR(moved.at(10, 5).r, 128, 1); // premultiplied white
    EXPECT_EQ(moved.at(11, 5).a, 0);

    // Whole-pixel moves copy pixels exactly.
    const Bitmap b = bitmapOf(3, 1, [](int x, int) { return Rgba{x * 100, 7, 9, 255}; });
    const ImageProbe shifted(Image::fromBitmap(b).translated(4, -2), QRectF(4, -2, 3, 1));
    EXPECT_EQ(shifted.bitmap(), b);

    // A quarter-pixel move blends neighbours in proportion.
    const ImageProbe quarter(Image::fromBitmap(bitmapOf(2, 1, [](int x, int) {
                                                  return x == 0 ? Rgba{0, 0, 0, 255} : Rgba{200, 200, 200, 255};
                                              })).translated(0.25, 0),
                             QRectF(0, 0, 3, 1));
    // The centre of output pixel 1 is 1.5, which is 1.25 in the source. That lies three quarters
    // of the way from the black centre at 0.5 to the grey one at 1.5, giving 0.75 × 200 = 150.
    EXPECT_NEAR(quarter.at(1, 0).r, 150, 1);
}

TEST(Image, ScaleAndMirror)
{
    const Image two = Image::fromBitmap(bitmapOf(2, 1, [](int x, int) {
        return x == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
    }));
    // Enlarged four times: the outer pixels keep their colour, the middle blends.
    const ImageProbe big(two.transformed(QTransform::fromScale(4, 4)), QRectF(0, 0, 8, 4));
    EXPECT_EQ(big.at(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(big.at(7, 3), (Rgba{0, 0, 255, 255}));
    // Output pixel 3 has its centre at 3.5 / 4 = 0.875 in the source, so it is 0.625 red and 0.375
    // blue; pixel 4 is the reverse. The weights add up to one, which is why red and blue together
    // must make 255.
    EXPECT_GT(big.at(3, 0).r, big.at(4, 0).r);
    EXPECT_NEAR(big.at(3, 0).r + big.at(3, 0).b, 255, 1);
    // Mirrored left to right about x = 1.
    const ImageProbe mirror(two.transformed(QTransform::fromScale(-1, 1) * QTransform::fromTranslate(2, 0)),
                            QRectF(0, 0, 2, 1));
    EXPECT_EQ(mirror.at(0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(mirror.at(1, 0), (Rgba{255, 0, 0, 255}));
    // Nearest sampling keeps the pixels hard.
    const ImageProbe nearest(two.samplingNearest().transformed(QTransform::fromScale(4, 1)), QRectF(0, 0, 8, 1));
    // The centres of pixels 3 and 4 fall at 0.875 and 1.125 in the source, on either side of the
    // border between the two source pixels.
    EXPECT_EQ(nearest.at(3, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(nearest.at(4, 0), (Rgba{0, 0, 255, 255}));
}

TEST(Image, ShrinkingAFineCheckerboardGivesEvenGrey)
{
    const Image checker = Image::fromBitmap(bitmapOf(256, 256, [](int x, int y) {
        const int v = (x + y) % 2 ? 255 : 0;
        return Rgba{v, v, v, 255};
    }));
    struct Case { double scale; int tolerance; };
    // An even mix of 0 and 255 is 127.5. At 0.3 an output pixel spans 3.33 source pixels, not a
    // whole number, so light and dark squares don't balance exactly and the tolerance is wider.
    for (const Case c : {Case{0.25, 1}, Case{0.5, 1}, Case{0.3, 6}, Case{0.125, 1}}) {
        SCOPED_TRACE(c.scale);
        // Rounded down, 76.8 to 76 for a scale of 0.3, so the probed area never reaches past the
        // reduced picture.
        const int side = int(256 * c.scale);
        const ImageProbe p(checker.transformed(QTransform::fromScale(c.scale, c.scale)), QRectF(0, 0, side, side));
        int lo = 255, hi = 0;
        // The outermost ring is left out, since the filter can reach over the picture's edge
        // there. The three colour channels are equal, so green stands for all of them.
        for (int y = 1; y < side - 1; ++y)
            for (int x = 1; x < side - 1; ++x) {
                lo = std::min(lo, p.at(x, y).g);
                hi = std::max(hi, p.at(x, y).g);
            }
        EXPECT_NEAR(lo, 128, c.tolerance);
        EXPECT_NEAR(hi, 128, c.tolerance);
        EXPECT_EQ(p.at(0, 0).a, 255); // edges stay solid
    }
}

TEST(Image, ReductionsBelowHalfSizeFromMemoryMatchTheFullTent)
{
    // Below half size the resampler averages pixels in memory in boxes first; the same picture
    // behind a node that hides its memory is filtered by the full tent. Thin lines on a gradient,
    // as text on a screen, with a transparent hole, and both read the same within a few levels.
    const int w = 240, h = 150;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
            const bool ink = (y % 11) < 2 || (x % 13) == 0;
            const bool hole = x > 150 && x < 190 && y > 40 && y < 90;
            const int a = hole ? 0 : 255;
            // Colours are scaled by alpha to stay premultiplied, so the hole is zero in every
            // channel; ink ignores the hole and crosses it opaquely.
            p[0] = std::uint8_t(ink ? 20 : 255 * x / w * a / 255);
            p[1] = std::uint8_t(ink ? 40 : 255 * y / h * a / 255);
            // The remainder can be negative and then wraps in the byte: at x = 1, y = 149 it is
            // -20, stored as 236.
            p[2] = std::uint8_t(ink ? 60 : (128 + x - y) % 256 * a / 255);
            p[3] = std::uint8_t(ink ? 255 : a);
        }
    const Bitmap b(w, h, std::move(px));
    const Image direct = Image::fromBitmap(b);
    // Clamping extends the edge pixels outwards and the crop cuts them off again, so the picture
    // and its extent are unchanged while the resampler no longer sits directly on a bitmap.
    const Image hidden = direct.clampedToExtent().cropped(direct.extent());
    // The last case reduces only its width below half, and mirrors it: 240 × -0.35 is -84, so the
    // move by 90.5 places it from 6.5 to 90.5.
    for (const QTransform& t : {QTransform::fromScale(0.45, 0.45) * QTransform::fromTranslate(3.3, 1.6),
                                QTransform::fromScale(0.3, 0.4) * QTransform::fromTranslate(-0.4, 0.25),
                                QTransform::fromScale(0.2, 0.12) * QTransform::fromTranslate(0.5, 2),
                                QTransform::fromScale(-0.35, 0.6) * QTransform::fromTranslate(90.5, 0)}) {
        SCOPED_TRACE(::testing::Message() << t.m11() << " x " << t.m22());
        // The two extra pixels on each side bring the soft edges and the empty surroundings into
        // the comparison.
        const QRectF area = direct.transformed(t).extent().adjusted(-2, -2, 2, 2);
        const Bitmap a = RenderContext().createBitmap(direct.transformed(t), area);
        const Bitmap c = RenderContext().createBitmap(hidden.transformed(t), area);
        // The loop below indexes both bitmaps with one counter, so a differing size has to stop
        // the test here.
        ASSERT_EQ(a.width() * a.height(), c.width() * c.height());
        // The two filters differ in shape a little (a box then two neighbours, against one wide
        // tent), which shows on the one-pixel lines; the levels of each channel stay the same.
        int worst = 0;
        double total = 0;
        double level[2][4] = {};
        const int n = a.width() * a.height() * 4;
        for (int i = 0; i < n; ++i) {
            const int d = std::abs(int(a.data()[i]) - int(c.data()[i]));
            worst = std::max(worst, d);
            total += d;
            // Bytes are interleaved by channel, so i % 4 is the channel and each sum covers n / 4
            // pixels. Comparing these means catches an overall shift in brightness or alpha that
            // the looser per-byte limits would let through.
            level[0][i % 4] += a.data()[i];
            level[1][i % 4] += c.data()[i];
        }
        EXPECT_LE(total / n, 6.0);
        EXPECT_LE(worst, 96);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(level[0][ch] / (n / 4), level[1][ch] / (n / 4), 1.0) << "channel " << ch;
    }
}

TEST(Image, ClampRepeatsEdgePixels)
{
    const Image two = Image::fromBitmap(bitmapOf(2, 2, [](int x, int y) { return Rgba{x * 200, y * 200, 0, 255}; }));
    const ImageProbe p(two.clampedToExtent(), QRectF(-3, -3, 8, 8));
    EXPECT_EQ(p.at(-3, -3), p.at(0, 0));
    EXPECT_EQ(p.at(4, 4), p.at(1, 1));
    EXPECT_EQ(p.at(-2, 4), p.at(0, 1));
    // The comparisons above would also hold if every pixel were blank; this one pins a real value,
    // the right column's red.
    EXPECT_EQ(p.at(4, 0).r, 200);
}

TEST(Image, SourceOverUnitesExtentsAndCoversTheBackground)
{
    const Image top = square(0, 0, 2, Color{1, 0, 0, 0.5});
    const Image bottom = square(1, 0, 2, kBlue);
    const Image over = top.composited(bottom);
    EXPECT_EQ(over.extent(), QRectF(0, 0, 3, 2));
    const ImageProbe p(over, QRectF(0, 0, 3, 2));
    EXPECT_EQ(p.at(0, 0), (Rgba{128, 0, 0, 128}));
    // Half-transparent red adds 128 and lets half of the blue beneath through, 0.5 × 255, again
    // 128; the opaque bottom makes the alpha full.
    EXPECT_EQ(p.at(1, 0), (Rgba{128, 0, 128, 255}));
    EXPECT_EQ(p.at(2, 0), (Rgba{0, 0, 255, 255}));
}

TEST(Image, PixelsInMemoryResampleLikeAnyOtherPicture)
{
    // Bitmaps and BGRA buffers are read by the resampler straight from memory; the same picture
    // behind a node that hides its memory must come out the same.
    std::vector<std::uint8_t> px(37 * 23 * 4);
    // A row is 37 × 4 = 148 bytes, so i / 148 is the row number and shifts the pattern by 31 from
    // one row to the next. Alpha is then set to 255, which makes any colour byte valid as
    // premultiplied.
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = std::uint8_t((i * 97 + i / 148 * 31) % 256);
    for (std::size_t i = 3; i < px.size(); i += 4)
        px[i] = 255;
    const Bitmap b(37, 23, std::move(px));
    const Image direct = Image::fromBitmap(b);
    const Image hidden = direct.clampedToExtent().cropped(direct.extent());
    // No axis is reduced below half, so the box averaging stays out of it and the two routes may
    // differ by rounding only. The mirrored case maps x to 37.5 - x, which puts every sample
    // midway between two source pixels.
    for (const QTransform& t : {QTransform::fromScale(0.7, 0.8) * QTransform::fromTranslate(3.3, 1.6),
                                QTransform::fromScale(1.3, 2.1) * QTransform::fromTranslate(-0.4, 0.25),
                                QTransform::fromScale(-1, 1) * QTransform::fromTranslate(37.5, 0)}) {
        const QRectF area(-4, -4, 60, 60);
        const Bitmap a = RenderContext().createBitmap(direct.transformed(t), area);
        const Bitmap c = RenderContext().createBitmap(hidden.transformed(t), area);
        int worst = 0;
        for (int i = 0; i < a.width() * a.height() * 4; ++i)
            worst = std::max(worst, std::abs(int(a.data()[i]) - int(c.data()[i])));
        EXPECT_LE(worst, 1);
    }
}
