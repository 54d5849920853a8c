// The recorder window.
//
// BM_OpenToFirstFrame: from making the main window with its content over a recorder model in its
// demonstration state to the content's first paint event, on the offscreen platform; a new
// window each iteration.
//
// BM_CameraPreview: the record page's camera picture (a 900-point wide stage) and the screen
// stage's round bubble preview (170 points) showing a running synthetic camera's 1280 × 720
// frames at 30 a second through the capture engine's session for `--seconds=` (default 5); the counter core_share is the main
// thread's processor time over the wall time (polling, converting, painting, flushing), fps the
// frames drawn a second. `--scale=2` runs at twice the device pixels (QT_SCALE_FACTOR).
//
// BM_DevicePreview: the screen stage shown with a new 1280 × 800 still 15 times a second; the
// counter core_share as above, and ms_per_still the main thread's time per still.
#include "BenchHome.h"
#include "BenchWidgets.h"
#include "app/recorder/RecorderModel.h"
#include "app/shell/MainWindow.h"
#include "app/window/ContentView.h"
#include "app/kit/Kit.h"
#include "app/window/RecordControls.h"
#include "app/window/ScreenStage.h"
#include "app/capture/CaptureEngine.h"
#include "platform/capture/synthetic/SyntheticDevices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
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

using bench::runFor;
using bench::threadCpu;

QImage picture(int w, int h, int shade)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(40, 80, 160 + shade % 60));
    g.setColorAt(1, QColor(160, 60, 120));
    p.fillRect(image.rect(), g);
    p.fillRect(QRect(w / 3 + shade % 50, h / 3, w / 6, h / 6), Qt::white);
    return image;
}

void BM_OpenToFirstFrame(benchmark::State& state)
{
    RecorderModel model(RecorderServices::system());
    model.loadDemoState(picture(1280, 720, 0), true, true);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto window = std::make_unique<MainWindow>();
        auto* content = new ContentView(model, nullptr, AppPage::record);
        window->setContent(content);
        bool painted = false;
        struct Watch : QObject {
            bool* painted;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    *painted = true;
                return false;
            }
        } watch;
        watch.painted = &painted;
        content->installEventFilter(&watch);
        window->show();
        while (!painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        content->removeEventFilter(&watch);
        window.reset();
        QApplication::processEvents();
    }
}

void BM_CameraPreview(benchmark::State& state)
{
    auto engine = CaptureEngine::make();
    engine->configureOutputs();
    engine->setCamera(platform::capture::SyntheticDevices::camera());
    engine->startRunning();
    QWidget page;
    page.resize(1000, 620);
    auto* stage = new CameraPreviewView(engine, CameraPreviewView::Gravity::resizeAspect,
                                        CameraPreviewView::Clip::rounded14, &page);
    stage->setGeometry(50, 20, 900, 506);
    auto* bubble = new CameraPreviewView(engine, CameraPreviewView::Gravity::resizeAspectFill,
                                         CameraPreviewView::Clip::circle, &page);
    bubble->setGeometry(100, 300, 170, 170);
    bubble->setRing(2.8);
    page.show();
    runFor(0.5);
    for (auto _ : state) {
        const int before = stage->framesDrawn();
        const double cpu = runFor(seconds);
        state.SetIterationTime(seconds);
        state.counters["core_share"] = cpu / seconds;
        state.counters["fps"] = (stage->framesDrawn() - before) / seconds;
        state.counters["scale"] = page.devicePixelRatioF();
    }
    engine->stopRunning();
}

void BM_DevicePreview(benchmark::State& state)
{
    RecorderModel model(RecorderServices::system());
    model.loadDemoState(picture(1280, 720, 0), true, true);
    model.setSourcePreview(picture(1280, 800, 0));
    ScreenStage stage(model);
    stage.resize(900, 506);
    stage.show();
    runFor(0.3);
    std::vector<QImage> stills;
    for (int i = 0; i < 15; ++i)
        stills.push_back(picture(1280, 800, i * 7));
    for (auto _ : state) {
        int made = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] { model.live().setSourcePreview(stills[size_t(made++ % 15)]); });
        tick.start(1000 / 15);
        const double cpu = threadCpu();
        runFor(seconds);
        tick.stop();
        const double used = threadCpu() - cpu;
        state.SetIterationTime(seconds);
        state.counters["core_share"] = used / seconds;
        state.counters["ms_per_still"] = used * 1000 / made;
        state.counters["still_paints"] = stage.still()->paints();
    }
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runWidgetBenchmarks(argc, argv, seconds, [] {
        benchmark::RegisterBenchmark("BM_OpenToFirstFrame", BM_OpenToFirstFrame)
            ->Iterations(10)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_CameraPreview", BM_CameraPreview)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("BM_DevicePreview", BM_DevicePreview)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    });
}
