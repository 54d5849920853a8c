#include "core/look/SystemCursorBook.h"
#include "core/render/CursorDraw.h"
#include "core/render/FrameRenderer.h"
#include "platform/image/Filter.h"
#include "support/ImageProbe.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrine {
namespace {

using platform::image::Bitmap;
using platform::image::Color;
using platform::image::Image;
using test::ImageProbe;
using test::Rgba;

Bitmap solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
    return Bitmap(w, h, std::move(pixels));
}

// A pointer of one picture; `height` is the pointer's height at scale 1 (style size 1, one
// pixel per point).
CursorDraw pointer(const Bitmap& picture, QPointF hotSpot, double height, std::vector<double> clickAges = {},
                   CursorStyle::ClickEffect effect = CursorStyle::ClickEffect::ring)
{
    CursorDraw draw;
    const CursorShape shape{0, QSizeF(picture.width(), picture.height()), hotSpot};
    draw.sprites = CursorSprites({shape}, {{0, picture}});
    draw.style = CursorStyle::plain;
    draw.style.size = height / picture.height();
    draw.style.click = effect;
    draw.frame.point = QPointF(0.5, 0.5);
    draw.frame.clickAges = std::move(clickAges);
    draw.pixelsPerPoint = 1;
    return draw;
}

const QPointF kCentre(200.5, 200.5);
const QRectF kFrame(0, 0, 400, 400);

Image greyFrame()
{
    return Image::constantColor(Color{0.5, 0.5, 0.5, 1}).cropped(kFrame);
}

// Source-over of straight colour c at alpha a over an opaque premultiplied grey g (0…1).
double over(double c, double a, double g)
{
    return c * a + g * (1 - a);
}

void expectGrey(const ImageProbe& probe, double distance, double expected, const char* what)
{
    const Rgba p = probe.at(int(kCentre.x() - 0.5 + distance), int(kCentre.y() - 0.5));
    EXPECT_NEAR(p.r, expected * 255, 1.5) << what << " at " << distance;
    EXPECT_NEAR(p.g, expected * 255, 1.5) << what << " at " << distance;
    EXPECT_EQ(p.a, 255) << what << " at " << distance;
}

TEST(CursorDrawing, DiskHasASoftEdgeOneAndAHalfPixelsWideCentredOnItsRadius)
{
    const Image disk = FrameRenderer::disk(QPointF(50.5, 50.5), 10, Color{1, 1, 1, 1});
    EXPECT_EQ(disk.extent(), QRectF(38.5, 38.5, 24, 24));
    const ImageProbe probe(disk, QRectF(0, 0, 100, 100));
    EXPECT_EQ(probe.at(50 + 9, 50).a, 255);  // 9.0 from the centre: inside the ramp's start
    EXPECT_NEAR(probe.at(50 + 10, 50).a, 128, 3); // on the radius: half way
    EXPECT_EQ(probe.at(50 + 11, 50).a, 0);
    EXPECT_EQ(probe.at(50, 50 - 5).a, 255);
    // A radius under the ramp's half width still starts the ramp at the centre.
    EXPECT_EQ(FrameRenderer::disk(QPointF(0, 0), 0.5, Color{1, 1, 1, 1}).extent(), QRectF(-2.5, -2.5, 5, 5));
}

TEST(CursorDrawing, PicksTheSmallestLevelAtLeastAsTallAndPutsTheHotSpotOnThePoint)
{
    // 45 × 32 pixels: the 16-high level is 22 wide, so the drawn width tells the level apart.
    const Bitmap picture = solid(45, 32, 255, 0, 0, 255);
    const QPointF hot(9, 8);
    struct Case {
        double height;
        double width; // of the drawing, which tells the level used
    };
    const Case cases[] = {
        {20, 45 * 0.625}, // the 32 level scaled by 0.625
        {10, 22 * 0.625}, // the 16 level scaled by 0.625
        {16, 22},         // the 16 level as it is
        {40, 45 * 1.25},  // no level that tall: the full one scaled by 1.25
    };
    const QPointF p(100, 200);
    for (const Case& c : cases) {
        const Image drawn = FrameRenderer::drawCursor(pointer(picture, hot, c.height), p, 1, Image::empty());
        const double k = c.height / 32;
        const QRectF expected(p.x() - hot.x() * k, p.y() - (32 - hot.y()) * k, c.width, c.height);
        const QRectF e = drawn.extent();
        EXPECT_NEAR(e.x(), expected.x(), 1e-9) << c.height;
        EXPECT_NEAR(e.y(), expected.y(), 1e-9) << c.height;
        EXPECT_NEAR(e.width(), expected.width(), 1e-9) << c.height;
        EXPECT_NEAR(e.height(), expected.height(), 1e-9) << c.height;
    }
}

TEST(CursorDrawing, HeightFollowsScalePixelsPerPointStyleAndPress)
{
    CursorDraw draw = pointer(solid(20, 40, 0, 0, 0, 255), QPointF(0, 0), 40);
    draw.style.size = 1.5;
    draw.pixelsPerPoint = 2;
    draw.frame.press = 0.85;
    // H = 0.5 × 2 × 1.5 × 40 = 60, D = 51; the hot spot (top left) stays on the point.
    const QRectF e = FrameRenderer::drawCursor(draw, QPointF(10, 100), 0.5, Image::empty()).extent();
    EXPECT_NEAR(e.height(), 51, 1e-9);
    EXPECT_NEAR(e.left(), 10, 1e-9);
    EXPECT_NEAR(e.bottom(), 100, 1e-9);
}

TEST(CursorDrawing, DrawsNothingWhenFadedOutTooSmallOrWithoutASprite)
{
    const Image base = greyFrame();
    const Bitmap picture = solid(20, 40, 0, 0, 0, 255);
    struct Case {
        const char* what;
        CursorDraw draw;
    };
    std::vector<Case> cases;
    {
        CursorDraw d = pointer(picture, {0, 0}, 40, {0.1});
        d.frame.alpha = 0.01;
        cases.push_back({"alpha 0.01", d});
    }
    {
        // Under 2 px drawn: not even the click effects, which would be 10 px wide.
        CursorDraw d = pointer(picture, {0, 0}, 1.99, {0.0});
        cases.push_back({"drawn 1.99 high", d});
        d = pointer(picture, {0, 0}, 40, {0.0});
        d.frame.press = 0.04;
        cases.push_back({"squeezed to 1.6 high", d});
    }
    {
        CursorDraw d = pointer(picture, {0, 0}, 40);
        d.sprites = CursorSprites({CursorShape{0, QSizeF(20, 40), {0, 0}}, CursorShape{1, QSizeF(20, 40), {0, 0}}},
                                  {{1, picture}});
        d.frame.shape = 2;
        cases.push_back({"fallback shape without a picture", d});
        d.sprites = CursorSprites();
        cases.push_back({"no sprites", d});
    }
    {
        CursorDraw d = pointer(picture, {0, 0}, 40);
        d.style.size = std::nan("");
        cases.push_back({"size not a number", d});
    }
    for (const Case& c : cases)
        EXPECT_EQ(FrameRenderer::drawCursor(c.draw, kCentre, 1, base).node(), base.node()) << c.what;
}

TEST(CursorDrawing, RingGeometryAndOpacityFollowTheClickAge)
{
    // A transparent pointer 100 px high: R = 55, stroke k = 6.05, so the rings show alone.
    const Bitmap clear = solid(50, 100, 0, 0, 0, 0);
    const double g = 0.5;
    {
        // Age 0: white ring radii 13.2 … 19.25 at 0.95; dark ring 9.57 … 22.88 at 0.266.
        const Image drawn = FrameRenderer::drawCursor(pointer(clear, {25, 50}, 100, {0.0}), kCentre, 1, greyFrame());
        const ImageProbe probe(drawn, kFrame);
        const double dark = over(0, 0.266, g);
        expectGrey(probe, 5, g, "inside both rings");
        expectGrey(probe, 11, dark, "dark ring inside");
        expectGrey(probe, 16, over(1, 0.95, dark), "white ring");
        expectGrey(probe, -16, over(1, 0.95, dark), "white ring, left");
        expectGrey(probe, 21.5, dark, "dark ring outside");
        expectGrey(probe, 30, g, "outside");
    }
    {
        // Age 0.225 s: fade 0.5, grow 0.875; r = 1.18125 R = 64.97, white at 0.475, dark at 0.133.
        const Image drawn = FrameRenderer::drawCursor(pointer(clear, {25, 50}, 100, {0.225}), kCentre, 1, greyFrame());
        const ImageProbe probe(drawn, kFrame);
        const double dark = over(0, 0.28 * 0.475, g);
        expectGrey(probe, 50, g, "inside");
        expectGrey(probe, 57, dark, "dark ring inside");
        expectGrey(probe, 62, over(1, 0.475, dark), "white ring");
        expectGrey(probe, 67.5, dark, "dark ring outside");
        expectGrey(probe, 75, g, "outside");
    }
    {
        // At 0.45 s the ring has faded away.
        const Image drawn = FrameRenderer::drawCursor(pointer(clear, {25, 50}, 100, {0.45}), kCentre, 1, greyFrame());
        const ImageProbe probe(drawn, kFrame);
        for (double d : {0.0, 20.0, 60.0, 70.0})
            expectGrey(probe, d, g, "faded");
    }
}

TEST(CursorDrawing, PulseIsAFilledVioletDiskThatGrowsAndFades)
{
    const Bitmap clear = solid(50, 100, 0, 0, 0, 0);
    const auto draw = [&](double age) {
        return ImageProbe(FrameRenderer::drawCursor(pointer(clear, {25, 50}, 100, {age}, CursorStyle::ClickEffect::pulse),
                                                    kCentre, 1, greyFrame()),
                          kFrame);
    };
    const auto expectPulse = [](const ImageProbe& probe, double distance, double alpha) {
        const Rgba p = probe.at(int(kCentre.x() - 0.5 + distance), int(kCentre.y() - 0.5));
        EXPECT_NEAR(p.r, over(0.55, alpha, 0.5) * 255, 1.5) << distance;
        EXPECT_NEAR(p.g, over(0.42, alpha, 0.5) * 255, 1.5) << distance;
        EXPECT_NEAR(p.b, over(1.0, alpha, 0.5) * 255, 1.5) << distance;
    };
    // Age 0: radius 0.3 R = 16.5 at 0.38.
    const ImageProbe young = draw(0);
    expectPulse(young, 0, 0.38);
    expectPulse(young, 15, 0.38);
    expectPulse(young, 18, 0);
    // Age 0.225 s: radius 1.0 R = 55 at 0.19.
    const ImageProbe older = draw(0.225);
    expectPulse(older, 53, 0.19);
    expectPulse(older, 57, 0);
}

TEST(CursorDrawing, EffectRadiusAndStrokeHaveFloorsForSmallPointers)
{
    // The extent of rings over nothing is the dark ring's square: r + 0.6 k + 2 around the point.
    struct Case {
        double height;
        double halfSide;
    };
    const Case cases[] = {
        {40, 0.35 * 22 + 0.6 * 2.42 + 2}, // R = 22, k = 2.42
        {5, 0.35 * 10 + 0.6 * 1.5 + 2},   // R = 10, k = 1.5 however small the pointer
    };
    for (const Case& c : cases) {
        CursorDraw d = pointer(solid(10, 10, 0, 0, 0, 0), {5, 5}, c.height, {0.0});
        d.frame.press = 2.01 / c.height; // a 2 px pointer inside the rings
        const QRectF e = FrameRenderer::drawCursor(d, QPointF(0, 0), 1, Image::empty()).extent();
        EXPECT_NEAR(e.left(), -c.halfSide, 1e-9) << c.height;
        EXPECT_NEAR(e.width(), 2 * c.halfSide, 1e-9) << c.height;
    }
}

TEST(CursorDrawing, IdleFadeDimsThePointerButNotTheEffectsBeneathIt)
{
    // An opaque red pointer 40 px high, its hot spot at the top left: it lies right of and
    // below the point, the ring all around.
    const Bitmap red = solid(20, 40, 255, 0, 0, 255);
    const auto probeWith = [&](double alpha) {
        CursorDraw d = pointer(red, {0, 0}, 40, {0.0});
        d.frame.alpha = alpha;
        return ImageProbe(FrameRenderer::drawCursor(d, kCentre, 1, greyFrame()), kFrame);
    };
    const ImageProbe full = probeWith(1);
    const ImageProbe faint = probeWith(0.02);
    // Inside the pointer, over the ring: the pointer covers the ring.
    const Rgba inside = full.at(206, 195);
    EXPECT_EQ(inside, (Rgba{255, 0, 0, 255}));
    // At 2 % the pointer barely tints what lies beneath.
    const Rgba tinted = faint.at(212, 170);
    EXPECT_NEAR(tinted.r, over(1, 0.02, 0.5) * 255, 2);
    EXPECT_NEAR(tinted.g, over(0, 0.02, 0.5) * 255, 2);
    // Left of the point, where only the ring lies, full and faint pointers draw the same ring.
    for (int x = 186; x < 200; ++x)
        EXPECT_EQ(full.at(x, 200), faint.at(x, 200)) << x;
}

TEST(CursorDrawing, ArrowWithRingAndPulseOverAPicture)
{
    // A picture to look at: the built-in arrow at size 1.5 and scale 2 over a gradient, with a
    // ring one tenth of a second old and, to its right, a pulse.
    const auto arrow = SystemCursorBook::arrow();
    ASSERT_TRUE(arrow);
    CursorDraw draw;
    draw.sprites = CursorSprites({arrow->first}, {{0, arrow->second}});
    draw.style = CursorStyle();
    draw.pixelsPerPoint = 1;
    draw.frame.clickAges = {0.1};
    const Image frame = Image::fromBitmap(test::gradientPicture(480, 270));
    Image drawn = FrameRenderer::drawCursor(draw, QPointF(160, 150), 2, frame);
    draw.style.click = CursorStyle::ClickEffect::pulse;
    drawn = FrameRenderer::drawCursor(draw, QPointF(330, 150), 2, drawn);
    const ImageProbe probe(drawn, QRectF(0, 0, 480, 270));
    probe.save("pointer-ring-pulse");

    // H = 2 × 1.5 × 23 = 69: the arrow's body is black just inside its tip. At 0.1 s the ring
    // (R = 37.95, k = 4.17) has r = 0.853 R = 32.4: its white band lies 28.2 … 32.4 px out.
    const Rgba body = probe.at(160 + 4, 150 - 12);
    EXPECT_LT(body.r, 40);
    EXPECT_EQ(body.a, 255);
    const Rgba band = probe.at(160 - 31, 150);
    EXPECT_GT(band.r, 180);
    EXPECT_GT(band.g, 180);
    const Rgba beyond = probe.at(160 - 40, 150);
    EXPECT_LT(beyond.g, band.g - 60);
}

} // namespace
} // namespace kestrine
