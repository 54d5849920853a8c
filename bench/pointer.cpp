// Drawing the pointer and captions into 1920 × 1080 output frames: the frame rendered alone,
// then with the pointer and two click rings added to its picture graph, then with a caption;
// the caption drawn from scratch (once per cue and width); and the sprites, made once per take.
// Frames render on two threads, the budget a live frame has; the differences between the
// frame-with and frame-alone figures are what the pointer and the caption cost.
#include "BenchMain.h"
#include "core/look/SystemCursorBook.h"
#include "core/render/CaptionRenderer.h"
#include "core/render/CursorDraw.h"
#include "core/render/CursorSprites.h"
#include "core/render/FrameRenderer.h"
#include "platform/image/RenderContext.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace kestrine;
using platform::image::Image;
using platform::image::PixelBuffer;
using platform::image::PixelFormat;
using platform::image::RenderContext;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
const QString kCaption = QStringLiteral("Here's how I record my screen and my camera at once");

// A screen-like frame: a light page with darker bands of "text".
std::shared_ptr<const PixelBuffer> screenFrame()
{
    auto buffer = PixelBuffer::create(PixelFormat::BGRA, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = buffer->mutableData() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < kWidth; ++x) {
            const bool ink = (y / 12) % 3 == 0 && (x * 7 + y) % 11 < 6;
            const std::uint8_t v = ink ? 40 : std::uint8_t(230 + (x + y) % 20);
            row[x * 4] = v;
            row[x * 4 + 1] = v;
            row[x * 4 + 2] = std::uint8_t(v - (ink ? 0 : 10));
            row[x * 4 + 3] = 255;
        }
    }
    return buffer;
}

CursorDraw arrowDraw()
{
    const auto arrow = SystemCursorBook::arrow();
    CursorDraw draw;
    draw.sprites = CursorSprites({arrow->first}, {{0, arrow->second}});
    draw.style = CursorStyle(); // size 1.5, ring
    draw.pixelsPerPoint = 2;
    draw.frame.clickAges = {0.1, 0.3};
    draw.frame.press = 0.9;
    return draw;
}

void BM_FrameAlone(benchmark::State& state)
{
    const RenderContext renderer(RenderContext::Options{2, 0});
    const Image frame = Image::fromPixelBuffer(screenFrame());
    auto target = PixelBuffer::create(PixelFormat::BGRA, kWidth, kHeight);
    for (auto _ : state)
        renderer.render(frame, *target, QRectF(0, 0, kWidth, kHeight));
}
BENCHMARK(BM_FrameAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameWithPointerAndRings(benchmark::State& state)
{
    const RenderContext renderer(RenderContext::Options{2, 0});
    const Image frame = Image::fromPixelBuffer(screenFrame());
    const CursorDraw draw = arrowDraw();
    auto target = PixelBuffer::create(PixelFormat::BGRA, kWidth, kHeight);
    double x = 400;
    for (auto _ : state) {
        // The graph is built per frame, as the composer does; the sprites are not.
        x = x > 1500 ? 400 : x + 7.25;
        renderer.render(FrameRenderer::drawCursor(draw, QPointF(x, 540.5), 1.25, frame), *target,
                        QRectF(0, 0, kWidth, kHeight));
    }
}
BENCHMARK(BM_FrameWithPointerAndRings)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PointerGraphOnly(benchmark::State& state)
{
    const Image frame = Image::fromPixelBuffer(screenFrame());
    const CursorDraw draw = arrowDraw();
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameRenderer::drawCursor(draw, QPointF(960.5, 540.5), 1.25, frame));
}
BENCHMARK(BM_PointerGraphOnly)->Unit(benchmark::kMicrosecond);

void BM_FrameWithCaption(benchmark::State& state)
{
    const RenderContext renderer(RenderContext::Options{2, 0});
    CaptionRenderer captions;
    const Image frame = Image::fromPixelBuffer(screenFrame());
    auto target = PixelBuffer::create(PixelFormat::BGRA, kWidth, kHeight);
    for (auto _ : state)
        renderer.render(captions.composite(kCaption, frame, QSizeF(kWidth, kHeight)), *target,
                        QRectF(0, 0, kWidth, kHeight));
}
BENCHMARK(BM_FrameWithCaption)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptionDrawnFromScratch(benchmark::State& state)
{
    for (auto _ : state) {
        CaptionRenderer captions; // an empty cache: layout and drawing every time
        benchmark::DoNotOptimize(captions.render(kCaption, kWidth));
    }
}
BENCHMARK(BM_CaptionDrawnFromScratch)->Unit(benchmark::kMillisecond);

void BM_SpritesFromArrow(benchmark::State& state)
{
    const auto arrow = SystemCursorBook::arrow();
    for (auto _ : state)
        benchmark::DoNotOptimize(CursorSprites({arrow->first}, {{0, arrow->second}}));
}
BENCHMARK(BM_SpritesFromArrow)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Caption text needs the GUI font machinery; no window is ever shown.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    return status;
}
