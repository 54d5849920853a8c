// The editor window's inspector pages over a one-hour movie with 1,000 items of every kind (cuts,
// speed-ups, zooms, blurs), a zoom selected, in a window of 1088 × 700 points with the player's
// still, the toolbar, the timeline and the page all shown.
//
// BM_PlayheadDuringPlayback/<tab>: one playhead publication as playback makes it, with the page
//   of that tab shown: the main thread's share, repaint included (aim: under 2 ms); the counter
//   pages_rebuilt says whether the page was built again meanwhile (it must stay 0).
// BM_CommandMenuKeystroke: one character typed into the command menu's search: the command table
//   read, the list matched and drawn again (aim: under 1 ms).
// BM_InspectorPageSwitch/<tab>: switching the inspector to that tab, the page built, laid out and
//   drawn (reported, no aim).
//
// On the offscreen platform unless QT_QPA_PLATFORM says otherwise; `--seconds=` and `--scale=`
// as the other widget benchmarks take them.
#include "BenchWidgets.h"
#include "app/editor/CommandMenu.h"
#include "app/editor/EditorModel.h"
#include "app/editor/EditorView.h"
#include "app/kit/Cards.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>

#include <cmath>

using namespace kestrine;

namespace {

double seconds = 1;

struct Window {
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<EditorView> view;
    QUuid zoom;
};

std::unique_ptr<Window> made;

Window& window()
{
    if (made)
        return *made;
    // The views go while the application still stands.
    qAddPostRoutine([] { made.reset(); });
    made = std::make_unique<Window>([] {
        Window w;
        w.model = EditorModel::open(QStringLiteral("/nonexistent/One hour.mov"));
        w.model->loadDemo(3600, 0, 3600, OutputFormat::original, 0.5);
        std::vector<CutRange> cuts;
        std::vector<SpeedRange> speeds;
        std::vector<ZoomSegment> zooms;
        std::vector<BlurRegion> blurs;
        for (int i = 0; i < 1000; ++i) {
            const double at = i * 3.6;
            cuts.push_back({QUuid::createUuid(), at, at + 0.5});
            speeds.push_back({QUuid::createUuid(), at + 0.6, at + 1.2, 2});
            zooms.push_back({QUuid::createUuid(), at + 1.3, at + 2.2, 2, QPointF(0.5, 0.5)});
            blurs.push_back({QUuid::createUuid(), at + 2.3, at + 3.4, QRectF(0.1, 0.1, 0.2, 0.1), BlurRegion::Style::blur,
                             std::nullopt});
        }
        w.model->setCuts(cuts);
        w.model->setSpeeds(speeds);
        w.model->setZooms(zooms);
        w.model->setBlurs(blurs);
        w.zoom = zooms[500].id;
        w.model->setSelectedZoomID(w.zoom);
        w.view = std::make_unique<EditorView>(w.model, QImage(1280, 720, QImage::Format_RGB32));
        w.view->resize(1088, 700);
        w.view->show();
        QApplication::processEvents();
        return w;
    }());
    return *made;
}

InspectorTab tabOf(const benchmark::State& state) { return allInspectorTabs[std::size_t(state.range(0))]; }

void show(Window& w, InspectorTab tab)
{
    w.model->setInspectorTab(tab);
    QApplication::processEvents();
    QApplication::processEvents();
}

void BM_PlayheadDuringPlayback(benchmark::State& state)
{
    Window& w = window();
    const InspectorTab tab = tabOf(state);
    show(w, tab);
    QWidget* page = w.view->page()->widget();
    QPointer<QWidget> firstChild = page->findChild<QWidget*>();
    double t = 1800;
    for (auto _ : state) {
        t += 1.0 / 30;
        const double cpu = bench::threadCpu();
        w.model->setCurrentTime(t);
        QApplication::processEvents();
        state.SetIterationTime(bench::threadCpu() - cpu);
    }
    state.counters["pages_rebuilt"] = (w.view->page()->widget() != page || !firstChild) ? 1 : 0;
    state.SetLabel(rawValue(tab).toStdString() + " page, aim under 2 ms");
}
BENCHMARK(BM_PlayheadDuringPlayback)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_CommandMenuKeystroke(benchmark::State& state)
{
    Window& w = window();
    w.model->setCommandMenuOpen(true);
    QApplication::processEvents();
    QLineEdit* search = w.view->commandMenu()->search();
    const QString letters = QStringLiteral("zoom");
    int i = 0;
    for (auto _ : state) {
        // Type the word letter by letter, then start again from an empty search.
        const double cpu = bench::threadCpu();
        if (i % 5 == 4)
            search->clear();
        else
            search->insert(letters.mid(i % 5, 1));
        ++i;
        QApplication::processEvents();
        state.SetIterationTime(bench::threadCpu() - cpu);
    }
    w.model->setCommandMenuOpen(false);
    QApplication::processEvents();
    state.SetLabel("1,000 items of each kind, aim under 1 ms");
}
BENCHMARK(BM_CommandMenuKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_InspectorPageSwitch(benchmark::State& state)
{
    Window& w = window();
    const InspectorTab tab = tabOf(state);
    const InspectorTab away = tab == InspectorTab::edit ? InspectorTab::sound : InspectorTab::edit;
    for (auto _ : state) {
        state.PauseTiming();
        show(w, away);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        w.model->setInspectorTab(tab);
        QApplication::processEvents();
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
    }
    state.SetLabel(rawValue(tab).toStdString() + " page");
}
BENCHMARK(BM_InspectorPageSwitch)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace

int main(int argc, char** argv) { return bench::runWidgetBenchmarks(argc, argv, seconds, [] {}); }
