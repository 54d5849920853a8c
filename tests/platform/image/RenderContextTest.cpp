#include "platform/image/Filter.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/RenderContext.h"
#include "platform/image/detail/Arena.h"
#include "platform/image/detail/Wide.h"

#include "support/ImageProbe.h"

#include <gtest/gtest.h>

#include <cstring>

#include <QThreadPool>

#include <cmath>
#include <cstdlib>
#include <thread>

using namespace kestrine::platform::image;
using kestrine::test::ImageProbe;
using kestrine::test::Rgba;

namespace {

// A picture that uses every kind of neighbourhood: a blurred shadow, a scaled and masked
// picture, a gradient and a soft disk.
Image busyPicture()
{
    std::vector<std::uint8_t> px(97 * 61 * 4);
    for (int i = 0; i < 97 * 61; ++i) {
        px[i * 4] = std::uint8_t((i * 7) % 256);
        px[i * 4 + 1] = std::uint8_t((i / 97) * 4);
        px[i * 4 + 2] = std::uint8_t(((i % 97) + (i / 97)) % 2 ? 255 : 0);
        px[i * 4 + 3] = 255;
    }
    const Image photo = Image::fromBitmap(Bitmap(97, 61, std::move(px)));
    const QRectF card(41.3, 37.6, 211.4, 133.2);
    const Image background = Filter::linearGradient(QPointF(0, 250), Color{0.2, 0.3, 0.6, 1}, QPointF(300, 0),
                                                    Color{0.8, 0.4, 0.5, 1});
    const Image shadow = Filter::gaussianBlur(Filter::roundedRectangle(card.translated(0, -4), 12, Color{0, 0, 0, 0.6}), 9);
    const Image content = photo.transformed(QTransform::fromScale(card.width() / 97, card.height() / 61)
                                            * QTransform::fromTranslate(card.x(), card.y()));
    const Image masked = Filter::blendWithAlphaMask(content, Image(), Filter::roundedRectangle(card, 12, Color{1, 1, 1, 1}));
    const Image dot = Filter::radialGradient(QPointF(200, 60), 20, 22, Color{1, 1, 1, 0.8}, Color{1, 1, 1, 0})
                          .cropped(QRectF(176, 36, 48, 48));
    const Image glow = Filter::gaussianBlur(Filter::roundedRectangle(QRectF(20, 150, 60, 40), 8, Color{1, 1, 0.5, 0.7}), 30);
    return dot.composited(masked.composited(shadow.composited(glow.composited(background)))).cropped(QRectF(0, 0, 300, 250));
}

int maxDifference(const Bitmap& a, const Bitmap& b)
{
    int worst = 0;
    for (int i = 0; i < a.width() * a.height() * 4; ++i)
        worst = std::max(worst, std::abs(int(a.data()[i]) - int(b.data()[i])));
    return worst;
}

} // namespace

TEST(RenderContext, TilesJoinWithoutSeams)
{
    const Image picture = busyPicture();
    const QRectF rect(-7, -5, 310, 262);
    const Bitmap whole = RenderContext({.threads = 1, .tileSize = 1024}).createBitmap(picture, rect);
    for (int tile : {16, 34, 256}) {
        SCOPED_TRACE(tile);
        const Bitmap tiled = RenderContext({.threads = 0, .tileSize = tile}).createBitmap(picture, rect);
        ASSERT_EQ(tiled.width(), whole.width());
        EXPECT_LE(maxDifference(whole, tiled), 1);
    }
    ImageProbe(picture, rect).save("busy-picture");
}

TEST(RenderContext, BgraAndNv12Targets)
{
    const Image picture = Image::constantColor(Color{1, 0.5, 0, 1}).cropped(QRectF(0, 0, 3, 2));
    const auto bgra = PixelBuffer::create(PixelFormat::BGRA, 4, 2);
    RenderContext().render(picture, *bgra);
    const std::uint8_t* p = bgra->data();
    EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}), (Rgba{0, 128, 255, 255}));
    p += 3 * 4; // outside the extent: transparent
    EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}), (Rgba{0, 0, 0, 0}));

    // The bounds' top-left pixel becomes the buffer's first pixel.
    const Image rows = Image::constantColor(Color{1, 1, 1, 1}).cropped(QRectF(0, 10, 1, 1));
    const auto shifted = PixelBuffer::create(PixelFormat::BGRA, 1, 3);
    RenderContext().render(rows, *shifted, QRectF(0, 9, 1, 3));
    EXPECT_EQ(shifted->data()[shifted->bytesPerRow() * 1 + 3], 255);
    EXPECT_EQ(shifted->data()[shifted->bytesPerRow() * 0 + 3], 0);
    EXPECT_EQ(shifted->data()[shifted->bytesPerRow() * 2 + 3], 0);

    // NV12: white above, black below, odd size and small tiles so blocks meet tile edges.
    const Image half = Image::constantColor(Color{1, 1, 1, 1}).cropped(QRectF(0, 4, 7, 3));
    const auto nv = PixelBuffer::create(PixelFormat::NV12, 7, 7);
    RenderContext({.threads = 0, .tileSize = 4}).render(half, *nv);
    EXPECT_EQ(nv->data(0)[0], 235);
    EXPECT_EQ(nv->data(0)[nv->bytesPerRow(0) * 2 + 6], 235);
    EXPECT_EQ(nv->data(0)[nv->bytesPerRow(0) * 3 + 6], 16);
    EXPECT_EQ(nv->data(1)[0], 128);
    EXPECT_EQ(nv->data(1)[nv->bytesPerRow(1) * 3 + 6], 128);
}

TEST(RenderContext, Nv12SourceDecodes)
{
    const auto nv = PixelBuffer::create(PixelFormat::NV12, 4, 4);
    nv->fill(200, 100, 50, 255);
    const ImageProbe p(Image::fromPixelBuffer(nv), QRectF(0, 0, 4, 4));
    const Rgba c = p.at(3, 3);
    EXPECT_NEAR(c.r, 200, 2);
    EXPECT_NEAR(c.g, 100, 2);
    EXPECT_NEAR(c.b, 50, 2);
    EXPECT_EQ(c.a, 255);
}

// Every pixel of an NV12 picture of varied codes decodes by the matrix's formula, its chroma
// from its own 2 × 2 block, wherever a region starts and however wide it is (the vector loop
// works four pixels from an even column, the rest one at a time).
TEST(RenderContext, Nv12SourceDecodesEveryPixelByItsBlock)
{
    const int w = 23, h = 6;
    for (const YCbCrMatrix matrix : {YCbCrMatrix::Bt709, YCbCrMatrix::Bt601}) {
        const auto nv = PixelBuffer::create(PixelFormat::NV12, w, h);
        nv->setMatrix(matrix);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                nv->mutableData(0)[nv->bytesPerRow(0) * y + x] = std::uint8_t(16 + (x * 37 + y * 11) % 220);
        for (int y = 0; y < (h + 1) / 2; ++y)
            for (int x = 0; x < w + 1; ++x)
                nv->mutableData(1)[nv->bytesPerRow(1) * y + x] = std::uint8_t(16 + (x * 53 + y * 29) % 225);
        const double kr = matrix == YCbCrMatrix::Bt709 ? 0.2126 : 0.299, kb = matrix == YCbCrMatrix::Bt709 ? 0.0722 : 0.114;
        const double kg = 1 - kr - kb;
        const Image picture = Image::fromPixelBuffer(nv);
        for (const int x0 : {0, 1, 2, 3}) {
            for (const int width : {1, 2, 3, 4, 5, 7, 8, 9, w - x0}) {
                if (x0 + width > w)
                    continue;
                // Picture rows count from the bottom: bounds over rows 1 … 4 from the top.
                const ImageProbe p(picture, QRectF(x0, h - 5, width, 4));
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < width; ++i) {
                        const int x = x0 + i, y = 1 + j;
                        const double luma = (nv->data(0)[nv->bytesPerRow(0) * y + x] - 16) / 219.0;
                        const double cb = (nv->data(1)[nv->bytesPerRow(1) * (y / 2) + (x / 2) * 2] - 128) / 224.0;
                        const double cr = (nv->data(1)[nv->bytesPerRow(1) * (y / 2) + (x / 2) * 2 + 1] - 128) / 224.0;
                        const double r = luma + 2 * (1 - kr) * cr, b = luma + 2 * (1 - kb) * cb;
                        const double g = (luma - kr * r - kb * b) / kg;
                        auto code = [](double v) { return std::clamp(v, 0.0, 1.0) * 255; };
                        const Rgba c = p.at(x, h - 1 - y);
                        ASSERT_NEAR(c.r, code(r), 1) << "x " << x << " y " << y;
                        ASSERT_NEAR(c.g, code(g), 1) << "x " << x << " y " << y;
                        ASSERT_NEAR(c.b, code(b), 1) << "x " << x << " y " << y;
                        ASSERT_EQ(c.a, 255);
                    }
            }
        }
    }
}

TEST(RenderContext, SeveralThreadsRenderAtOnce)
{
    const Image picture = busyPicture();
    const RenderContext context;
    const Bitmap reference = context.createBitmap(picture, QRectF(0, 0, 300, 250));
    // From plain threads and from the shared Qt pool, whose threads may be busy rendering.
    std::vector<std::thread> threads;
    std::atomic<int> same{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 3; ++i)
                if (context.createBitmap(picture, QRectF(0, 0, 300, 250)) == reference)
                    ++same;
        });
    for (int t = 0; t < 8; ++t)
        QThreadPool::globalInstance()->start([&] {
            if (context.createBitmap(picture, QRectF(0, 0, 300, 250)) == reference)
                ++same;
        });
    for (auto& t : threads)
        t.join();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(same.load(), 20);
}

TEST(RenderContext, EmptyAndEndlessRequests)
{
    EXPECT_TRUE(RenderContext().createBitmap(Image::constantColor(Color{}), QRectF()).isNull());
    EXPECT_TRUE(RenderContext().createBitmap(Image::constantColor(Color{}), Image::infiniteExtent()).isNull());
    const Bitmap nothing = RenderContext().createBitmap(Image(), QRectF(0, 0, 2, 2));
    ASSERT_FALSE(nothing.isNull());
    EXPECT_EQ(nothing.pixel(1, 1)[3], 0);
    // A picture shrunk a thousand times still renders, with bounded scratch memory.
    const Image huge = Filter::linearGradient(QPointF(0, 0), Color{0, 0, 0, 1}, QPointF(1e5, 0), Color{1, 1, 1, 1})
                           .cropped(QRectF(0, 0, 1e5, 1e5));
    const ImageProbe small(huge.transformed(QTransform::fromScale(0.001, 0.001)), QRectF(0, 0, 100, 100));
    EXPECT_NEAR(small.at(50, 50).r, 128, 2);
}

TEST(RenderContext, WideAndPortableLoopsAgree)
{
    // The loops with 256-bit vectors (where the processor has them) and the portable ones.
    const Image picture = busyPicture();
    const auto frame = PixelBuffer::create(PixelFormat::BGRA, 333, 207);
    frame->fill(10, 200, 90, 255);
    const Image scaled = Image::fromPixelBuffer(frame).transformed(QTransform::fromScale(0.71, 0.83));
    const QRectF rect(0, 0, 300, 250);
    const Bitmap wideBusy = RenderContext().createBitmap(picture, rect);
    const Bitmap wideScaled = RenderContext().createBitmap(scaled, rect);
    kestrine::platform::image::detail::wide::setEnabled(false);
    const Bitmap plainBusy = RenderContext().createBitmap(picture, rect);
    const Bitmap plainScaled = RenderContext().createBitmap(scaled, rect);
    // NV12 of an odd size whose tiles end on odd columns and rows, with a part off the picture
    // (black): the wide luma and chroma loops give the portable codes exactly.
    const auto nv12 = [&](bool wideLoops) {
        kestrine::platform::image::detail::wide::setEnabled(wideLoops);
        const auto b = PixelBuffer::create(PixelFormat::NV12, 331, 263);
        b->setMatrix(YCbCrMatrix::Bt709);
        RenderContext({.threads = 0, .tileSize = 70}).render(picture, *b, QRectF(-13, -7, 331, 263));
        return b;
    };
    const auto wideNv12 = nv12(true);
    const auto plainNv12 = nv12(false);
    kestrine::platform::image::detail::wide::setEnabled(true);
    EXPECT_LE(maxDifference(wideBusy, plainBusy), 1);
    EXPECT_LE(maxDifference(wideScaled, plainScaled), 1);
    EXPECT_EQ(kestrine::test::pixelOf(plainScaled, 100, 100), (Rgba{10, 200, 90, 255}));
    for (int plane = 0; plane < 2; ++plane) {
        const int rows = plane == 0 ? 263 : 132, bytes = plane == 0 ? 331 : 332;
        int differing = 0;
        for (int y = 0; y < rows; ++y)
            differing += std::memcmp(wideNv12->data(plane) + wideNv12->bytesPerRow(plane) * std::size_t(y),
                                     plainNv12->data(plane) + plainNv12->bytesPerRow(plane) * std::size_t(y),
                                     std::size_t(bytes)) != 0;
        EXPECT_EQ(differing, 0) << "plane " << plane;
    }
    // The picture really reached the buffer: luma varies, and the part off it is black.
    EXPECT_EQ(plainNv12->data(0)[0], 16);
    EXPECT_NE(plainNv12->data(0)[plainNv12->bytesPerRow(0) * 150 + 150], plainNv12->data(0)[plainNv12->bytesPerRow(0) * 100 + 60]);
}

TEST(RenderContext, ResamplingTablesKeptBetweenRendersGiveTheSamePictures)
{
    // A thread keeps the resampler's tables of its last renders. Maps that differ only a
    // little (a hair's offset, a mirror, another scale or edge) must never share one: each
    // render on a thread that drew all the others first equals the same render on a fresh
    // thread, which computes every table anew.
    std::vector<std::uint8_t> px(64 * 40 * 4);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = std::uint8_t((i * 37 + i / 256) % 251);
    for (std::size_t i = 3; i < px.size(); i += 4)
        px[i] = 255;
    const Image photo = Image::fromBitmap(Bitmap(64, 40, std::move(px)));
    struct Case {
        const char* name;
        QTransform t;
    };
    const Case cases[] = {
        {"reduced", QTransform::fromScale(0.86, 0.86) * QTransform::fromTranslate(3.25, 2.5)},
        {"moved a tenth", QTransform::fromScale(0.86, 0.86) * QTransform::fromTranslate(3.35, 2.5)},
        {"moved a hair", QTransform::fromScale(0.86, 0.86) * QTransform::fromTranslate(3.25 + 1e-7, 2.5)},
        {"enlarged", QTransform::fromScale(1.29, 1.29) * QTransform::fromTranslate(-7.5, -4.75)},
        {"enlarged a hair more", QTransform::fromScale(1.29 + 1e-9, 1.29) * QTransform::fromTranslate(-7.5, -4.75)},
        {"mirrored", QTransform::fromScale(-0.86, 0.86) * QTransform::fromTranslate(60, 2.5)},
        {"halved", QTransform::fromScale(0.5, 0.5)},
        {"quartered", QTransform::fromScale(0.25, 0.3)},
        {"whole pixels", QTransform::fromTranslate(5, 3)},
    };
    const RenderContext context({.threads = 1, .tileSize = 16});
    const QRectF rect(-4, -4, 96, 64);
    auto fresh = [&](const Image& picture) {
        Bitmap b;
        std::thread([&] { b = context.createBitmap(picture, rect); }).join();
        return b;
    };
    std::vector<Bitmap> warm;
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases)
            warm.push_back(context.createBitmap(photo.transformed(c.t), rect));
    for (std::size_t i = 0; i < warm.size(); ++i) {
        const Case& c = cases[i % std::size(cases)];
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(warm[i] == fresh(photo.transformed(c.t)));
    }
    // Pictures a tenth of a pixel apart differ, so the comparison above can tell tables apart.
    EXPECT_FALSE(warm[0] == warm[1]);
}

TEST(RenderContext, ScratchKeptAfterARenderIsBounded)
{
    // The widest tiles of a big blur need far more scratch than a frame's tiles. A context told
    // to keep little gives the rest back after each tile, and draws the same picture; the
    // default keeps it for the next render.
    const QRectF rect(0, 0, 1600, 1000);
    const Image shadow =
        Filter::gaussianBlur(Filter::roundedRectangle(QRectF(100, 100, 1400, 800), 40, Color{0, 0, 0, 0.6}), 60)
            .cropped(rect);
    auto render = [&](RenderContext::Options o, std::size_t& kept) {
        Bitmap b;
        std::thread([&] {
            b = RenderContext(o).createBitmap(shadow, rect);
            kept = kestrine::platform::image::detail::Arena::forThisThread().capacity();
        }).join();
        return b;
    };
    const std::size_t bound = std::size_t(8) << 20;
    std::size_t keptByDefault = 0, keptBounded = 0;
    const Bitmap byDefault = render({.threads = 1}, keptByDefault);
    const Bitmap bounded = render({.threads = 1, .keptScratch = bound}, keptBounded);
    EXPECT_GT(keptByDefault, bound);
    EXPECT_LE(keptBounded, bound);
    EXPECT_TRUE(bounded == byDefault);
}
