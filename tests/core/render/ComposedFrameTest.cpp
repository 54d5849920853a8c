#include "core/render/FrameRenderer.h"
#include "core/render/Geometry.h"
#include "core/look/SystemCursorBook.h"

#include "support/TestFrames.h"
#include "support/TestPictures.h"

#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

using namespace kestrine;
using namespace kestrine::platform::image;
using kestrine::test::bufferPixel;
using kestrine::test::gradientColour;

namespace {

using Pixel = std::array<int, 4>;

std::shared_ptr<PixelBuffer> bgra(int w, int h) { return PixelBuffer::create(PixelFormat::BGRA, w, h); }

std::shared_ptr<PixelBuffer> rendered(const FrameRenderer& renderer, const Image& image, int w, int h)
{
    auto out = bgra(w, h);
    renderer.render(image, *out);
    return out;
}

bool sameBytes(const PixelBuffer& a, const PixelBuffer& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.data() + a.bytesPerRow() * y, b.data() + b.bytesPerRow() * y, std::size_t(a.width()) * 4))
            return false;
    return true;
}

// A plain backdrop picture.
Bitmap solidBitmap(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    return Bitmap(w, h, std::move(px));
}

// The screen gradient's colour at a fractional screen position (top-left origin, pixel
// centres at +0.5), which resampling reproduces because the gradient is linear.
Pixel screenAt(int sw, int sh, double x, double y)
{
    const double fx = (x - 0.5) / (sw - 1), fy = (y - 0.5) / (sh - 1);
    return {int(std::lround(fx * 255)), int(std::lround(fy * 255)), int(std::lround(192 - fx * 128)), 255};
}

void expectNear(const Pixel& got, const Pixel& want, int tolerance, const char* what)
{
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(got[k], want[k], tolerance) << what << " channel " << k;
}

CardStyle flatCard(double padding = 0.07) { return CardStyle{padding, 0, 0, false}; }

// A pointer whose picture is a plain red 16 × 32 block with its hot spot at the top-left
// corner, drawn at its own size without click effects.
CursorDraw redPointer(QPointF point)
{
    std::vector<std::uint8_t> px(std::size_t(16) * 32 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = 255;
        px[i + 3] = 255;
    }
    CursorDraw draw;
    draw.sprites = CursorSprites({CursorShape{0, QSizeF(16, 32), QPointF(0, 0)}}, {{0, Bitmap(16, 32, std::move(px))}});
    draw.style = CursorStyle::plain;
    draw.pixelsPerPoint = 1;
    draw.frame.point = point;
    return draw;
}

const Pixel kRedPixel{255, 0, 0, 255};

CursorFrame pointerAt(QPointF point)
{
    CursorFrame f;
    f.point = point;
    return f;
}

} // namespace

TEST(ComposedFrame, LiveAndExportDrawTheSamePixels)
{
    const FrameRenderer renderer;
    const auto screen = kestrine::test::desktopScreen(1440, 900);
    const auto camera = kestrine::test::testCamera(640, 480);
    const auto gradient = renderer.makeBackground(BackgroundKind::gradient(1), QSizeF(960, 540), std::nullopt);
    const std::optional<FrameRenderer::Bubble> bubble = FrameRenderer::Bubble{camera, QRectF(0.78, 0.68, 0.18, 0.26)};
    // The drawn arrow, just clicked: a ring around it.
    const auto arrow = SystemCursorBook::arrow();
    ASSERT_TRUE(arrow.has_value());
    std::optional<CursorDraw> cursor = CursorDraw{};
    cursor->sprites = CursorSprites({arrow->first}, {{0, arrow->second}});
    cursor->style = CursorStyle();
    cursor->pixelsPerPoint = 1.5;
    cursor->frame.point = QPointF(0.62, 0.55);
    cursor->frame.clickAges = {0.12};
    struct Case {
        const char* name;
        QRectF crop;
        std::optional<Bitmap> backdrop;
        CardStyle card;
        bool inFrame;
    };
    const Case cases[] = {
        {"composed-card", QRectF(0.2, 0.1, 1 / 1.5, 1 / 1.5), gradient, CardStyle::standard(), true},
        {"composed-device", QRectF(0, 0, 1, 1), gradient, CardStyle{0.07, 0.025, 0.55, true}, false},
        {"composed-plain", QRectF(0.5, 0.5, 0.5, 0.5), std::nullopt, CardStyle::standard(), true},
    };
    // Blur regions not active at the frame's time, and a single motion sample, change nothing.
    const std::vector<BlurRegion> later{{QUuid::createUuid(), 5, 6, QRectF(0, 0, 1, 1), BlurRegion::Style::blur, {}}};
    const std::vector<FrameRenderer::MotionSample> one{{QRectF(0, 0, 0.5, 0.5), pointerAt(QPointF(0.1, 0.1))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto live = bgra(960, 540);
        renderer.renderZoomed(screen, c.crop, bubble, c.backdrop, cursor, c.card, c.inFrame, *live);
        for (const auto& motion : {std::vector<FrameRenderer::MotionSample>{}, one}) {
            const Image exported = renderer.composeZoomed(screen, c.crop, bubble, c.backdrop, QSizeF(960, 540), later,
                                                          1.0, cursor, c.card, motion, c.inFrame);
            EXPECT_EQ(exported.extent(), QRectF(0, 0, 960, 540));
            EXPECT_TRUE(sameBytes(*live, *rendered(renderer, exported, 960, 540)));
        }
        kestrine::test::savePicture(live, c.name);
    }
}

TEST(ComposedFrame, WithoutBackdropTheScreenIsFittedOnBlack)
{
    const FrameRenderer renderer;
    const auto screen = kestrine::test::testScreen(640, 360);
    const QRectF all(0, 0, 1, 1);
    auto wide = bgra(1280, 720);
    renderer.renderZoomed(screen, all, std::nullopt, std::nullopt, std::nullopt, CardStyle::standard(), true, *wide);
    expectNear(bufferPixel(*wide, 0, 0), screenAt(640, 360, 0.25, 0.25), 1, "top left");
    expectNear(bufferPixel(*wide, 1279, 719), screenAt(640, 360, 639.75, 359.75), 1, "bottom right");
    expectNear(bufferPixel(*wide, 640, 360), screenAt(640, 360, 320.25, 180.25), 1, "middle");

    // Portrait: 720 wide, 405 high, rows 437.5 … 842.5 from the top; black above and below.
    auto tall = bgra(720, 1280);
    renderer.renderZoomed(screen, all, std::nullopt, std::nullopt, std::nullopt, CardStyle::standard(), true, *tall);
    EXPECT_EQ(bufferPixel(*tall, 360, 436), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(bufferPixel(*tall, 360, 843), (Pixel{0, 0, 0, 255}));
    expectNear(bufferPixel(*tall, 360, 640), screenAt(640, 360, 320.25, 180.25), 1, "middle");
    expectNear(bufferPixel(*tall, 0, 440), screenAt(640, 360, 0.44, 1.73), 1, "first row");
}

TEST(ComposedFrame, ZoomCropIsMeasuredFromTheTopLeft)
{
    const FrameRenderer renderer;
    const int sw = 1280, sh = 720;
    const auto screen = kestrine::test::testScreen(sw, sh);
    // (0.25, 0.25, 0.5, 0.5) fills the output, the screen scaled by 2: output pixel (x, y)
    // shows screen point (320 + (x + 0.5) / 2, 180 + (y + 0.5) / 2).
    auto middle = bgra(sw, sh);
    renderer.renderZoomed(screen, QRectF(0.25, 0.25, 0.5, 0.5), std::nullopt, std::nullopt, std::nullopt,
                          CardStyle::standard(), true, *middle);
    for (auto [x, y] : {std::pair{0, 0}, {1279, 719}, {640, 100}, {17, 600}})
        expectNear(bufferPixel(*middle, x, y), screenAt(sw, sh, 320 + (x + 0.5) / 2, 180 + (y + 0.5) / 2), 1, "zoomed");
    // (0, 0, 0.5, 0.5): the top-left quarter.
    auto corner = bgra(sw, sh);
    renderer.renderZoomed(screen, QRectF(0, 0, 0.5, 0.5), std::nullopt, std::nullopt, std::nullopt,
                          CardStyle::standard(), true, *corner);
    expectNear(bufferPixel(*corner, 2, 2), screenAt(sw, sh, 1.25, 1.25), 1, "top left");
    expectNear(bufferPixel(*corner, 1277, 717), screenAt(sw, sh, 639.25, 359.25), 1, "screen middle");
}

TEST(ComposedFrame, CardAndDeviceFramePlaceTheScreen)
{
    const FrameRenderer renderer;
    const int sw = 1920, sh = 1080;
    const auto screen = kestrine::test::testScreen(sw, sh);
    const Bitmap backdrop = solidBitmap(1920, 1080, 30, 60, 90);
    const Pixel behind{30, 60, 90, 255};

    // Padding 0.07: the card (134, 76, 1651, 929), rows 75 … 1003 from the top.
    auto card = bgra(1920, 1080);
    renderer.renderZoomed(screen, QRectF(0, 0, 1, 1), std::nullopt, backdrop, std::nullopt, flatCard(), true, *card);
    const double k = 1920.0 / 1651;
    EXPECT_EQ(bufferPixel(*card, 133, 500), behind);
    EXPECT_EQ(bufferPixel(*card, 1785, 500), behind);
    EXPECT_EQ(bufferPixel(*card, 960, 74), behind);
    EXPECT_EQ(bufferPixel(*card, 960, 1004), behind);
    expectNear(bufferPixel(*card, 134, 75), screenAt(sw, sh, 0.5 * k, 0.5 * 1080.0 / 929), 1, "card corner");
    expectNear(bufferPixel(*card, 1000, 600), screenAt(sw, sh, (1000 - 134 + 0.5) * k, (600 - 75 + 0.5) * 1080.0 / 929),
               1, "card inside");

    // With a device frame the screen shrinks to (192, 109, 1536, 864): rows 107 … 970 from
    // the top, inside a near-black bezel.
    auto device = bgra(1920, 1080);
    renderer.renderZoomed(screen, QRectF(0, 0, 1, 1), std::nullopt, backdrop, std::nullopt,
                          CardStyle{0.07, 0.025, 0, true}, true, *device);
    expectNear(bufferPixel(*device, 191, 540), Pixel{8, 8, 9, 255}, 0, "bezel left");
    expectNear(bufferPixel(*device, 1728, 540), Pixel{8, 8, 9, 255}, 0, "bezel right");
    expectNear(bufferPixel(*device, 960, 106), Pixel{8, 8, 9, 255}, 0, "bezel top");
    expectNear(bufferPixel(*device, 192, 540), screenAt(sw, sh, 0.5 * 1.25, (540 - 107 + 0.5) * 1.25), 1, "screen left");
    expectNear(bufferPixel(*device, 1727, 540), screenAt(sw, sh, 1919.5 - 0.5 * 0.25, (540 - 107 + 0.5) * 1.25), 1,
               "screen right");
    // Bezel 0.035 × 864 = 30.24 around it, the body from 161.76 and its grey rim 3.63 wide.
    expectNear(bufferPixel(*device, 166, 540), Pixel{8, 8, 9, 255}, 0, "bezel");
    expectNear(bufferPixel(*device, 162, 540), Pixel{82, 84, 92, 255}, 0, "rim");
    expectNear(bufferPixel(*device, 164, 540), Pixel{82, 84, 92, 255}, 0, "rim");
    EXPECT_EQ(bufferPixel(*device, 160, 540), behind);
}

TEST(ComposedFrame, BubbleSitsInTheFrameOrOnTheCard)
{
    const FrameRenderer renderer;
    const auto screen = kestrine::test::testScreen(1280, 720);
    const auto camera = kestrine::test::testCamera(640, 480);
    const Bitmap backdrop = solidBitmap(1280, 720, 30, 60, 90);
    const Pixel face{kestrine::test::kCameraFace[0], kestrine::test::kCameraFace[1], kestrine::test::kCameraFace[2], 255};
    const QRectF rect(0.8, 0.75, 0.15, 0.2);
    auto frame = [&](double padding, bool inFrame) {
        auto out = bgra(1280, 720);
        renderer.renderZoomed(screen, QRectF(0, 0, 1, 1), FrameRenderer::Bubble{camera, rect}, backdrop, std::nullopt,
                              flatCard(padding), inFrame, *out);
        return out;
    };
    // In the frame: (1024, 36, 192, 144) from the bottom, centred at (1120, 108): row 612 from the top.
    for (const double padding : {0.07, 0.15}) {
        const auto f = frame(padding, true);
        EXPECT_EQ(bufferPixel(*f, 1120, 611), face) << padding;
        EXPECT_EQ(bufferPixel(*f, 1120 - 30, 611), face) << padding;
    }
    // On the card: relative to the card, so another padding moves it.
    for (const double padding : {0.07, 0.15}) {
        const QRectF R = Geometry::backdropCard(QSizeF(1280, 720), QSizeF(1280, 720), padding);
        const double x = R.left() + 0.875 * R.width();
        const double yFromTop = 720 - (R.top() + 0.15 * R.height());
        const auto f = frame(padding, false);
        EXPECT_EQ(bufferPixel(*f, int(x), int(yFromTop)), face) << padding;
        EXPECT_NE(bufferPixel(*f, 1120, 611), face) << padding;
    }
    // Under 8 pixels no bubble at all: 0.05 of a 100-pixel-high card is 5 pixels.
    auto small = bgra(178, 100);
    auto none = bgra(178, 100);
    renderer.renderZoomed(screen, QRectF(0, 0, 1, 1), FrameRenderer::Bubble{camera, QRectF(0.4, 0.4, 0.05, 0.05)},
                          std::nullopt, std::nullopt, CardStyle::standard(), false, *small);
    renderer.renderZoomed(screen, QRectF(0, 0, 1, 1), std::nullopt, std::nullopt, std::nullopt, CardStyle::standard(),
                          false, *none);
    EXPECT_TRUE(sameBytes(*small, *none));
    // The same bubble 0.1 wide (10 pixels high) is drawn.
    renderer.renderZoomed(screen, QRectF(0, 0, 1, 1), FrameRenderer::Bubble{camera, QRectF(0.4, 0.4, 0.1, 0.1)},
                          std::nullopt, std::nullopt, CardStyle::standard(), false, *small);
    EXPECT_FALSE(sameBytes(*small, *none));
}

TEST(ComposedFrame, BlurRegionsStayOnTheScreenContentWhenZoomed)
{
    const FrameRenderer renderer;
    const int sw = 1280, sh = 720;
    const auto screen = kestrine::test::desktopScreen(sw, sh);
    // Over part of the lined window: screen pixels x 160 … 480, rows 90 … 270 from the top.
    const std::vector<BlurRegion> blurs{
        {QUuid::createUuid(), 1, 3, QRectF(0.125, 0.125, 0.25, 0.25), BlurRegion::Style::blur, QStringLiteral("Email")}};
    const QRectF crop(0, 0, 0.5, 0.5);
    auto frameAt = [&](double t, const std::vector<BlurRegion>& list) {
        return rendered(renderer,
                        renderer.composeZoomed(screen, crop, std::nullopt, std::nullopt, QSizeF(sw, sh), list, t,
                                               std::nullopt, CardStyle::standard(), {}, true),
                        sw, sh);
    };
    const auto clear = frameAt(2, {});
    const auto hidden = frameAt(2, blurs);
    kestrine::test::savePicture(hidden, "composed-blur-zoomed");
    // Zoomed by 2 from the top-left corner: the region lands on x 320 … 960, rows 180 … 540
    // (and the pixels that straddle its edges, half in and half out).
    int x0 = sw, x1 = -1, y0 = sh, y1 = -1;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            if (bufferPixel(*clear, x, y) != bufferPixel(*hidden, x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    EXPECT_NEAR(x0, 320, 1);
    EXPECT_NEAR(x1, 959, 1);
    EXPECT_NEAR(y0, 180, 1);
    EXPECT_NEAR(y1, 539, 1);
    // Outside its time the region hides nothing.
    EXPECT_TRUE(sameBytes(*frameAt(3, blurs), *clear));
    EXPECT_TRUE(sameBytes(*frameAt(0.99, blurs), *clear));
}

TEST(ComposedFrame, MotionBlurAveragesTheZoomedScreenOverTheSamples)
{
    const FrameRenderer renderer;
    const auto screen = kestrine::test::desktopScreen(1280, 800);
    const auto backdrop = renderer.makeBackground(BackgroundKind::gradient(2), QSizeF(640, 360), std::nullopt);
    const QRectF a(0.1, 0.1, 0.5, 0.5), b(0.2, 0.15, 0.5, 0.5), c(0.3, 0.2, 0.5, 0.5);
    auto exported = [&](const QRectF& crop, const std::vector<FrameRenderer::MotionSample>& motion) {
        return rendered(renderer,
                        renderer.composeZoomed(screen, crop, std::nullopt, backdrop, QSizeF(640, 360), {}, 0,
                                               std::nullopt, CardStyle::standard(), motion, true),
                        640, 360);
    };
    const auto fa = exported(a, {}), fb = exported(b, {}), fc = exported(c, {});
    // The frame's own crop does not matter once there are samples.
    const auto blurred = exported(QRectF(0, 0, 1, 1), {{a, std::nullopt}, {b, std::nullopt}, {c, std::nullopt}});
    kestrine::test::savePicture(blurred, "composed-motion-blur");
    int differing = 0;
    for (int y = 0; y < 360; y += 3)
        for (int x = 0; x < 640; x += 3) {
            const Pixel m = bufferPixel(*blurred, x, y);
            const Pixel pa = bufferPixel(*fa, x, y), pb = bufferPixel(*fb, x, y), pc = bufferPixel(*fc, x, y);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(m[k], (pa[k] + pb[k] + pc[k]) / 3.0, 1.5) << x << "," << y;
            differing += pa != pb;
        }
    EXPECT_GT(differing, 1000); // the samples really differ
}

TEST(ComposedFrame, OneRendererServesSeveralThreadsAtOnce)
{
    // Each thread composes its own card geometry (so the kept shadows are made, found and
    // dropped concurrently) and must draw exactly what a lone renderer draws.
    const auto screen = kestrine::test::desktopScreen(800, 500);
    const auto backdrop = FrameRenderer().makeBackdrop(std::nullopt, QSizeF(480, 270));
    auto draw = [&](const FrameRenderer& renderer, int i) {
        const CardStyle card{0.04 + 0.02 * (i % 6), 0.03, 0.6, i % 4 == 3};
        auto out = bgra(480, 270);
        renderer.renderZoomed(screen, QRectF(0, 0, 1, 1), std::nullopt, backdrop, std::nullopt, card, true, *out);
        return out;
    };
    constexpr int kThreads = 6, kFrames = 8;
    std::vector<std::shared_ptr<PixelBuffer>> expected;
    for (int i = 0; i < kThreads * kFrames; ++i)
        expected.push_back(draw(FrameRenderer(), i));
    const FrameRenderer shared;
    std::vector<std::shared_ptr<PixelBuffer>> got(expected.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int f = 0; f < kFrames; ++f)
                got[std::size_t(t * kFrames + f)] = draw(shared, t * kFrames + f);
        });
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(sameBytes(*got[i], *expected[i])) << i;
}

TEST(ComposedFrame, PointerFollowsTheZoomAndStaysWithinTheCrop)
{
    const FrameRenderer renderer;
    const int sw = 1280, sh = 720;
    const auto screen = kestrine::test::testScreen(sw, sh);
    // The crop (0.25, 0.25, 0.5, 0.5) is screen pixels x 320 … 960, y 180 … 540 from the
    // bottom, stretched by k = 2 onto the whole output.
    const QRectF crop(0.25, 0.25, 0.5, 0.5);
    auto frame = [&](const std::optional<CursorDraw>& cursor) {
        auto out = bgra(sw, sh);
        renderer.renderZoomed(screen, crop, std::nullopt, std::nullopt, cursor, CardStyle::standard(), true, *out);
        return out;
    };
    // The screen's middle lands on the output's; the picture is scaled by k too (32 × 64),
    // its top-left corner (the hot spot) at the point.
    const auto middle = frame(redPointer(QPointF(0.5, 0.5)));
    EXPECT_EQ(bufferPixel(*middle, 641, 361), kRedPixel);
    EXPECT_EQ(bufferPixel(*middle, 671, 423), kRedPixel);
    EXPECT_NE(bufferPixel(*middle, 673, 361), kRedPixel);
    EXPECT_NE(bufferPixel(*middle, 641, 425), kRedPixel);
    EXPECT_NE(bufferPixel(*middle, 638, 361), kRedPixel);
    // One screen pixel left of the crop (x 319) is still drawn, 2 output pixels left of the
    // edge; 1.5 pixels left (x 318.5) is not.
    const auto justIn = frame(redPointer(QPointF(319.0 / sw, 0.5)));
    EXPECT_EQ(bufferPixel(*justIn, 5, 361), kRedPixel);
    EXPECT_EQ(bufferPixel(*justIn, 29, 361), kRedPixel);
    const auto out = frame(redPointer(QPointF(318.5 / sw, 0.5)));
    EXPECT_TRUE(sameBytes(*out, *frame(std::nullopt)));
    // Above the crop's top edge by one pixel: the crop's top edge is not inside it, so the
    // grown crop ends at y 541 and a point at 540.5 is in, one at 541 out.
    EXPECT_FALSE(sameBytes(*frame(redPointer(QPointF(0.5, 1 - 540.5 / sh))), *frame(std::nullopt)));
    EXPECT_TRUE(sameBytes(*frame(redPointer(QPointF(0.5, 1 - 541.0 / sh))), *frame(std::nullopt)));
}

TEST(ComposedFrame, MotionBlurAveragesThePointerOverTheSamples)
{
    const FrameRenderer renderer;
    const int sw = 1280, sh = 720;
    const auto screen = kestrine::test::testScreen(sw, sh);
    const QRectF crop(0, 0, 1, 1);
    auto exported = [&](const std::vector<FrameRenderer::MotionSample>& motion) {
        return rendered(renderer,
                        renderer.composeZoomed(screen, crop, std::nullopt, std::nullopt, QSizeF(sw, sh), {}, 0,
                                               redPointer(QPointF(0.5, 0.5)), CardStyle::standard(), motion, true),
                        sw, sh);
    };
    const FrameRenderer::MotionSample outside{crop, pointerAt(QPointF(1.2, 0.5))};
    const auto bare = exported({outside, outside});
    // The first sample keeps the frame's own pointer (in the middle), the second has it far
    // to the left, the third outside the crop: each pointer is a third of the blend.
    const auto blurred = exported({{crop, std::nullopt}, {crop, pointerAt(QPointF(0.05, 0.5))}, outside});
    kestrine::test::savePicture(blurred, "composed-pointer-samples");
    for (auto [x, y] : {std::pair{645, 365}, {69, 365}}) {
        const Pixel p = bufferPixel(*blurred, x, y), s = bufferPixel(*bare, x, y);
        EXPECT_NEAR(p[0], (255 + 2 * s[0]) / 3.0, 1.5) << x;
        EXPECT_NEAR(p[1], 2 * s[1] / 3.0, 1.5) << x;
        EXPECT_EQ(p[3], 255);
    }
    EXPECT_EQ(bufferPixel(*blurred, 300, 100), bufferPixel(*bare, 300, 100));
}

TEST(ComposedFrame, KeptBackdropDrawsWhatTheCardAndDeviceFrameDraw)
{
    // The frame flattens the backdrop with the shadow (and the device body) once; it must look
    // like the card drawn over the backdrop afresh, to within rounding.
    const FrameRenderer renderer;
    const int sw = 1440, sh = 900, W = 960, H = 540;
    const auto screen = kestrine::test::desktopScreen(sw, sh);
    const auto backdrop = renderer.makeBackground(BackgroundKind::gradient(4), QSizeF(1280, 720), std::nullopt);
    const QRectF whole(0, 0, W, H);
    for (const CardStyle& style : {CardStyle::standard(), CardStyle{0.1, 0.05, 1.0, true}, CardStyle{0.05, 0.1, 0, false}}) {
        SCOPED_TRACE(style.device);
        QRectF R = Geometry::backdropCard(QSizeF(sw, sh), QSizeF(W, H), style.padding);
        if (style.device) {
            const double b = std::max(0.035 * std::min(R.width(), R.height()), 4.0);
            const QRectF inner = R.adjusted(b, b, -b, -b);
            const QRectF fit = Geometry::aspectFit(QSizeF(sw, sh), inner.size()).translated(inner.topLeft());
            R = QRectF(std::round(fit.x()), std::round(fit.y()), std::round(fit.width()), std::round(fit.height()));
        }
        const Image content = Image::fromPixelBuffer(screen)
                                  .transformed(QTransform::fromScale(R.width() / sw, R.height() / sh)
                                               * QTransform::fromTranslate(R.x(), R.y()))
                                  .cropped(R);
        const Image background = FrameRenderer::filling(Image::fromBitmap(*backdrop), whole);
        const Image fresh = (style.device ? renderer.deviceCard(content, R, background, style)
                                          : renderer.card(content, R, background, style))
                                .cropped(whole);
        const auto expected = rendered(renderer, fresh, W, H);
        for (int pass = 0; pass < 2; ++pass) { // made, then found
            auto live = bgra(W, H);
            renderer.renderZoomed(screen, QRectF(0, 0, 1, 1), std::nullopt, backdrop, std::nullopt, style, true, *live);
            int worst = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const Pixel a = bufferPixel(*live, x, y), b = bufferPixel(*expected, x, y);
                    for (int k = 0; k < 4; ++k)
                        worst = std::max(worst, std::abs(a[k] - b[k]));
                }
            EXPECT_LE(worst, 1);
        }
    }
}

TEST(ComposedFrame, LiveNv12FrameCopiesTheKeptBackdropOnlyWhereNothingLiesOverIt)
{
    // In NV12 the live frame copies the backdrop's kept codes outside what the card, the
    // bubble and the pointer reach, and draws only the rest: every byte must equal the whole
    // frame drawn afresh, in each geometry, on a reused buffer holding another picture, for
    // the first frame (codes made) and the next (codes found), in either colour matrix.
    const FrameRenderer renderer;
    const auto screen = kestrine::test::desktopScreen(1440, 900);
    const auto camera = kestrine::test::testCamera(640, 480);
    const auto arrow = SystemCursorBook::arrow();
    ASSERT_TRUE(arrow.has_value());
    auto pointer = [&](QPointF at) {
        std::optional<CursorDraw> cursor = CursorDraw{};
        cursor->sprites = CursorSprites({arrow->first}, {{0, arrow->second}});
        cursor->style = CursorStyle();
        cursor->pixelsPerPoint = 1.5;
        cursor->frame.point = at;
        cursor->frame.clickAges = {0.12};
        return cursor;
    };
    struct Case {
        const char* name;
        int W, H;
        QRectF crop;
        std::optional<QRectF> bubble;
        bool inFrame;
        std::optional<QPointF> pointerAt;
        CardStyle card;
    };
    const Case cases[] = {
        {"at rest", 960, 600, QRectF(0, 0, 1, 1), QRectF(0.8, 0.72, 0.16, 0.24), false, QPointF(0.5, 0.5), CardStyle::standard()},
        {"zoomed", 960, 600, QRectF(0.2, 0.25, 1 / 1.5, 1 / 1.5), QRectF(0.8, 0.72, 0.16, 0.24), false, QPointF(0.55, 0.6), CardStyle::standard()},
        {"pointer at the card's corner", 960, 600, QRectF(0, 0, 1, 1), std::nullopt, false, QPointF(0.999, 0.999), CardStyle::standard()},
        {"pointer outside the crop", 960, 600, QRectF(0.5, 0.5, 0.5, 0.5), std::nullopt, false, QPointF(0.1, 0.1), CardStyle::standard()},
        {"bubble in the frame's corner", 960, 600, QRectF(0, 0, 1, 1), QRectF(0.0, 0.0, 0.2, 0.3), true, std::nullopt, CardStyle::standard()},
        {"odd size, wide margin", 641, 399, QRectF(0.1, 0.1, 0.7, 0.7), QRectF(0.7, 0.6, 0.25, 0.35), false, QPointF(0.3, 0.7), CardStyle{0.2, 0.05, 0.8, false}},
        {"device frame", 800, 500, QRectF(0, 0, 1, 1), QRectF(0.8, 0.68, 0.1, 0.26), false, QPointF(0.4, 0.4), CardStyle{0.07, 0.025, 0.55, true}},
        {"no shadow", 800, 500, QRectF(0, 0, 1, 1), QRectF(0.8, 0.72, 0.16, 0.24), false, QPointF(0.5, 0.5), CardStyle{0.07, 0.025, 0, false}},
        {"no margin", 800, 500, QRectF(0, 0, 1, 1), std::nullopt, false, std::nullopt, CardStyle{0, 0.025, 0.55, false}},
    };
    auto planesEqual = [](const PixelBuffer& a, const PixelBuffer& b) {
        int differing = 0;
        for (int plane = 0; plane < 2; ++plane) {
            const int rows = plane == 0 ? a.height() : (a.height() + 1) / 2;
            const std::size_t width = std::size_t(a.width() + (plane == 1 ? (a.width() & 1) : 0));
            for (int y = 0; y < rows; ++y)
                for (std::size_t x = 0; x < width; ++x)
                    differing += a.data(plane)[a.bytesPerRow(plane) * y + x] != b.data(plane)[b.bytesPerRow(plane) * y + x];
        }
        return differing;
    };
    for (const YCbCrMatrix matrix : {YCbCrMatrix::Bt709, YCbCrMatrix::Bt601}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto backdrop = renderer.makeBackground(BackgroundKind::gradient(2), QSizeF(c.W, c.H), std::nullopt);
            std::optional<FrameRenderer::Bubble> bubble;
            if (c.bubble)
                bubble = FrameRenderer::Bubble{camera, *c.bubble};
            const auto cursor = c.pointerAt ? pointer(*c.pointerAt) : std::nullopt;
            auto expected = PixelBuffer::create(PixelFormat::NV12, c.W, c.H);
            expected->setMatrix(matrix);
            renderer.render(renderer.composeZoomed(screen, c.crop, bubble, backdrop, QSizeF(c.W, c.H), {}, 0, cursor,
                                                   c.card, {}, c.inFrame),
                            *expected);
            auto live = PixelBuffer::create(PixelFormat::NV12, c.W, c.H);
            live->setMatrix(matrix);
            for (int pass = 0; pass < 2; ++pass) {
                // A reused buffer holds an older frame: here bytes that are no picture at all.
                std::memset(live->mutableData(0), 0x5a, live->bytesPerRow(0) * std::size_t(c.H));
                std::memset(live->mutableData(1), 0xa5, live->bytesPerRow(1) * std::size_t((c.H + 1) / 2));
                renderer.renderZoomed(screen, c.crop, bubble, backdrop, cursor, c.card, c.inFrame, *live);
                EXPECT_EQ(planesEqual(*live, *expected), 0) << "pass " << pass;
            }
        }
    }
}

TEST(ComposedFrame, PreparedTakeDrawsItsFirstFramesWithoutFlatteningAnything)
{
    // A take prepares what its frames keep before its first frame: that frame, at rest or
    // zoomed, must then flatten nothing and draw the same bytes as a renderer that prepared
    // nothing, for a card, a device frame and a card without a shadow.
    const int sw = 1440, sh = 900, W = 960, H = 600;
    const auto screen = kestrine::test::desktopScreen(sw, sh);
    const CardStyle styles[] = {CardStyle::standard(), CardStyle{0.07, 0.025, 0.55, true}, CardStyle{0.07, 0.025, 0, false}};
    for (const CardStyle& style : styles) {
        SCOPED_TRACE(style.device ? "device" : style.shadow > 0 ? "card" : "card without shadow");
        const FrameRenderer prepared, fresh;
        const auto backdrop = prepared.makeBackground(BackgroundKind::gradient(2), QSizeF(W, H), std::nullopt);
        auto output = PixelBuffer::create(PixelFormat::NV12, W, H);
        output->setMatrix(YCbCrMatrix::Bt709);
        prepared.prepareZoomed(QSizeF(sw, sh), backdrop, style, *output);
        const std::size_t made = prepared.cardPicturesMade();
        EXPECT_EQ(made, style.device || style.shadow > 0 ? 1u : 0u);
        for (const QRectF crop : {QRectF(0, 0, 1, 1), QRectF(0.2, 0.25, 1 / 1.5, 1 / 1.5)}) {
            auto expected = PixelBuffer::create(PixelFormat::NV12, W, H);
            expected->setMatrix(YCbCrMatrix::Bt709);
            fresh.renderZoomed(screen, crop, std::nullopt, backdrop, std::nullopt, style, false, *expected);
            prepared.renderZoomed(screen, crop, std::nullopt, backdrop, std::nullopt, style, false, *output);
            EXPECT_EQ(prepared.cardPicturesMade(), made);
            for (int plane = 0; plane < 2; ++plane)
                for (int y = 0; y < (plane == 0 ? H : H / 2); ++y)
                    ASSERT_EQ(std::memcmp(output->data(plane) + output->bytesPerRow(plane) * y,
                                          expected->data(plane) + expected->bytesPerRow(plane) * y, std::size_t(W)),
                              0)
                        << "plane " << plane << " row " << y;
        }
    }
}

TEST(ComposedFrame, KeptBubbleIsRedrawnWhenItsSizeOrPlaceChanges)
{
    // The bubble's disks are kept between frames. One renderer draws a run of frames whose bubble
    // grows, moves by a fraction of a pixel, moves into the frame's corner and comes back; each
    // frame must equal the same frame from a renderer that never drew another, so a disk of
    // another size or place is never reused.
    const FrameRenderer renderer;
    const auto screen = kestrine::test::desktopScreen(1440, 900);
    const auto camera = kestrine::test::testCamera(640, 480);
    const auto backdrop = renderer.makeBackground(BackgroundKind::gradient(2), QSizeF(960, 600), std::nullopt);
    struct Step {
        const char* name;
        QRectF bubble;
        bool inFrame;
    };
    const Step steps[] = {
        {"first", QRectF(0.8, 0.72, 0.16, 0.24), false},
        {"same again", QRectF(0.8, 0.72, 0.16, 0.24), false},
        {"larger", QRectF(0.76, 0.66, 0.2, 0.3), false},
        {"a fraction of a pixel further", QRectF(0.7603, 0.6605, 0.2, 0.3), false},
        {"in the frame's corner", QRectF(0.0, 0.0, 0.2, 0.3), true},
        // Square bubbles (144 and 192 pixels) sharing their lower left corner: the same origin.
        {"square", QRectF(0.8, 0.72, 0.15, 0.24), true},
        {"larger from the same corner", QRectF(0.8, 0.64, 0.2, 0.32), true},
        {"back to the first", QRectF(0.8, 0.72, 0.16, 0.24), false},
    };
    std::shared_ptr<PixelBuffer> previous;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const std::optional<FrameRenderer::Bubble> bubble = FrameRenderer::Bubble{camera, s.bubble};
        auto live = bgra(960, 600);
        renderer.renderZoomed(screen, QRectF(0, 0, 1, 1), bubble, backdrop, std::nullopt, CardStyle::standard(),
                              s.inFrame, *live);
        const FrameRenderer fresh;
        auto expected = bgra(960, 600);
        fresh.renderZoomed(screen, QRectF(0, 0, 1, 1), bubble, backdrop, std::nullopt, CardStyle::standard(),
                           s.inFrame, *expected);
        EXPECT_TRUE(sameBytes(*live, *expected));
        // Each step but the repeat shows the bubble somewhere else.
        if (previous && std::strcmp(s.name, "same again") != 0)
            EXPECT_FALSE(sameBytes(*live, *previous));
        previous = live;
    }
}

TEST(ComposedFrame, KeptBubbleLooksLikeTheBubbleDrawnAfresh)
{
    // The kept disks are held in 8 bits: the frame's bubble stays within a code of the bubble
    // whose disks are drawn exactly, and its ring and camera are where they were.
    const FrameRenderer renderer;
    const auto camera = kestrine::test::testCamera(640, 480);
    const double side = 200;
    const QRectF bubbleRect(0.25, 0.25, 0.5, 0.5); // 200 × 200 in the middle of a 400 × 400 frame
    const auto screen = kestrine::test::desktopScreen(400, 400);
    auto compose = [&](const std::optional<FrameRenderer::Bubble>& bubble) {
        return renderer.composeZoomed(screen, QRectF(0, 0, 1, 1), bubble, std::nullopt, QSizeF(400, 400), {}, 0,
                                      std::nullopt, CardStyle::standard(), {}, true);
    };
    auto frame = rendered(renderer, compose(FrameRenderer::Bubble{camera, bubbleRect}), 400, 400);
    const Image exact = FrameRenderer::roundCamera(camera, side).translated(100, 100).composited(compose(std::nullopt));
    const auto want = rendered(renderer, exact, 400, 400);
    int largest = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            for (int k = 0; k < 4; ++k)
                largest = std::max(largest, std::abs(int(frame->data()[frame->bytesPerRow() * y + 4 * x + k])
                                                     - int(want->data()[want->bytesPerRow() * y + 4 * x + k])));
    EXPECT_LE(largest, 1);
    // The ring is white and the middle is the camera.
    expectNear(bufferPixel(*frame, 200, 101), Pixel{255, 255, 255, 255}, 3, "ring");
    EXPECT_NE(bufferPixel(*frame, 200, 200), (Pixel{255, 255, 255, 255}));
}
