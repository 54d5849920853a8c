#include "core/render/BlurFilter.h"
#include "core/render/BlurRegion.h"

#include "platform/foundation/Json.h"
#include "platform/image/RenderContext.h"

#include "support/ImageProbe.h"
#include "support/TestFrames.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine;
using namespace kestrine::platform::image;
using kestrine::test::ImageProbe;
using kestrine::test::Rgba;

namespace {

BlurRegion region(double start, double end, QRectF rect, BlurRegion::Style style = BlurRegion::Style::blur)
{
    return BlurRegion{QUuid::createUuid(), start, end, rect, style, std::nullopt};
}

// The picture rendered over `rect` as one bitmap.
Bitmap rendered(const Image& image, const QRectF& rect) { return RenderContext().createBitmap(image, rect); }

// Bitmap pixel by picture coordinates (origin bottom left) of a bitmap rendered from (0, 0).
Rgba at(const Bitmap& b, int x, int y) { return kestrine::test::pixelOf(b, x, b.height() - 1 - y); }

// The bounding box, in picture coordinates, of the pixels where two bitmaps differ.
QRect changed(const Bitmap& a, const Bitmap& b)
{
    int x0 = a.width(), y0 = a.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (std::memcmp(a.pixel(x, y), b.pixel(x, y), 4) != 0) {
                const int py = a.height() - 1 - y;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, py);
                y1 = std::max(y1, py);
            }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// A picture of vertical one-pixel stripes, black and white, that any blur turns grey.
Image stripes(int w, int h)
{
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
            p[0] = p[1] = p[2] = (x % 2) ? 255 : 0;
            p[3] = 255;
        }
    return Image::fromBitmap(Bitmap(w, h, std::move(px)));
}

} // namespace

TEST(BlurRegion, ActiveFromStartUntilBeforeEndAndLabelled)
{
    const BlurRegion r = region(2, 5, QRectF(0, 0, 1, 1));
    EXPECT_FALSE(r.isActive(1.999));
    EXPECT_TRUE(r.isActive(2.0));
    EXPECT_TRUE(r.isActive(4.999));
    EXPECT_FALSE(r.isActive(5.0));
    EXPECT_EQ(BlurRegion::label(BlurRegion::Style::blur), "Blur");
    EXPECT_EQ(BlurRegion::label(BlurRegion::Style::pixelate), "Pixelate");
    EXPECT_EQ(BlurRegion::styles[0], BlurRegion::Style::blur);
}

TEST(BlurRegion, JsonRoundTripAndStrictReading)
{
    const QUuid id = QUuid::fromString(QStringLiteral("{6F1C2B0A-4E34-4E4B-9A6E-2C1D7A5B9E10}"));
    const BlurRegion byHand{id, 2.5, 7.5, QRectF(0.35, 0.42, 0.3, 0.12), BlurRegion::Style::blur, std::nullopt};
    const QJsonObject o = byHand.toJson().toObject();
    EXPECT_EQ(o.value("id").toString(), "6F1C2B0A-4E34-4E4B-9A6E-2C1D7A5B9E10");
    EXPECT_EQ(o.value("style").toString(), "blur");
    EXPECT_FALSE(o.contains("found"));
    EXPECT_EQ(QJsonDocument(o.value("rect").toArray()).toJson(QJsonDocument::Compact), "[[0.35,0.42],[0.3,0.12]]");
    EXPECT_EQ(BlurRegion::fromJson(o), byHand);

    BlurRegion scanned = byHand;
    scanned.style = BlurRegion::Style::pixelate;
    scanned.found = QStringLiteral("Email");
    EXPECT_EQ(BlurRegion::fromJson(scanned.toJson()), scanned);
    EXPECT_NE(scanned, byHand);

    // "found": null reads as absent; an unknown style and a missing member fail.
    QJsonObject withNull = o;
    withNull.insert("found", QJsonValue::Null);
    EXPECT_EQ(BlurRegion::fromJson(withNull).found, std::nullopt);
    QJsonObject badStyle = o;
    badStyle.insert("style", "smudge");
    EXPECT_THROW(BlurRegion::fromJson(badStyle), platform::json::DecodingError);
    for (const char* key : {"id", "start", "end", "rect", "style"}) {
        SCOPED_TRACE(key);
        QJsonObject missing = o;
        missing.remove(key);
        EXPECT_THROW(BlurRegion::fromJson(missing), platform::json::DecodingError);
    }
}

TEST(BlurFilter, ChangesOnlyItsWholePixelRectangleAndOnlyWhileActive)
{
    // (0.35, 0.42, 0.3, 0.12) of 1920 × 1080 spans (672, 496.8, 576, 129.6): whole pixels
    // (672, 496, 576, 131) with the origin at the bottom left.
    const Image screen = stripes(1920, 1080);
    const QRectF frame(0, 0, 1920, 1080);
    const Bitmap plain = rendered(screen, frame);
    for (const auto style : BlurRegion::styles) {
        SCOPED_TRACE(BlurRegion::label(style).toStdString());
        const std::vector<BlurRegion> list{region(2, 5, QRectF(0.35, 0.42, 0.3, 0.12), style)};
        EXPECT_EQ(BlurFilter::apply(list, 5.0, screen).node(), screen.node());
        EXPECT_EQ(BlurFilter::apply(list, 1.9, screen).node(), screen.node());
        const Bitmap hidden = rendered(BlurFilter::apply(list, 2.0, screen), frame);
        EXPECT_EQ(changed(plain, hidden), QRect(672, 496, 576, 131));
        // The stripes are gone inside: neighbours are alike.
        const Rgba a = at(hidden, 900, 560), b = at(hidden, 901, 560);
        EXPECT_NEAR(a.r, b.r, 12);
        EXPECT_EQ(a.a, 255);
    }
}

TEST(BlurFilter, ClipsToTheFrameAndSkipsEmptyRegions)
{
    const Image screen = stripes(200, 100);
    const QRectF frame(0, 0, 200, 100);
    const Bitmap plain = rendered(screen, frame);
    const Bitmap corner = rendered(BlurFilter::apply({region(0, 1, QRectF(0.9, 0.9, 0.3, 0.3))}, 0, screen), frame);
    // The visible part: x 180 … 200, the bottom tenth (y 0 … 10 from the bottom).
    EXPECT_EQ(changed(plain, corner), QRect(180, 0, 20, 10));
    for (const QRectF r : {QRectF(1.2, 0.2, 0.3, 0.3), QRectF(0.5, 0.5, 0, 0.2), QRectF(0.5, 0.5, 0.2, 0)}) {
        const Image kept = BlurFilter::apply({region(0, 1, r)}, 0, screen);
        EXPECT_EQ(changed(plain, rendered(kept, frame)), QRect());
    }
}

TEST(BlurFilter, OverlapsShowTheLaterPatchMadeFromTheInput)
{
    // Lines of text on a gradient: blurring or pixelating twice would differ from once.
    const Image screen = Image::fromPixelBuffer(kestrine::test::desktopScreen(400, 200));
    const QRectF frame(0, 0, 400, 200);
    const BlurRegion first = region(0, 1, QRectF(0.1, 0.1, 0.5, 0.6), BlurRegion::Style::pixelate);
    const BlurRegion second = region(0, 1, QRectF(0.3, 0.3, 0.5, 0.6));
    const Bitmap both = rendered(BlurFilter::apply({first, second}, 0.5, screen), frame);
    const Bitmap onlySecond = rendered(BlurFilter::apply({second}, 0.5, screen), frame);
    const Bitmap onlyFirst = rendered(BlurFilter::apply({first}, 0.5, screen), frame);
    // Second region in pixels: x 120 … 320, y 20 … 140 from the bottom; first: x 40 … 240, y 60 … 180.
    for (auto [x, y] : {std::pair{130, 70}, {200, 130}, {239, 139}})
        EXPECT_EQ(at(both, x, y), at(onlySecond, x, y)) << x << "," << y;
    // Where only the first lies, its patch.
    EXPECT_EQ(at(both, 60, 170), at(onlyFirst, 60, 170));
    // The same region twice over hides it once.
    const Bitmap twice = rendered(BlurFilter::apply({second, second}, 0.5, screen), frame);
    EXPECT_EQ(twice, onlySecond);
    // (What blurring the blurred picture would give is visibly different.)
    const Bitmap compounded = rendered(BlurFilter::apply({second}, 0.5, BlurFilter::apply({second}, 0.5, screen)), frame);
    EXPECT_NE(compounded, onlySecond);
}

TEST(BlurFilter, PixelateBlocksAreAlignedToTheRegionCorner)
{
    // A 120 × 60 region of a position gradient: m = 60, blocks max(60 / 6, 10) = 10 pixels.
    const auto buffer = kestrine::test::testScreen(400, 300);
    const Image screen = Image::fromPixelBuffer(buffer);
    // x 100 … 220, y from the top 90 … 150, so from the bottom 150 … 210.
    const BlurRegion r = region(0, 1, QRectF(0.25, 0.3, 0.3, 0.2), BlurRegion::Style::pixelate);
    const Bitmap b = rendered(BlurFilter::apply({r}, 0, screen), QRectF(0, 0, 400, 300));
    for (int bx = 0; bx < 12; ++bx)
        for (int by = 0; by < 6; ++by) {
            const int x = 100 + bx * 10, y = 150 + by * 10;
            // Uniform inside a block, different from the next block along x.
            EXPECT_EQ(at(b, x, y), at(b, x + 9, y + 9));
            if (bx < 11) {
                EXPECT_NE(at(b, x + 9, y).r, at(b, x + 10, y).r);
            }
        }
}

TEST(BlurFilter, BlurStrengthFollowsTheRegionSize)
{
    // A white square on black, blurred as a region covering both: the bigger the region, the
    // wider the blur (sigma 0.18 m then 0.08 m, at least 8 and 4), so the edge spreads further.
    auto spread = [](int side) {
        const int W = side * 2;
        std::vector<std::uint8_t> px(std::size_t(W) * W * 4, 0);
        for (int y = 0; y < W; ++y)
            for (int x = 0; x < W; ++x) {
                std::uint8_t* p = px.data() + (std::size_t(y) * W + x) * 4;
                p[0] = p[1] = p[2] = x >= side ? 255 : 0;
                p[3] = 255;
            }
        const Image img = Image::fromBitmap(Bitmap(W, W, std::move(px)));
        const Bitmap b = rendered(BlurFilter::apply({region(0, 1, QRectF(0, 0, 1, 1))}, 0, img), QRectF(0, 0, W, W));
        // Distance from the edge at which the grey reaches 90 % white.
        const int y = W / 2;
        for (int x = side; x < W; ++x)
            if (at(b, x, y).r >= 230)
                return x - side;
        return W;
    };
    // m = 40: sigmas 8 and 4 (combined 8.94): 90 % at 1.28 sigma ≈ 11.5 px.
    EXPECT_NEAR(spread(20), 11, 2);
    // m = 400: sigmas 72 and 32 (combined 78.8): ≈ 101 px.
    EXPECT_NEAR(spread(200), 101, 4);
}
