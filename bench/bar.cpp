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
#include "app/bar/CameraBubblePanel.h"
#include "app/bar/HUDView.h"
#include "app/bar/RecordingHUDPanel.h"
#include "app/recorder/RecorderModel.h"
#include "app/window/Kit.h"
#include "app/window/RecordControls.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/synthetic/SyntheticDevices.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace kestrine;

namespace {

double seconds = 5;

double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the main loop for `s` seconds; the main thread's processor seconds meanwhile.
double runFor(double s)
{
    const double cpu = threadCpu();
    QEventLoop loop;
    QTimer::singleShot(int(s * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return threadCpu() - cpu;
}

void BM_BubblePicture(benchmark::State& state)
{
    using namespace platform::capture;
    auto session = std::make_shared<CaptureSession>();
    session->addInput(CaptureDeviceInput::make(SyntheticDevices::camera()));
    session->startRunning();
    CameraBubblePanel bubble(session);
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
    session->stopRunning();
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
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTRINE_SYNTHETIC_DEVICES", "1", 1);
    QTemporaryDir home;
    bench::moveHomeInto(home.path());
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--scale=", 8) == 0)
            setenv("QT_SCALE_FACTOR", argv[i] + 8, 1);
        else
            rest.push_back(argv[i]);
    }
    int restArgc = 1;
    QApplication app(restArgc, argv);
    Animations::setEnabled(false);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
