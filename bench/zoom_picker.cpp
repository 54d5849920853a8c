// The zoom picker on a private 2560 × 1600 Xvfb without a compositor (so each opening grabs the
// screen to draw beneath its dimming).
//
// BM_PickerToFirstPaint: from show(region:...) over the whole screen to the end of the view's
// first paint (the grab, the panel made, mapped and drawn); the picker is closed between
// iterations. Aim: under 100 ms.
//
// BM_PickerRepaintAfterMove: the open picker told the pointer moved by 40 points, to the end of
// the repaint that follows (the old and the new box with their labels). Aim: under 4 ms.
#include "BenchHome.h"
#include "BenchWidgets.h"
#include "BenchXvfb.h"
#include "app/bar/SelectorView.h"
#include "app/bar/ZoomSelectorPanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace kestrine;

namespace {

double seconds = 5;

// Notes each paint event of a selector view.
struct PaintWatch : QObject {
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && qobject_cast<SelectorView*>(o))
            painted = true;
        return false;
    }
};

// Runs the main loop until the watch saw a paint; the paint is over when the turn ends.
void untilPainted(PaintWatch& watch)
{
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

QRectF wholeScreen() { return QRectF(QGuiApplication::primaryScreen()->geometry()); }

void BM_PickerToFirstPaint(benchmark::State& state)
{
    ZoomSelectorPanel picker;
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    for (auto _ : state) {
        watch.painted = false;
        const auto start = std::chrono::steady_clock::now();
        picker.show(wholeScreen(), 2, nullptr, nullptr);
        untilPainted(watch);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        picker.finish(std::nullopt);
        bench::runFor(0.05);
    }
    qApp->removeEventFilter(&watch);
}

void BM_PickerRepaintAfterMove(benchmark::State& state)
{
    ZoomSelectorPanel picker;
    picker.show(wholeScreen(), 2, nullptr, nullptr);
    bench::runFor(0.5);
    SelectorView* view = picker.view();
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    int step = 0;
    for (auto _ : state) {
        const QPointF at(800 + 40 * (step % 20), 600 + 20 * (step % 20));
        ++step;
        watch.painted = false;
        const auto start = std::chrono::steady_clock::now();
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(view, &move);
        untilPainted(watch);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
    }
    qApp->removeEventFilter(&watch);
    picker.finish(std::nullopt);
}

} // namespace

int main(int argc, char** argv)
{
    // A screen of its own, where nothing else draws and no compositor runs.
    bench::Server server(QStringLiteral("2560x1600x24"));
    if (server.display().isEmpty()) {
        std::fprintf(stderr, "no Xvfb: nothing measured\n");
        return 1;
    }
    setenv("DISPLAY", server.display().toUtf8().constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return bench::runWidgetBenchmarks(argc, argv, seconds, [] {
        benchmark::RegisterBenchmark("BM_PickerToFirstPaint", BM_PickerToFirstPaint)
            ->Iterations(20)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PickerRepaintAfterMove", BM_PickerRepaintAfterMove)
            ->Iterations(200)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    });
}
