#include "platform/image/Filter.h"
#include "platform/image/RenderContext.h"

#include "support/ImageProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace kestrine::platform::image;
using kestrine::test::ImageProbe;
using kestrine::test::Rgba;

namespace {
const Color kWhite{1, 1, 1, 1};
const Color kBlack{0, 0, 0, 1};

Image whiteRect(const QRectF& r) { return Image::constantColor(kWhite).cropped(r); }

long alphaSum(const ImageProbe& p, const QRect& r)
{
    long s = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            s += p.at(x, y).a;
    return s;
}
} // namespace

TEST(Filter, LinearGradientCornersAndMiddle)
{
    // From the top-left corner to the bottom-right one, as a backdrop is drawn.
    const Image g = Filter::linearGradient(QPointF(0, 100), Color{0.16, 0.2, 0.38, 1}, QPointF(200, 0),
                                           Color{0.45, 0.3, 0.45, 1})
                        .cropped(QRectF(0, 0, 200, 100));
    EXPECT_EQ(g.extent(), QRectF(0, 0, 200, 100));
    const ImageProbe p(g, QRectF(0, 0, 200, 100));
    auto near = [](Rgba got, double r, double gg, double b) {
        EXPECT_NEAR(got.r, r * 255, 2);
        EXPECT_NEAR(got.g, gg * 255, 2);
        EXPECT_NEAR(got.b, b * 255, 2);
        EXPECT_EQ(got.a, 255);
    };
    near(p.at(0, 99), 0.16, 0.2, 0.38);
    near(p.at(199, 0), 0.45, 0.3, 0.45);
    near(p.at(100, 50), (0.16 + 0.45) / 2, 0.25, (0.38 + 0.45) / 2);
    // Bottom-left pixel: its centre projects to 0.201 of the way from p0 to p1.
    near(p.at(0, 0), 0.16 + 0.29 * 0.201, 0.2 + 0.1 * 0.201, 0.38 + 0.07 * 0.201);
    near(p.at(199, 99), 0.16 + 0.29 * 0.799, 0.2 + 0.1 * 0.799, 0.38 + 0.07 * 0.799);
    p.save("linear-gradient");
}

TEST(Filter, RadialGradientMakesASoftDisk)
{
    // A disk of radius 10 with a 1.5 px soft edge, centred on a pixel centre.
    const Image disk = Filter::radialGradient(QPointF(20.5, 20.5), 9.25, 10.75, kWhite, Color{1, 1, 1, 0});
    const ImageProbe p(disk, QRectF(0, 0, 41, 41));
    EXPECT_EQ(p.at(20, 20), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(p.at(29, 20).a, 255);       // 9 px away
    EXPECT_NEAR(p.at(26, 28).a, 128, 1);  // (6, 8): 10 px away, half way down the ramp
    EXPECT_NEAR(p.at(26, 28).r, 128, 1);  // premultiplied
    EXPECT_EQ(p.at(31, 20).a, 0);         // 11 px away
    EXPECT_EQ(p.at(0, 0).a, 0);
    // Its area is that of the disk.
    EXPECT_NEAR(alphaSum(p, QRect(0, 0, 41, 41)) / 255.0, std::numbers::pi * 100, 3);
}

TEST(Filter, RoundedRectangleCornersAndEdges)
{
    const Image r = Filter::roundedRectangle(QRectF(0, 0, 40, 20), 8, kWhite);
    EXPECT_EQ(r.extent(), QRectF(0, 0, 40, 20));
    const ImageProbe p(r, QRectF(-1, -1, 42, 22));
    EXPECT_EQ(p.at(0, 0).a, 0);      // outside the arc
    EXPECT_EQ(p.at(20, 0).a, 255);   // straight edge
    EXPECT_EQ(p.at(0, 10).a, 255);
    EXPECT_EQ(p.at(-1, 10).a, 0);
    EXPECT_EQ(p.at(39, 19).a, 0);
    // Pixel (2, 2): its centre is 7.78 px from the arc's centre (8, 8), 0.22 inside the arc.
    EXPECT_NEAR(p.at(2, 2).a, 0.72 * 255, 2);
    EXPECT_NEAR(p.at(37, 17).a, 0.72 * 255, 2);
    // The radius is at most half the shorter side: a pill.
    const ImageProbe pill(Filter::roundedRectangle(QRectF(0, 0, 40, 20), 50, kWhite), QRectF(0, 0, 40, 20));
    EXPECT_EQ(pill.at(10, 10).a, 255);
    EXPECT_EQ(pill.at(1, 1).a, 0);
    // An edge on a half pixel covers that pixel half.
    const ImageProbe half(Filter::roundedRectangle(QRectF(0.5, 0, 10, 10), 0, kWhite), QRectF(0, 0, 12, 10));
    EXPECT_NEAR(half.at(0, 5).a, 128, 1);
    EXPECT_NEAR(half.at(10, 5).a, 128, 1);
}

TEST(Filter, GaussianBlurKeepsEnergyAndFadesAtEdges)
{
    // Energy: a white square spreads out but its total stays the same.
    const Image dot = whiteRect(QRectF(30, 30, 4, 4));
    const Image blurred = Filter::gaussianBlur(dot, 3);
    EXPECT_TRUE(blurred.extent().contains(QRectF(21, 21, 22, 22)));
    const ImageProbe p(blurred, QRectF(0, 0, 64, 64));
    EXPECT_NEAR(double(alphaSum(p, QRect(0, 0, 64, 64))), 16.0 * 255, 16.0 * 255 * 0.02);
    EXPECT_EQ(p.at(31, 31), p.at(32, 32)); // symmetric
    EXPECT_EQ(p.at(31, 32), p.at(32, 31));

    // Spread: a one-pixel line blurred with sigma 4 has a profile of variance 16.
    const ImageProbe line(Filter::gaussianBlur(whiteRect(QRectF(50, 0, 1, 100)), 4), QRectF(0, 0, 101, 100));
    double sum = 0, var = 0;
    for (int x = 30; x <= 70; ++x) {
        const double a = line.at(x, 50).a;
        sum += a;
        var += a * (x - 50) * (x - 50);
    }
    EXPECT_NEAR(var / sum, 16.0, 1.0);
    EXPECT_NEAR(line.at(50, 50).a, 255 / (std::sqrt(2 * std::numbers::pi) * 4), 1.5);

    // Wide blurs work on a coarser grid; the spread must still be sigma², wherever the line lies.
    for (const double x : {300.0, 301.0, 303.0}) {
        SCOPED_TRACE(x);
        const Image wideLine = whiteRect(QRectF(x, 0, 4, 600));
        const ImageProbe wide(Filter::gaussianBlur(wideLine, 20), QRectF(0, 0, 600, 600));
        double s = 0, m = 0, v = 0;
        for (int i = 150; i <= 450; ++i) {
            const double a = wide.at(i, 300).a;
            s += a;
            m += a * (i + 0.5);
        }
        m /= s;
        for (int i = 150; i <= 450; ++i)
            v += wide.at(i, 300).a * (i + 0.5 - m) * (i + 0.5 - m);
        EXPECT_NEAR(m, x + 2, 0.3);                  // centred on the line
        EXPECT_NEAR(v / s, 400.0 + (16 - 1) / 12.0, 400 * 0.04);
        EXPECT_NEAR(s, 4 * 255, 4 * 255 * 0.02);     // energy kept
    }

    // Edge: transparent outside the extent, so the edge of a blurred area is half strength…
    const Image area = whiteRect(QRectF(0, 0, 100, 100));
    const ImageProbe soft(Filter::gaussianBlur(area, 5), QRectF(-20, 0, 140, 100));
    EXPECT_EQ(soft.at(50, 50).a, 255);
    EXPECT_NEAR(soft.at(0, 50).a, 0.54 * 255, 6); // Φ(0.5 / 5) ≈ 0.54
    EXPECT_EQ(soft.at(-20, 50).a, 0);
    // …unless the picture is clamped to its extent first.
    const ImageProbe hard(Filter::gaussianBlur(area.clampedToExtent(), 5).cropped(QRectF(0, 0, 100, 100)),
                          QRectF(0, 0, 100, 100));
    EXPECT_EQ(hard.at(0, 0).a, 255);
    EXPECT_EQ(hard.at(0, 0).r, 255);
}

TEST(Filter, LargeBlurStaysSmooth)
{
    const Image card = Filter::roundedRectangle(QRectF(100, 100, 400, 250), 20, Color{0, 0, 0, 1});
    const ImageProbe p(Filter::gaussianBlur(card, 28), QRectF(0, 0, 600, 450));
    p.save("blurred-card");
    // Monotone falloff across the edge, half strength on it, full well inside.
    int last = 256;
    for (int x = 300; x >= 0; x -= 10) {
        const int a = p.at(x, 225).a;
        EXPECT_LE(a, last);
        last = a;
    }
    EXPECT_NEAR(p.at(100, 225).a, 128, 4);
    EXPECT_EQ(p.at(300, 225).a, 255);
    EXPECT_LE(p.at(10, 225).a, 1);
}

TEST(Filter, CompositingOperators)
{
    const Image red = Image::constantColor(Color{1, 0, 0, 1}).cropped(QRectF(0, 0, 4, 4));
    const Image blue = Image::constantColor(Color{0, 0, 1, 1}).cropped(QRectF(2, 0, 4, 4));

    const ImageProbe out(Filter::sourceOut(red, blue), QRectF(0, 0, 6, 4));
    EXPECT_EQ(out.at(1, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(out.at(2, 1).a, 0);
    EXPECT_EQ(out.at(5, 1).a, 0);

    // The mask's alpha picks the input, elsewhere the background shows.
    const Image mask = Image::constantColor(Color{1, 1, 1, 0.25}).cropped(QRectF(0, 0, 3, 4));
    const ImageProbe blend(Filter::blendWithAlphaMask(red, blue, mask), QRectF(0, 0, 6, 4));
    EXPECT_EQ(blend.at(1, 1), (Rgba{64, 0, 0, 64}));
    EXPECT_EQ(blend.at(2, 1), (Rgba{64, 0, 191, 255}));
    EXPECT_EQ(blend.at(4, 1), (Rgba{0, 0, 255, 255}));
    const ImageProbe masked(Filter::blendWithAlphaMask(red, Image(), mask.clampedToExtent()), QRectF(0, 0, 6, 4));
    EXPECT_EQ(masked.at(3, 1), (Rgba{64, 0, 0, 64}));
    EXPECT_EQ(masked.at(4, 1).a, 0);

    // A cropped rounded-rectangle mask: inside the crop the rectangle's solid middle picks the
    // input, beside the crop (though still inside the rectangle) the background shows,
    // whatever tile size the render uses.
    const Image wideRed = Image::constantColor(Color{1, 0, 0, 1}).cropped(QRectF(0, 0, 400, 400));
    const Image wideBlue = Image::constantColor(Color{0, 0, 1, 1}).cropped(QRectF(0, 0, 400, 400));
    const Image halfMask =
        Filter::roundedRectangle(QRectF(0, 0, 400, 400), 20, kWhite).cropped(QRectF(0, 0, 200, 400));
    for (const int tile : {16, 64, 256, 512}) {
        SCOPED_TRACE(tile);
        const ImageProbe half(Filter::blendWithAlphaMask(wideRed, wideBlue, halfMask), QRectF(0, 0, 400, 400),
                              RenderContext(RenderContext::Options{1, tile}));
        EXPECT_EQ(half.at(199, 200), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(half.at(200, 200), (Rgba{0, 0, 255, 255}));
        EXPECT_EQ(half.at(300, 200), (Rgba{0, 0, 255, 255}));
        EXPECT_EQ(half.at(0, 0), (Rgba{0, 0, 255, 255})); // the rounded corner
    }

    const ImageProbe dissolve(Filter::dissolve(red, blue, 0.25), QRectF(0, 0, 6, 4));
    EXPECT_EQ(dissolve.at(0, 0), (Rgba{191, 0, 0, 191}));
    EXPECT_EQ(dissolve.at(3, 0), (Rgba{191, 0, 64, 255}));
    EXPECT_EQ(dissolve.at(5, 0), (Rgba{0, 0, 64, 64}));
}

TEST(Filter, ColourFilters)
{
    const Image grey = Image::constantColor(Color{0.5, 0.5, 0.5, 1}).cropped(QRectF(0, 0, 2, 2));
    // Alpha scaled through the matrix: the colour stays, premultiplied values follow.
    const ImageProbe faded(Filter::colorMatrix(grey, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0.5}),
                           QRectF(0, 0, 2, 2));
    EXPECT_EQ(faded.at(0, 0), (Rgba{64, 64, 64, 128}));
    const ImageProbe swapped(Filter::colorMatrix(Image::constantColor(Color{1, 0.2, 0, 1}), {0, 0, 1, 0},
                                                 {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0.1, 0}),
                             QRectF(0, 0, 1, 1));
    EXPECT_EQ(swapped.at(0, 0), (Rgba{0, 51, 255, 255}));

    // −1 stop halves the light: sRGB 0.5 is 0.214 linear, 0.107 is sRGB 0.361.
    const ImageProbe darker(Filter::exposureAdjust(grey, -1), QRectF(0, 0, 2, 2));
    EXPECT_NEAR(darker.at(0, 0).r, 0.361 * 255, 1);
    EXPECT_EQ(darker.at(0, 0).a, 255);
    const ImageProbe under(Filter::exposureAdjust(Image::constantColor(Color{1, 1, 1, 0.5}), -1.2), QRectF(0, 0, 1, 1));
    EXPECT_EQ(under.at(0, 0).a, 128);
    EXPECT_NEAR(under.at(0, 0).r, 0.5 * 0.7 * 255, 3); // 2^-1.2 = 0.435 linear ≈ 0.69 sRGB

    // A third of a turn takes red towards green; grey has no hue to turn.
    const ImageProbe turned(Filter::hueAdjust(Image::constantColor(Color{1, 0, 0, 1}), 2 * std::numbers::pi / 3),
                            QRectF(0, 0, 1, 1));
    const Rgba t = turned.at(0, 0);
    EXPECT_GT(t.g, t.r);
    EXPECT_GT(t.g, t.b);
    const ImageProbe still(Filter::hueAdjust(grey, 1.0), QRectF(0, 0, 1, 1));
    EXPECT_NEAR(still.at(0, 0).r, 128, 1);
    EXPECT_NEAR(still.at(0, 0).b, 128, 1);
}

TEST(Filter, LanczosScaleKeepsEdgesSolid)
{
    std::vector<std::uint8_t> px(100 * 50 * 4);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            std::uint8_t* p = px.data() + (y * 100 + x) * 4;
            p[0] = std::uint8_t(x * 2);
            p[1] = std::uint8_t(y * 5);
            p[2] = 100;
            p[3] = 255;
        }
    const Image source = Image::fromBitmap(Bitmap(100, 50, std::move(px)));
    const Image half = Filter::lanczosScale(source, 0.5);
    EXPECT_EQ(half.extent(), QRectF(0, 0, 50, 25));
    // Wider than high with an aspect ratio; the extent rounds out to whole pixels.
    EXPECT_EQ(Filter::lanczosScale(source, 1.0 / 3, 2).extent(), QRectF(0, 0, 67, 17));
    const ImageProbe p(half, QRectF(0, 0, 50, 25));
    for (int x : {0, 25, 49}) {
        EXPECT_EQ(p.at(x, 0).a, 255);
        EXPECT_EQ(p.at(x, 24).a, 255);
    }
    // A smooth ramp stays the ramp: pixel x of the half covers source pixels 2x and 2x + 1.
    EXPECT_NEAR(p.at(20, 12).r, (80 + 82) / 2, 1);
    EXPECT_NEAR(p.at(20, 12).b, 100, 1);
}

TEST(Filter, PixelateByLanczosAndNearest)
{
    // Shrink by 1/n, sample nearest, enlarge by n: blocks of n × n pixels of one colour.
    std::vector<std::uint8_t> px(60 * 60 * 4);
    for (int i = 0; i < 60 * 60; ++i) {
        px[i * 4] = std::uint8_t((i * 37) % 256);
        px[i * 4 + 1] = std::uint8_t((i * 11) % 256);
        px[i * 4 + 2] = 0;
        px[i * 4 + 3] = 255;
    }
    const double n = 10;
    const Image noise = Image::fromBitmap(Bitmap(60, 60, std::move(px)));
    const Image blocks = Filter::lanczosScale(noise, 1 / n)
                             .samplingNearest()
                             .transformed(QTransform::fromScale(n, n))
                             .clampedToExtent()
                             .cropped(QRectF(0, 0, 60, 60));
    const ImageProbe p(blocks, QRectF(0, 0, 60, 60));
    EXPECT_EQ(p.at(0, 0), p.at(9, 9));
    EXPECT_EQ(p.at(10, 0), p.at(19, 9));
    EXPECT_NE(p.at(9, 0), p.at(10, 0));
    EXPECT_EQ(p.at(55, 55).a, 255);
}
