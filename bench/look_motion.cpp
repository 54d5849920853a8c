// Per-frame lookups of the pointer replay and the zoom camera, and building them once for a
// ten-minute take (30 samples a second, a click every 3 s, a zoom every 10 s).
#include "BenchMain.h"
#include "core/look/CameraPath.h"
#include "core/look/CursorMotion.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace kestrine;

namespace {

constexpr double takeSeconds = 600;

// The pointer stays between 0.1 and 0.9 on both axes, and the clicks at 1, 4, … 598 s make 200.
RecordingTimeline take()
{
    RecordingTimeline timeline({1920, 1080}, {2560, 1600}, {1280, 720}, 2.0);
    timeline.cursorDrawn = true;
    const int samples = static_cast<int>(takeSeconds * 30);
    for (int i = 0; i < samples; ++i) {
        // Each time comes from the index, so no rounding error adds up over the 18,000 samples;
        // the last one is at 17999 / 30, about 599.97 s.
        const double t = i / 30.0;
        timeline.sampleTimes.push_back(t);
        timeline.cursorX.push_back(0.5 + 0.4 * std::sin(t / 3));
        timeline.cursorY.push_back(0.5 + 0.4 * std::cos(t / 5));
    }
    for (double t = 1; t < takeSeconds; t += 3)
        timeline.clicks.push_back({t, 0.5, 0.5});
    return timeline;
}

// Starts run 2, 12, … 592 s: 60 segments of 4 s with 6 s between them, in ascending order and
// without overlap, the last ending at 596 s, inside the take.
std::vector<ZoomSegment> zooms()
{
    std::vector<ZoomSegment> list;
    for (double t = 2; t < takeSeconds; t += 10)
        list.push_back({QUuid::createUuid(), t, t + 4, 2, std::nullopt});
    return list;
}

void BM_CursorPathBuild(benchmark::State& state)
{
    // Made before the loop, so that the timing covers building the path and not filling the
    // timeline.
    const RecordingTimeline timeline = take();
    for (auto _ : state)
        benchmark::DoNotOptimize(CursorPath::make(timeline, CursorStyle()));
}
BENCHMARK(BM_CursorPathBuild)->Unit(benchmark::kMillisecond);

void BM_CursorPathFrame(benchmark::State& state)
{
    const auto path = CursorPath::make(take(), CursorStyle());
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(path->frame(t));
        // Without the extra 1e-4 every second step would land on a 1/30 s sample. A pass over the
        // take is about 35,800 lookups, and the wrap below keeps t from exceeding takeSeconds.
        t += 1.0 / 60 + 1e-4; // output frames and blur sub-frames fall between samples
        if (t > takeSeconds)
            t = 0;
    }
}
BENCHMARK(BM_CursorPathFrame);

void BM_CameraPathBuild(benchmark::State& state)
{
    const RecordingTimeline timeline = take();
    const std::vector<ZoomSegment> segments = zooms();
    for (auto _ : state) {
        // The callback holds the timeline by reference, so the timeline must outlive the path.
        const CameraPath path(segments, takeSeconds, ZoomSpeed::medium,
                              [&](double t) { return timeline.cursor(t, 0.25); });
        benchmark::DoNotOptimize(path.count());
    }
}
BENCHMARK(BM_CameraPathBuild)->Unit(benchmark::kMillisecond);

void BM_CameraPathCrop(benchmark::State& state)
{
    // Built without the pointer callback that BM_CameraPathBuild passes, so these crops come from
    // the segments alone.
    const CameraPath path(zooms(), takeSeconds, ZoomSpeed::medium);
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(path.crop(t));
        t += 1.0 / 60 + 1e-4;
        if (t > takeSeconds)
            t = 0;
    }
}
BENCHMARK(BM_CameraPathCrop);

} // namespace

KESTRINE_BENCHMARK_MAIN();
