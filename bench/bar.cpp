// The floating panels.
//
// BM_BubblePicture/<side>: the camera bubble panel at 240 or 340 points showing a running
// synthetic camera's 1280 × 720 frames at 30 a second for `--seconds=` (default 5); the counter
// ms_per_frame is the main thread's processor time per frame drawn (polling, converting,
// painting, flushing), fps the frames drawn a second. `--scale=2` runs at twice the device pixels
// (QT_SCALE_FACTOR).
//
// BM_BarToFirstPaint: from the recording bar's first show(model:) (its panel made, placed and
// shown) to the bar view's first paint event, on the offscreen platform; a new panel each
// iteration.
#include "BenchHome.h"
#include "BenchWidgets.h"
#include "app/bar/CameraBubblePanel.h"
#include "app/bar/HUDView.h"
#include "app/bar/RecordingHUDPanel.h"
#include "app/recorder/RecorderModel.h"
#include "app/kit/Kit.h"
#include "app/window/RecordControls.h"
#include "app/capture/CaptureEngine.h"
#include "platform/capture/synthetic/SyntheticDevices.h"

#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace kestrine;

namespace {

double seconds = 5;

using bench::runFor;
using bench::threadCpu;

void BM_BubblePicture(benchmark::State& state)
{
    auto engine = CaptureEngine::make();
    engine->configureOutputs();
    engine->setCamera(platform::capture::SyntheticDevices::camera());
    engine->startRunning();
    CameraBubblePanel bubble(engine);
    bubble.show(state.range(0) == 340 ? BubbleSize::large : BubbleSize::medium);
    runFor(0.5);
    for (auto _ : state) {
        const int before = bubble.previewView()->framesDrawn();
        const double cpu = runFor(seconds);
        const int drawn = bubble.previewView()->framesDrawn() - before;
        state.SetIterationTime(seconds);
        state.counters["ms_per_frame"] = drawn > 0 ? cpu * 1000 / drawn : 0;
        state.counters["fps"] = drawn / seconds;
        state.counters["scale"] = bubble.panel()->devicePixelRatioF();
    }
    engine->stopRunning();
}

void BM_BarToFirstPaint(benchmark::State& state)
{
    RecorderModel model(RecorderServices::system());
    model.setDockOpen(true);
    for (auto _ : state) {
        RecordingHUDPanel hud;
        bool painted = false;
        struct Watch : QObject {
            bool* painted;
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if (e->type() == QEvent::Paint && qobject_cast<HUDView*>(o))
                    *painted = true;
                return false;
            }
        } watch;
        watch.painted = &painted;
        qApp->installEventFilter(&watch);
        const auto start = std::chrono::steady_clock::now();
        hud.show(model);
        while (!painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        qApp->removeEventFilter(&watch);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runWidgetBenchmarks(argc, argv, seconds, [] {
        benchmark::RegisterBenchmark("BM_BubblePicture", BM_BubblePicture)
            ->Arg(240)
            ->Arg(340)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("BM_BarToFirstPaint", BM_BarToFirstPaint)
            ->Iterations(10)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    });
}
