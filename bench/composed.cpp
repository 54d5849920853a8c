// One composed frame as the recorder draws it live (a 2560 × 1600 screen zoomed by 1.5 into
// a 1920 × 1080 card with a shadow on a gradient, the camera bubble, the pointer with a click
// ring) and as the export draws it with motion blur, on one thread, two and every core. The
// live frame has to fit well inside 1/30 s; live_frame.cpp holds it against ffmpeg.
#include "BenchLiveScene.h"
#include "BenchMain.h"
#include "platform/image/Nv12Conversion.h"
#include "platform/image/PixelBufferPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using namespace kestrine;
using namespace kestrine::platform::image;

namespace {

using Scene = bench::LiveScene;

RenderContext::Options threadsOf(const benchmark::State& state)
{
    return RenderContext::Options{int(state.range(0)), 0};
}

void label(benchmark::State& state)
{
    state.SetLabel(state.range(0) == 0 ? "all threads" : std::to_string(state.range(0)) + " threads");
}

// One live frame drawn into buffers of `format`.
void liveFrames(benchmark::State& state, PixelFormat format)
{
    const Scene scene;
    const FrameRenderer renderer(threadsOf(state));
    const auto backdrop = renderer.makeBackground(BackgroundKind::gradient(1), QSizeF(1920, 1080), std::nullopt);
    PixelBufferPool pool(format, 1920, 1080);
    for (auto _ : state) {
        const auto out = pool.take();
        renderer.renderZoomed(scene.screenFrame, scene.crop, scene.bubble, backdrop, scene.cursor, CardStyle::standard(),
                              true, *out);
        benchmark::DoNotOptimize(out->data());
    }
    label(state);
}

void BM_LiveFrame(benchmark::State& state) { liveFrames(state, PixelFormat::BGRA); }
BENCHMARK(BM_LiveFrame)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame into the movie writer's NV12.
void BM_LiveFrameNV12(benchmark::State& state) { liveFrames(state, PixelFormat::NV12); }
BENCHMARK(BM_LiveFrameNV12)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The take's own frame: the 2560 × 1600 screen drawn into a 2560 × 1600 movie (the recorder's
// output at the screen's size), in NV12, on one thread, so the processor time a frame costs is
// the time shown. At rest (the whole screen, the card 0.86 of it) and zoomed by 1.5 (1.29).
void BM_TakeFrameNV12(benchmark::State& state)
{
    const Scene scene;
    const FrameRenderer renderer(RenderContext::Options{1, 0});
    const auto backdrop = renderer.makeBackground(BackgroundKind::gradient(1), QSizeF(2560, 1600), std::nullopt);
    const QRectF crop = state.range(0) == 0 ? QRectF(0, 0, 1, 1) : scene.crop;
    FrameRenderer::Bubble bubble = scene.bubble;
    PixelBufferPool pool(PixelFormat::NV12, 2560, 1600);
    for (auto _ : state) {
        const auto out = pool.take();
        renderer.renderZoomed(scene.screenFrame, crop, bubble, backdrop, scene.cursor, CardStyle::standard(), false,
                              *out);
        benchmark::DoNotOptimize(out->data());
    }
    state.SetLabel(state.range(0) == 0 ? "at rest, 1 thread" : "zoomed 1.5, 1 thread");
}
BENCHMARK(BM_TakeFrameNV12)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The live frame of a 3840 × 2400 screen at each zoom, on two threads, all measured in the same
// run, one zoom after the other in every round so a busy machine slows them alike: the card is
// less than half the cropped screen below zoom 1.13, more above it. Each zoom's median time per
// frame is a counter, and "worst_vs_best" the slowest zoom's median over the fastest one's (the
// target: within 1.2); "downscale_worst_vs_best" the same over the zooms that still reduce the
// screen (1.0 to 1.5), where no zoom reads fewer pixels than a quarter of the others.
void BM_LiveFrameAcrossZooms(benchmark::State& state)
{
    const std::shared_ptr<PixelBuffer> big = bench::liveScreen(3840, 2400);
    const FrameRenderer renderer(RenderContext::Options{2, 0});
    const auto backdrop = renderer.makeBackground(BackgroundKind::gradient(1), QSizeF(1920, 1080), std::nullopt);
    const Scene scene;
    PixelBufferPool pool(PixelFormat::BGRA, 1920, 1080);
    const double zooms[] = {1.0, 1.1, 1.25, 1.5, 2.0, 3.0};
    constexpr int count = int(std::size(zooms));
    std::vector<double> spent[count];
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            const double side = 1 / zooms[i];
            const QRectF crop((1 - side) / 2, (1 - side) / 2, side, side);
            const auto out = pool.take();
            const auto start = std::chrono::steady_clock::now();
            renderer.renderZoomed(big, crop, scene.bubble, backdrop, scene.cursor, CardStyle::standard(), true, *out);
            benchmark::DoNotOptimize(out->data());
            spent[i].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    double best = 1e300, worst = 0, downBest = 1e300, downWorst = 0;
    for (int i = 0; i < count; ++i) {
        std::vector<double>& times = spent[i];
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        const double ms = times[times.size() / 2];
        state.counters["ms_at_" + std::to_string(int(std::lround(zooms[i] * 100)))] = ms;
        best = std::min(best, ms);
        worst = std::max(worst, ms);
        if (zooms[i] <= 1.5) {
            downBest = std::min(downBest, ms);
            downWorst = std::max(downWorst, ms);
        }
    }
    state.counters["worst_vs_best"] = worst / best;
    state.counters["downscale_worst_vs_best"] = downWorst / downBest;
    state.SetLabel("3840x2400, 2 threads, zooms 1.0 to 3.0");
}
BENCHMARK(BM_LiveFrameAcrossZooms)->Unit(benchmark::kMillisecond)->UseRealTime();

// An export frame of a 1920 × 1080 recording shown whole as the standard card (rounded, with
// its shadow, on a gradient) with the pointer, from the decoder's NV12 into the encoder's NV12
// on one thread: with codes written straight from codes inside the card (resampled plane by
// plane, which the export does not do yet) and outside it, and wholly through float pixels.
void BM_ExportCardFrameNV12(benchmark::State& state)
{
    const Scene scene;
    auto screen = PixelBuffer::create(PixelFormat::NV12, 1920, 1080);
    screen->setMatrix(YCbCrMatrix::Bt709);
    convertToNv12(*bench::liveScreen(1920, 1080), *screen, 1);
    const bool direct = state.range(0) != 0;
    std::atomic<std::int64_t> planePixels{0}, bytePixels{0};
    RenderContext::Options options{1, 0, direct, direct};
    options.planePixels = &planePixels;
    options.bytePixels = &bytePixels;
    const FrameRenderer renderer(options);
    const auto backdrop = renderer.makeBackground(BackgroundKind::gradient(1), QSizeF(1920, 1080), std::nullopt);
    PixelBufferPool pool(PixelFormat::NV12, 1920, 1080);
    for (auto _ : state) {
        const auto out = pool.take();
        const Image frame = renderer.composeZoomed(screen, QRectF(0, 0, 1, 1), std::nullopt, backdrop, QSizeF(1920, 1080),
                                                   {}, 0, scene.cursor, CardStyle::standard(), {}, true);
        renderer.render(frame, *out);
        benchmark::DoNotOptimize(out->data());
    }
    // Output pixels resampled plane by plane a frame (the card's core where its source is in gamut).
    state.counters["plane_pixels"] = double(planePixels.load()) / double(std::max<std::int64_t>(state.iterations(), 1));
    // Output pixels whose colours were clamped and resampled straight from bytes a frame.
    state.counters["byte_pixels"] = double(bytePixels.load()) / double(std::max<std::int64_t>(state.iterations(), 1));
    state.SetLabel(direct ? "codes straight where they can be" : "all through float pixels");
}
BENCHMARK(BM_ExportCardFrameNV12)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// An export frame at the medium shutter (0.55 of a frame) while the zoom pans: the crop moves
// 0.006 of the screen across the shutter, 17 output pixels (the pointer a little less), which
// makes ceil(17 / 2.5) + 1 = 8 sub-frames; 12 is the most there can be.
void BM_ExportFrameMotionBlur(benchmark::State& state)
{
    const Scene scene;
    const FrameRenderer renderer(threadsOf(state));
    const auto backdrop = renderer.makeBackground(BackgroundKind::gradient(1), QSizeF(1920, 1080), std::nullopt);
    const int count = int(state.range(1));
    std::vector<FrameRenderer::MotionSample> motion;
    for (int i = 0; i < count; ++i) {
        const double f = double(i) / std::max(count - 1, 1);
        QRectF c = scene.crop;
        c.translate(0.006 * f, 0.003 * f);
        CursorFrame p = scene.cursor->frame;
        p.point += QPointF(0.005 * f, 0.002 * f);
        motion.push_back({c, p});
    }
    PixelBufferPool pool(PixelFormat::BGRA, 1920, 1080);
    for (auto _ : state) {
        const auto out = pool.take();
        const Image frame = renderer.composeZoomed(scene.screenFrame, scene.crop, scene.bubble, backdrop,
                                                   QSizeF(1920, 1080), {}, 0, scene.cursor, CardStyle::standard(),
                                                   motion, true);
        renderer.render(frame, *out);
        benchmark::DoNotOptimize(out->data());
    }
    state.SetLabel(std::to_string(count) + " samples, "
                   + (state.range(0) == 0 ? std::string("all threads") : std::to_string(state.range(0)) + " threads"));
}
BENCHMARK(BM_ExportFrameMotionBlur)
    ->Args({1, 8})
    ->Args({2, 8})
    ->Args({0, 8})
    ->Args({0, 12})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

KESTRINE_BENCHMARK_MAIN();
