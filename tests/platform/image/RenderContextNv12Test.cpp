// Rendering into NV12 writes some parts as codes straight from codes (an NV12 picture resampled
// plane by plane inside its opaque core, a captured BGRA picture resampled from its bytes, an
// opaque bitmap converted once and copied). Those parts must match what the float road draws:
// within one code value, over a table of cards.
#include "platform/image/Filter.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/RenderContext.h"
#include "platform/image/detail/Pixels.h"
#include "platform/image/detail/Wide.h"

#include <gtest/gtest.h>

#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace kestrine::platform::image;

namespace {

std::uint32_t hash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Noise with some structure (bands and a ramp), its codes inside the colours red, green and
// blue can show, so the float road clamps nothing.
std::shared_ptr<PixelBuffer> source(int w, int h, YCbCrMatrix m, std::uint32_t seed)
{
    auto b = PixelBuffer::create(PixelFormat::NV12, w, h);
    b->setMatrix(m);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->mutableData(0)[b->bytesPerRow(0) * y + x] =
                std::uint8_t(60 + (x * 3 + y) % 60 + hash(seed + y * 7919 + x) % 70);
    for (int y = 0; y < b->planeHeight(1); ++y)
        for (int x = 0; x < b->planeWidth(1) * 2; ++x)
            b->mutableData(1)[b->bytesPerRow(1) * y + x] = std::uint8_t(118 + hash(seed * 3 + y * 131 + x) % 21);
    return b;
}

// A captured picture in BGRA: noise over bands and ramps, full range, opaque unless said.
std::shared_ptr<PixelBuffer> capturedSource(int w, int h, std::uint32_t seed)
{
    auto b = PixelBuffer::create(PixelFormat::BGRA, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b->mutableData(0) + b->bytesPerRow(0) * y + x * 4;
            p[0] = std::uint8_t(hash(seed + y * 7919 + x) % 256);
            p[1] = std::uint8_t((x * 5 + y * 3) % 256);
            p[2] = std::uint8_t(((x / 7 + y / 5) % 2) * 200 + hash(seed * 5 + x * 31 + y) % 56);
            p[3] = 255;
        }
    return b;
}

Bitmap backdrop(int w, int h, std::uint32_t seed)
{
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int i = 0; i < w * h; ++i) {
        px[i * 4] = std::uint8_t(hash(seed + i) % 256);
        px[i * 4 + 1] = std::uint8_t((i % w) * 255 / std::max(w - 1, 1));
        px[i * 4 + 2] = std::uint8_t(hash(seed ^ (i * 3)) % 256);
        px[i * 4 + 3] = 255;
    }
    return Bitmap(w, h, std::move(px));
}

struct Card {
    std::string name;
    int width, height;       // the frame
    int sourceWidth, sourceHeight;
    double sx, sy, tx, ty;   // the source placed by scale then move
    double radius;           // rounded corners (0: a plain card)
    bool pointer;            // a soft translucent disk over the card's edge
    int bx, by;              // the backdrop (4 px larger on each side) moved by this
    YCbCrMatrix matrix;
    bool captured = false;   // the source a captured BGRA picture rather than NV12
};

void PrintTo(const Card& c, std::ostream* os) { *os << c.name; }

class Nv12Direct : public ::testing::TestWithParam<Card> {};

TEST_P(Nv12Direct, MatchesTheFloatRoadWithinOneCode)
{
    const Card& c = GetParam();
    const std::shared_ptr<PixelBuffer> screen = c.captured ? capturedSource(c.sourceWidth, c.sourceHeight, 17)
                                                           : source(c.sourceWidth, c.sourceHeight, c.matrix, 17);
    const Image placed = Image::fromPixelBuffer(screen).transformed(QTransform::fromScale(c.sx, c.sy)
                                                                    * QTransform::fromTranslate(c.tx, c.ty));
    Image card = placed;
    if (c.radius > 0)
        card = Filter::blendWithAlphaMask(placed, Image::empty(),
                                          Filter::roundedRectangle(placed.extent(), c.radius, Color{1, 1, 1, 1})
                                              .cropped(placed.extent()));
    const Image under = Image::fromBitmap(backdrop(c.width + 8, c.height + 8, 5)).translated(c.bx, c.by);
    Image frame = card.composited(under);
    if (c.pointer) {
        const QPointF at = placed.extent().topRight() - QPointF(3, 5);
        frame = Filter::radialGradient(at, 4, 11, Color{0.9, 0.2, 0.1, 0.8}, Color::clear())
                    .cropped(QRectF(at - QPointF(12, 12), QSizeF(24, 24)))
                    .composited(frame);
    }
    frame = frame.cropped(QRectF(0, 0, c.width, c.height));

    for (const int tile : {0, 64, 30}) {
        SCOPED_TRACE("tile " + std::to_string(tile));
        auto direct = PixelBuffer::create(PixelFormat::NV12, c.width, c.height);
        auto floats = PixelBuffer::create(PixelFormat::NV12, c.width, c.height);
        direct->setMatrix(c.matrix);
        floats->setMatrix(c.matrix);
        direct->fill(1, 2, 3, 255); // junk the render must cover
        RenderContext({1, tile, true, true}).render(frame, *direct);
        RenderContext({1, tile, false}).render(frame, *floats);
        for (int plane = 0; plane < 2; ++plane) {
            int worst = 0, wx = 0, wy = 0;
            const int bytes = plane == 0 ? c.width : direct->planeWidth(1) * 2;
            for (int y = 0; y < direct->planeHeight(plane); ++y)
                for (int x = 0; x < bytes; ++x) {
                    const int d = std::abs(int(direct->data(plane)[direct->bytesPerRow(plane) * y + x])
                                           - int(floats->data(plane)[floats->bytesPerRow(plane) * y + x]));
                    if (d > worst) {
                        worst = d;
                        wx = x;
                        wy = y;
                    }
                }
            EXPECT_LE(worst, 1) << "plane " << plane << " at byte " << wx << ", row " << wy;
        }
    }
}

const YCbCrMatrix k709 = YCbCrMatrix::Bt709, k601 = YCbCrMatrix::Bt601;

INSTANTIATE_TEST_SUITE_P(
    Cards, Nv12Direct,
    ::testing::Values(
        Card{"FourFifthsOnEvenPixels", 320, 180, 320, 180, 0.8, 0.8, 32, 18, 0, false, -4, -4, k709},
        Card{"FourFifthsOnFractions", 384, 216, 384, 216, 0.8, 0.8, 38.4, 21.7, 0, false, -4, -4, k709},
        Card{"RoundedWithAPointer", 320, 180, 400, 250, 0.62, 0.62, 35.5, 13.25, 14, true, -3, -5, k709},
        Card{"ZoomedPastTheFrameEdges", 320, 180, 160, 90, 2.5, 2.5, -20.3, -11, 0, false, -4, -4, k709},
        Card{"ReducedToAQuarter", 256, 160, 640, 400, 0.27, 0.27, 41, 27.5, 6, false, -1, -8, k709},
        Card{"Mirrored", 300, 200, 240, 160, -0.9, 0.9, 260.5, 20, 0, true, -4, -4, k709},
        Card{"StretchedUnevenly", 288, 224, 200, 200, 1.13, 0.7, 7, 40.4, 9, false, -2, -6, k709},
        Card{"OddSizes", 331, 263, 101, 77, 2.13, 1.7, 17.3, 9.6, 5, true, -3, -3, k709},
        Card{"OddSizesReduced", 227, 151, 333, 219, 0.55, 0.61, 19, 8.5, 0, false, -5, -1, k709},
        Card{"Bt601Card", 320, 180, 320, 180, 0.8, 0.8, 32.5, 18, 10, true, -4, -4, k601},
        Card{"Bt601Zoomed", 256, 144, 128, 72, 3.1, 3.1, -40, -30, 0, false, -3, -4, k601},
        Card{"CapturedFourFifths", 320, 180, 320, 180, 0.86, 0.86, 22.4, 12.6, 12, true, -4, -4, k709, true},
        Card{"CapturedZoomed", 320, 180, 320, 180, 1.29, 1.29, -47.3, -25.1, 0, true, -4, -4, k709, true},
        Card{"CapturedAtHalfSize", 256, 160, 400, 250, 0.5, 0.5, 27, 17.5, 6, false, -1, -8, k709, true},
        Card{"CapturedReducedToAQuarter", 256, 160, 640, 400, 0.27, 0.27, 41, 27.5, 6, false, -1, -8, k709, true},
        Card{"CapturedCameraMirrored", 300, 200, 240, 135, -0.6667, 0.6667, 230.5, 41, 0, false, -4, -4, k709, true},
        Card{"CapturedOddSizes", 331, 263, 101, 77, 2.13, 1.7, 17.3, 9.6, 5, true, -3, -3, k709, true},
        Card{"CapturedBt601", 320, 180, 320, 180, 0.8, 0.8, 32.5, 18, 10, true, -4, -4, k601, true}),
    [](const ::testing::TestParamInfo<Card>& info) { return info.param.name; });

// A source whose matrix is not the buffer's takes the float road, which converts between them.
TEST(Nv12DirectMatrix, ASourceOfTheOtherMatrixIsConvertedAsBefore)
{
    const auto screen = source(200, 120, YCbCrMatrix::Bt601, 3);
    const Image frame = Image::fromPixelBuffer(screen)
                            .transformed(QTransform::fromScale(0.8, 0.8) * QTransform::fromTranslate(20, 12))
                            .composited(Image::fromBitmap(backdrop(200, 120, 9)))
                            .cropped(QRectF(0, 0, 200, 120));
    auto direct = PixelBuffer::create(PixelFormat::NV12, 200, 120);
    auto floats = PixelBuffer::create(PixelFormat::NV12, 200, 120);
    RenderContext({1, 64, true, true}).render(frame, *direct);
    RenderContext({1, 64, false}).render(frame, *floats);
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < direct->planeHeight(plane); ++y)
            ASSERT_EQ(0, std::memcmp(direct->data(plane) + direct->bytesPerRow(plane) * y,
                                     floats->data(plane) + floats->bytesPerRow(plane) * y, 200))
                << "plane " << plane << " row " << y;
}

// The largest difference of a code between two NV12 buffers of the same size, either plane.
int largestDifference(const PixelBuffer& a, const PixelBuffer& b)
{
    int worst = 0;
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < a.planeHeight(plane); ++y)
            for (int x = 0; x < a.width() + (a.width() & 1); ++x)
                worst = std::max(worst, std::abs(int(a.data(plane)[a.bytesPerRow(plane) * y + x])
                                                 - int(b.data(plane)[b.bytesPerRow(plane) * y + x])));
    return worst;
}

// Patches of the source whose codes stand for colours red, green and blue can't show: bright
// luma under strong chroma, as a saturated edge leaves them after chroma subsampling.
struct Patch {
    int x, y, w, h; // source pixels, top row 0
};

void outOfGamut(PixelBuffer& b, const Patch& p)
{
    for (int y = p.y; y < p.y + p.h; ++y)
        for (int x = p.x; x < p.x + p.w; ++x) {
            b.mutableData(0)[b.bytesPerRow(0) * y + x] = 225;
            std::uint8_t* c = b.mutableData(1) + b.bytesPerRow(1) * (y / 2) + (x & ~1);
            c[0] = 40;  // far from blue
            c[1] = 230; // far towards red
        }
}

// A card of a source that is out of gamut in a few places: the tiles (and bands of rows) that
// read none of them are resampled plane by plane, the rest have their colours clamped through
// BGRA bytes, and the frame is within one code of the float road everywhere.
TEST(Nv12DirectGamut, OnlyWhatReadsColoursOutsideTakesTheFloatRoad)
{
    const std::vector<Patch> patches{{0, 0, 10, 10}, {161, 91, 1, 1}, {250, 150, 30, 6}, {300, 20, 7, 33}};
    constexpr int W = 320, H = 180;
    constexpr double scale = 0.8;
    const std::int64_t core = std::int64_t(W * scale) * std::int64_t(H * scale);
    for (const YCbCrMatrix m : {YCbCrMatrix::Bt709, YCbCrMatrix::Bt601})
        for (const int tile : {64, 48}) {
            SCOPED_TRACE(std::string(m == YCbCrMatrix::Bt709 ? "BT.709" : "BT.601") + ", tile " + std::to_string(tile));
            const auto clean = source(W, H, m, 29);
            auto spotted = PixelBuffer::create(PixelFormat::NV12, W, H);
            spotted->setMatrix(m);
            for (int plane = 0; plane < 2; ++plane)
                std::memcpy(spotted->mutableData(plane), clean->data(plane),
                            clean->bytesPerRow(plane) * std::size_t(clean->planeHeight(plane)));
            for (const Patch& p : patches)
                outOfGamut(*spotted, p);
            auto frameOf = [&](std::shared_ptr<PixelBuffer> s) {
                return Image::fromPixelBuffer(std::move(s))
                    .transformed(QTransform::fromScale(scale, scale) * QTransform::fromTranslate(32, 18))
                    .composited(Image::fromBitmap(backdrop(W, H, 7)))
                    .cropped(QRectF(0, 0, W, H));
            };
            std::atomic<std::int64_t> clampedBytes{0};
            auto draw = [&](const Image& frame, bool direct, std::atomic<std::int64_t>* counted) {
                auto out = PixelBuffer::create(PixelFormat::NV12, W, H);
                out->setMatrix(m);
                out->fill(1, 2, 3, 255);
                RenderContext::Options o{1, tile, direct, true};
                o.planePixels = counted;
                o.bytePixels = &clampedBytes;
                RenderContext(o).render(frame, *out);
                return out;
            };

            // In gamut, all of the card's core goes plane by plane.
            std::atomic<std::int64_t> cleanPlanes{0};
            const Image cleanFrame = frameOf(clean);
            EXPECT_LE(largestDifference(*draw(cleanFrame, true, &cleanPlanes), *draw(cleanFrame, false, nullptr)), 1);
            EXPECT_EQ(cleanPlanes.load(), core);

            // With the patches: still within one code of the float road.
            std::atomic<std::int64_t> spottedPlanes{0};
            const Image spottedFrame = frameOf(spotted);
            const auto direct = draw(spottedFrame, true, &spottedPlanes);
            const auto floats = draw(spottedFrame, false, nullptr);
            EXPECT_LE(largestDifference(*direct, *floats), 1);
            // Some of the core took the float road, but no more than the tiles' columns over
            // the bands of rows each patch reaches (its rows with the reading margin, each end
            // rounded out to a band of 16).
            std::int64_t reached = 0;
            for (const Patch& p : patches) {
                const int rows = int(std::ceil(scale * (p.h + 16))) + 2 * 16;
                const int columns = tile * (int(std::ceil(scale * (p.w + 16) / tile)) + 1);
                reached += std::int64_t(rows) * columns;
            }
            EXPECT_LT(spottedPlanes.load(), core);
            EXPECT_GE(spottedPlanes.load(), core - reached);
            // The rest of the core, clamped, still straight into codes (with 256-bit vectors).
            if (kestrine::platform::image::detail::wide::available())
                EXPECT_EQ(spottedPlanes.load() + clampedBytes.load(), core);
        }
}

// A captured BGRA card: all of its core goes straight from its bytes into codes. A picture
// presumed opaque that is not (a window with see-through parts) is drawn over what lies under
// it: the parts that read its see-through pixels take the float road.
TEST(Nv12DirectCaptured, OnlyOpaquePixelsAreWrittenStraightFromBytes)
{
    constexpr int W = 320, H = 180;
    constexpr double scale = 0.8;
    const std::int64_t core = std::int64_t(W * scale) * std::int64_t(H * scale);
    struct Case {
        const char* name;
        Patch clear;     // pixels made transparent (none: w == 0)
        bool allStraight; // whether the whole core goes straight
    };
    for (const Case& c : {Case{"opaque", {0, 0, 0, 0}, true}, Case{"a see-through window", {150, 60, 40, 30}, false},
                          Case{"see-through everywhere", {0, 0, W, H}, false}})
        for (const YCbCrMatrix m : {YCbCrMatrix::Bt709, YCbCrMatrix::Bt601}) {
            SCOPED_TRACE(std::string(c.name) + (m == YCbCrMatrix::Bt709 ? ", BT.709" : ", BT.601"));
            const auto screen = capturedSource(W, H, 23);
            for (int y = c.clear.y; y < c.clear.y + c.clear.h; ++y)
                std::memset(screen->mutableData(0) + screen->bytesPerRow(0) * y + c.clear.x * 4, 0,
                            std::size_t(c.clear.w) * 4);
            const Image frame = Image::fromPixelBuffer(screen)
                                    .transformed(QTransform::fromScale(scale, scale) * QTransform::fromTranslate(32, 18))
                                    .composited(Image::fromBitmap(backdrop(W, H, 7)))
                                    .cropped(QRectF(0, 0, W, H));
            std::atomic<std::int64_t> straight{0};
            RenderContext::Options o{1, 64, true, true};
            o.bytePixels = &straight;
            auto direct = PixelBuffer::create(PixelFormat::NV12, W, H);
            auto floats = PixelBuffer::create(PixelFormat::NV12, W, H);
            direct->setMatrix(m);
            floats->setMatrix(m);
            direct->fill(1, 2, 3, 255);
            RenderContext(o).render(frame, *direct);
            RenderContext({1, 64, false}).render(frame, *floats);
            EXPECT_LE(largestDifference(*direct, *floats), 1);
            if (!kestrine::platform::image::detail::wide::available()) {
                EXPECT_EQ(straight.load(), 0); // without 256-bit vectors all of it takes the float road
            } else if (c.allStraight) {
                EXPECT_EQ(straight.load(), core);
            } else {
                EXPECT_LT(straight.load(), core);
                if (c.clear.w == W)
                    EXPECT_EQ(straight.load(), 0);
            }
        }
}

// Where every code the card reads is out of gamut, none of it goes plane by plane: all of the
// core has its colours clamped through bytes.
TEST(Nv12DirectGamut, ASourceWhollyOutsideTakesOnlyTheFloatRoad)
{
    auto screen = source(200, 120, YCbCrMatrix::Bt709, 11);
    outOfGamut(*screen, {0, 0, 200, 120});
    const Image frame = Image::fromPixelBuffer(screen)
                            .transformed(QTransform::fromScale(0.8, 0.8) * QTransform::fromTranslate(20, 12))
                            .composited(Image::fromBitmap(backdrop(200, 120, 9)))
                            .cropped(QRectF(0, 0, 200, 120));
    std::atomic<std::int64_t> planes{0}, bytes{0};
    RenderContext::Options o{1, 64, true, true};
    o.planePixels = &planes;
    o.bytePixels = &bytes;
    auto direct = PixelBuffer::create(PixelFormat::NV12, 200, 120);
    auto floats = PixelBuffer::create(PixelFormat::NV12, 200, 120);
    RenderContext(o).render(frame, *direct);
    RenderContext({1, 64, false}).render(frame, *floats);
    EXPECT_EQ(planes.load(), 0);
    if (kestrine::platform::image::detail::wide::available())
        EXPECT_EQ(bytes.load(), std::int64_t(160) * 96);
    EXPECT_LE(largestDifference(*direct, *floats), 1);
}

// A bitmap of white, its alpha 1 within `inner` of the middle (and 0 within `hole`), falling
// to 0 over a pixel and a half beyond: the disk kept over the camera bubble, or a ring.
Bitmap diskMask(int side, double inner, double hole)
{
    std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
    const double c = side / 2.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
            const double a = std::clamp((inner + 1.5 - d) / 1.5, 0.0, 1.0) * (d < hole ? 0.0 : 1.0);
            std::uint8_t* p = px.data() + (std::size_t(y) * side + x) * 4;
            p[0] = p[1] = p[2] = p[3] = std::uint8_t(std::lround(a * 255));
        }
    return Bitmap(side, side, std::move(px));
}

// The camera in its bubble: where the kept disk lets the camera through wholly, its codes are
// resampled plane by plane; only the disk's edge goes through float pixels. The frame stays
// within one code of the float road either way.
TEST(Nv12DirectMask, TheOpaqueMiddleOfADiskMaskIsResampledPlaneByPlane)
{
    constexpr int W = 320, H = 240, side = 120, ox = 170, oy = 90;
    // Mirrored, its shorter side filling the square, as the bubble draws it.
    const auto camera = source(200, 150, YCbCrMatrix::Bt709, 41);
    const Image picture = Image::fromPixelBuffer(camera)
                              .transformed(QTransform::fromScale(-0.8, 0.8) * QTransform::fromTranslate(ox + 140, oy))
                              .cropped(QRectF(ox, oy, side, side));
    struct Case {
        const char* name;
        double hole;
        bool planes; // whether any of the camera goes plane by plane
    };
    constexpr double opaqueRadius = side / 2.0 - 2;
    for (const Case& c : {Case{"disk", 0, true}, Case{"ring clear in its middle", 30, false}}) {
        SCOPED_TRACE(c.name);
        const Image mask = Image::fromBitmap(diskMask(side, opaqueRadius, c.hole)).translated(ox, oy);
        const Image frame = Filter::blendWithAlphaMask(picture, Image::empty(), mask)
                                .composited(Image::fromBitmap(backdrop(W, H, 3)))
                                .cropped(QRectF(0, 0, W, H));
        for (const int tile : {64, 32}) {
            SCOPED_TRACE("tile " + std::to_string(tile));
            std::atomic<std::int64_t> planes{0};
            RenderContext::Options o{1, tile, true, true};
            o.planePixels = &planes;
            auto direct = PixelBuffer::create(PixelFormat::NV12, W, H);
            auto floats = PixelBuffer::create(PixelFormat::NV12, W, H);
            direct->fill(1, 2, 3, 255);
            RenderContext(o).render(frame, *direct);
            RenderContext({1, tile, false}).render(frame, *floats);
            EXPECT_LE(largestDifference(*direct, *floats), 1);
            if (c.planes) {
                // The square inscribed in the opaque disk (less a pixel of its radius for whole
                // pixels), each side rounded in to the chroma grid, goes plane by plane; nothing
                // outside the disk's square does.
                const int inscribed = int(std::sqrt(2.0) * (opaqueRadius - 1)) - 4;
                EXPECT_GE(planes.load(), std::int64_t(inscribed) * inscribed);
                EXPECT_LE(planes.load(), std::int64_t(side) * side);
            } else {
                EXPECT_EQ(planes.load(), 0);
            }
        }
    }
}

} // namespace

TEST(Nv12Bytes, EveryRowLengthConvertsAlikeOnBothLoopsAndWithinOneCodeOfTheFloatDecode)
{
    // A part's source row is converted to BGRA bytes from an even column to its own end, so a
    // pixel lands in a different place of the loop from part to part. Whatever the row's length,
    // the wide loop must give the portable loop's bytes where both take sixteen or eight at a
    // time, write nothing past the row, and stay within one code of the float decode clamped to
    // 0…1, codes outside what red, green and blue can show included.
    namespace d = kestrine::platform::image::detail;
    if (!d::wide::available())
        GTEST_SKIP() << "no 256-bit vectors here";
    constexpr int kLongest = 83;
    std::vector<std::uint8_t> ys(kLongest), uv(kLongest + 1);
    for (int i = 0; i < kLongest; ++i)
        ys[i] = std::uint8_t(hash(std::uint32_t(i) * 17) % 256);
    for (int i = 0; i <= kLongest; ++i)
        uv[i] = std::uint8_t(hash(std::uint32_t(i) * 29 + 5) % 256);
    for (const YCbCrMatrix m : {YCbCrMatrix::Bt709, YCbCrMatrix::Bt601}) {
        const d::YCbCrDecoder decoder(m);
        const d::Nv12Bytes weights(decoder);
        for (int n = 0; n <= kLongest; ++n) {
            std::vector<std::uint8_t> wide(std::size_t(n) * 4 + 8, 0xA5), plain(wide.size(), 0xA5);
            d::nv12ToBgraBytes(ys.data(), uv.data(), wide.data(), n, weights, decoder);
            d::wide::setEnabled(false);
            d::nv12ToBgraBytes(ys.data(), uv.data(), plain.data(), n, weights, decoder);
            d::wide::setEnabled(true);
            const std::size_t blocks = std::size_t(n / 16) * 16 * 4;
            ASSERT_TRUE(std::equal(wide.begin(), wide.begin() + blocks, plain.begin())) << "length " << n;
            ASSERT_TRUE(std::all_of(wide.begin() + std::size_t(n) * 4, wide.end(), [](std::uint8_t b) { return b == 0xA5; }))
                << "written past a row of " << n;
            for (int i = 0; i < n; ++i) {
                const float y = (float(ys[i]) - 16.0f) * decoder.ys;
                const float cb = float(uv[(i / 2) * 2]) - 128.0f, cr = float(uv[(i / 2) * 2 + 1]) - 128.0f;
                const float bgr[3] = {y + decoder.bu * cb, y + decoder.gu * cb + decoder.gv * cr, y + decoder.rv * cr};
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(std::abs(int(wide[i * 4 + c]) - int(std::lround(std::clamp(bgr[c], 0.0f, 1.0f) * 255.0f))), 1)
                        << "length " << n << ", pixel " << i << ", channel " << c;
                ASSERT_EQ(wide[i * 4 + 3], 255);
            }
        }
    }
}
