// One composed frame as the recorder draws it live (a 2560 × 1600 screen zoomed by 1.5 into
// a 1920 × 1080 card with a shadow on a gradient, the camera bubble, the pointer with a click
// ring) and as the export draws it with motion blur, on one thread, two and every core. The
// live frame has to fit well inside 1/30 s; live_frame.cpp holds it against ffmpeg.
#include "BenchLiveScene.h"
#include "platform/image/PixelBufferPool.h"

#include <benchmark/benchmark.h>

#include <cmath>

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

BENCHMARK_MAIN();
