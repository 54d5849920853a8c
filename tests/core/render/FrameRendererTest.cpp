#include "core/render/FrameRenderer.h"

#include "platform/image/Filter.h"

#include "support/ImageProbe.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine;
using namespace kestrine::platform::image;
using kestrine::test::ImageProbe;
using kestrine::test::Rgba;

namespace {

// A BGRA buffer whose every pixel is (r, g, b).
std::shared_ptr<PixelBuffer> solid(int w, int h, int r, int g, int b)
{
    auto buffer = PixelBuffer::create(PixelFormat::BGRA, w, h);
    buffer->fill(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255);
    return buffer;
}

// Pixel (x, y) of a BGRA buffer, counted from its top-left corner.
Rgba pixelAt(const PixelBuffer& b, int x, int y)
{
    const std::uint8_t* p = b.data() + b.bytesPerRow() * std::size_t(y) + std::size_t(x) * 4;
    return {p[2], p[1], p[0], p[3]};
}

Bitmap rows3(int w)
{
    // Top row red, middle green, bottom blue.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x) {
            px.push_back(y == 0 ? 255 : 0);
            px.push_back(y == 1 ? 255 : 0);
            px.push_back(y == 2 ? 255 : 0);
            px.push_back(255);
        }
    return Bitmap(w, 3, std::move(px));
}

} // namespace

TEST(FrameRenderer, RenderFitsABufferIntoAnotherBetweenBlackBars)
{
    const FrameRenderer renderer;
    const auto source = solid(1280, 720, 200, 150, 100);

    const auto same = PixelBuffer::create(PixelFormat::BGRA, 1920, 1080);
    renderer.render(source, *same);
    for (auto [x, y] : {std::pair{0, 0}, {1919, 1079}, {0, 1079}, {960, 540}})
        EXPECT_EQ(pixelAt(*same, x, y), (Rgba{200, 150, 100, 255}));

    // Portrait: 1080 wide and 607.5 high, from 656.25 to 1263.75 counted from the top.
    const auto portrait = PixelBuffer::create(PixelFormat::BGRA, 1080, 1920);
    renderer.render(source, *portrait);
    EXPECT_EQ(pixelAt(*portrait, 500, 655), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(*portrait, 500, 657), (Rgba{200, 150, 100, 255}));
    EXPECT_EQ(pixelAt(*portrait, 0, 960), (Rgba{200, 150, 100, 255}));
    EXPECT_EQ(pixelAt(*portrait, 1079, 1262), (Rgba{200, 150, 100, 255}));
    EXPECT_EQ(pixelAt(*portrait, 500, 1264), (Rgba{0, 0, 0, 255}));
    // The rows the picture's edges cross are three-quarters covered.
    EXPECT_NEAR(pixelAt(*portrait, 500, 656).r, 150, 1);
    EXPECT_NEAR(pixelAt(*portrait, 500, 1263).r, 150, 1);

    // An image is drawn as it is, and may fill an NV12 target.
    const auto nv = PixelBuffer::create(PixelFormat::NV12, 64, 36);
    renderer.render(Image::constantColor(Color{1, 1, 1, 1}), *nv);
    EXPECT_EQ(nv->data(0)[nv->bytesPerRow(0) * 35 + 63], 235);
}

TEST(FrameRenderer, FittedHasExactlyTheFrameExtent)
{
    const FrameRenderer renderer;
    const Image f = renderer.fitted(solid(1920, 1080, 255, 255, 255), QSizeF(1080, 1920));
    EXPECT_EQ(f.extent(), QRectF(0, 0, 1080, 1920));
    const ImageProbe p(f, QRectF(0, 0, 1080, 1920));
    EXPECT_EQ(p.at(540, 1800), (Rgba{0, 0, 0, 255})); // above
    EXPECT_EQ(p.at(540, 960), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(p.at(540, 100), (Rgba{0, 0, 0, 255})); // below
    p.save("fitted-portrait");
}

TEST(FrameRenderer, FillingCoversAndCentres)
{
    // 4 × 3 into 16 × 9: scaled by the width ratio 4 to 16 × 12, 1.5 px cut at top and bottom.
    const QRectF wide(0, 0, 16, 9);
    for (const QPointF at : {QPointF(0, 0), QPointF(100, 50)}) {
        SCOPED_TRACE(at.x());
        const Image f = FrameRenderer::filling(Image::fromBitmap(rows3(4)).translated(at.x(), at.y()), wide);
        EXPECT_EQ(f.extent(), wide);
        const ImageProbe p(f, wide);
        // Source row centres land at y = 0.5 (blue), 4.5 (green) and 8.5 (red).
        EXPECT_EQ(p.at(0, 8), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(p.at(15, 4), (Rgba{0, 255, 0, 255}));
        EXPECT_EQ(p.at(7, 0), (Rgba{0, 0, 255, 255}));
        // Row 1's centre (1.5) lies a quarter of the way from the blue row's centre to the green one's.
        EXPECT_EQ(p.at(0, 1), (Rgba{0, 64, 191, 255}));
    }
    // An empty picture: an opaque black rectangle.
    const Image black = FrameRenderer::filling(Image(), QRectF(5, 5, 10, 10));
    EXPECT_EQ(black.extent(), QRectF(5, 5, 10, 10));
    EXPECT_EQ(ImageProbe(black, QRectF(5, 5, 10, 10)).at(9, 9), (Rgba{0, 0, 0, 255}));
}

TEST(FrameRenderer, BackdropGradientAndBlurredWallpaper)
{
    const FrameRenderer renderer;
    const auto gradient = renderer.makeBackdrop(std::nullopt, QSizeF(1920, 1080));
    ASSERT_TRUE(gradient.has_value());
    ASSERT_EQ(gradient->width(), 1920);
    ASSERT_EQ(gradient->height(), 1080);
    const Rgba topLeft = kestrine::test::pixelOf(*gradient, 0, 0);
    EXPECT_NEAR(topLeft.r, 0.16 * 255, 2);
    EXPECT_NEAR(topLeft.g, 0.2 * 255, 2);
    EXPECT_NEAR(topLeft.b, 0.38 * 255, 2);
    const Rgba bottomRight = kestrine::test::pixelOf(*gradient, 1919, 1079);
    EXPECT_NEAR(bottomRight.r, 0.45 * 255, 2);
    EXPECT_NEAR(bottomRight.b, 0.45 * 255, 2);

    // A wallpaper of the output's aspect, black on the left half, white on the right.
    std::vector<std::uint8_t> px(std::size_t(960) * 540 * 4);
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 960; ++x) {
            const std::uint8_t v = x < 480 ? 0 : 255;
            std::uint8_t* p = px.data() + (std::size_t(y) * 960 + x) * 4;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    const auto blurred = renderer.makeBackdrop(Bitmap(960, 540, std::move(px)), QSizeF(1920, 1080));
    ASSERT_TRUE(blurred.has_value());
    auto grey = [&](int x, int y) { return kestrine::test::pixelOf(*blurred, x, y).g; };
    // Sigma 0.006 × 1920 = 11.52: one sigma right of the edge is Φ(1) ≈ 0.84 white.
    EXPECT_NEAR(grey(960 + 12, 540), 0.84 * 255, 6);
    EXPECT_NEAR(grey(960 - 12, 540), 0.16 * 255, 6);
    EXPECT_NEAR(grey(959, 540) + grey(960, 540), 255, 4);
    // Borders keep their colour: nothing transparent was blurred in.
    EXPECT_EQ(grey(1919, 0), 255);
    EXPECT_EQ(kestrine::test::pixelOf(*blurred, 1919, 1079).a, 255);
    EXPECT_EQ(grey(0, 1079), 0);
    EXPECT_FALSE(renderer.makeBackdrop(std::nullopt, QSizeF(0, 1080)).has_value());
}

TEST(FrameRenderer, AverageIsARunningMean)
{
    EXPECT_TRUE(FrameRenderer::average({}).isEmpty());
    const Image dot = Image::constantColor(Color{1, 1, 1, 1}).cropped(QRectF(4, 4, 2, 2));
    const Image none = Image::constantColor(Color{0, 0, 0, 0});
    EXPECT_EQ(FrameRenderer::average({dot}).node(), dot.node());
    for (const auto& list : {std::vector<Image>{none, dot, none}, std::vector<Image>{dot, none, none},
                             std::vector<Image>{none, none, dot}}) {
        const ImageProbe p(FrameRenderer::average(list), QRectF(0, 0, 10, 10));
        EXPECT_NEAR(p.at(4, 4).a, 85, 1);
        EXPECT_NEAR(p.at(5, 5).r, 85, 1);
        EXPECT_EQ(p.at(0, 0).a, 0);
    }
    // Three colours weigh the same.
    const ImageProbe mix(FrameRenderer::average({Image::constantColor(Color{1, 0, 0, 1}),
                                                 Image::constantColor(Color{0, 1, 0, 1}),
                                                 Image::constantColor(Color{0, 0, 1, 1})}),
                         QRectF(0, 0, 1, 1));
    EXPECT_EQ(mix.at(0, 0), (Rgba{85, 85, 85, 255}));
}

TEST(FrameProbe, NearlyBlackReadsOnlyItsGrid)
{
    struct Case { int w, h, x, y, red; bool black; };
    const Case cases[] = {
        {1280, 720, 0, 0, 12, true},           // at the threshold
        {1280, 720, 1279, 719, 13, false},     // one over, in a corner
        {1280, 720, 116, 65, 13, false},       // grid point (1279·1/11, 719·1/11)
        {1280, 720, 117, 65, 200, true},       // between grid points: never read
        {1, 1, 0, 0, 13, false},               // one pixel sampled 144 times
        {1, 1, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        auto b = solid(c.w, c.h, 0, 0, 0);
        std::uint8_t* p = b->mutableData() + b->bytesPerRow() * std::size_t(c.y) + std::size_t(c.x) * 4;
        p[2] = std::uint8_t(c.red);
        EXPECT_EQ(FrameProbe::isNearlyBlack(*b, 12), c.black);
    }
    // Alpha plays no part; an NV12 frame is never black.
    auto clear = PixelBuffer::create(PixelFormat::BGRA, 8, 8);
    clear->fill(0, 0, 0, 0);
    EXPECT_TRUE(FrameProbe::isNearlyBlack(*clear, 12));
    auto nv = PixelBuffer::create(PixelFormat::NV12, 8, 8);
    nv->fill(0, 0, 0, 255);
    EXPECT_FALSE(FrameProbe::isNearlyBlack(*nv, 12));
}
