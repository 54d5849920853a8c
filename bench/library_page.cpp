// The library page at 1280 × 800 on the offscreen platform (`--scale=2` for twice the device
// pixels), over 5,000 movies:
//
// BM_StartToFirstScreen: from the live model's start() over a recordings folder of 5,000 movies
// (hard links of one 1080p recording) to the first paint of a card, the page already shown
// (aim: under 300 ms).
// BM_FirstScreenThumbnails: from the same start() until every card in view shows its thumbnail:
// about twenty 1080p movies read on all cores (aim: under 1 s).
// BM_Scroll/<points a frame>: the grid scrolled frame by frame over a library whose thumbnails
// are all held, one in three of them portrait (blurred backdrop); each frame is the scroll and
// the paint it causes. Counters: the median and 99th percentile frame in ms (aim: under 16.7),
// the slowest, fps at the mean frame, and the main thread's processor time a frame (on a busy
// machine the frames' wall times include waiting for a core).
// BM_MemoryAfterScrollingAll: the live page scrolled a screen at a time through all 5,000 movies,
// each screen waited for until its thumbnails came; the resident memory before and after, its
// peak meanwhile, and the thumbnails held then.
// The machine is shared: the load average is printed after the run.
#include "BenchLibrary.h"
#include "BenchWidgets.h"
#include "app/library/LibraryView.h"
#include "support/ProcessMemory.h"

#include <QApplication>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace kestrine;

namespace {

double seconds = 5;
constexpr int libraryCount = 5000;
const QSize pageSize(1280, 800);

using bench::spinUntil;
using Clock = std::chrono::steady_clock;

// Notes the first paint of any library card.
class CardPaints final : public QObject {
public:
    CardPaints() { qApp->installEventFilter(this); }
    ~CardPaints() override { qApp->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<LibraryCard*>(watched))
            ++paints;
        return false;
    }
};

// The cards that show at least a pixel in the grid's view.
std::vector<LibraryCard*> cardsInView(LibraryGrid& grid)
{
    std::vector<LibraryCard*> shown;
    for (LibraryCard* card : grid.cards())
        if (card->geometry().intersects(grid.viewport()->rect()))
            shown.push_back(card);
    return shown;
}

bool settled(LibraryGrid& grid)
{
    const auto shown = cardsInView(grid);
    return !shown.empty() && std::all_of(shown.begin(), shown.end(), [](LibraryCard* c) {
        return c->face() != LibraryCard::Face::spinner;
    });
}

QString folderOf5000(const QString& name, const QString& size, int keyFrames = 60)
{
    const QString movie = bench::recordingMovie(size, keyFrames);
    return movie.isEmpty() ? QString() : bench::linkedFolder(name, movie, libraryCount);
}

// The live page over `dir`, shown and painted empty before its model starts.
struct LivePage {
    explicit LivePage(const QString& dir) : model(dir, dir + QStringLiteral("/Screenshots")), view(model)
    {
        view.resize(pageSize);
        view.show();
        QApplication::processEvents();
    }
    LibraryModel model;
    LibraryView view;
};

void BM_StartToFirstScreen(benchmark::State& state)
{
    static const QString dir = folderOf5000(QStringLiteral("first-screen"), QStringLiteral("1920x1080"));
    if (dir.isEmpty()) {
        state.SkipWithError("cannot make the folder");
        return;
    }
    int cards = 0;
    for (auto _ : state) {
        LivePage page(dir);
        CardPaints paints;
        const auto start = Clock::now();
        page.model.start();
        if (!spinUntil([&] { return paints.paints > 0; })) {
            state.SkipWithError("no card was painted");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        cards = int(cardsInView(*page.view.grid()).size());
    }
    state.counters["cards_in_view"] = cards;
}

void BM_FirstScreenThumbnails(benchmark::State& state)
{
    static const QString dir = folderOf5000(QStringLiteral("first-thumbnails"), QStringLiteral("1920x1080"));
    if (dir.isEmpty()) {
        state.SkipWithError("cannot make the folder");
        return;
    }
    int cards = 0;
    int pictures = 0;
    for (auto _ : state) {
        LivePage page(dir);
        const auto start = Clock::now();
        page.model.start();
        if (!spinUntil([&] { return settled(*page.view.grid()); })) {
            state.SkipWithError("the first screen's thumbnails never came");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        const auto shown = cardsInView(*page.view.grid());
        cards = int(shown.size());
        pictures = int(std::count_if(shown.begin(), shown.end(),
                                     [](LibraryCard* c) { return c->face() == LibraryCard::Face::picture; }));
    }
    state.counters["cards_in_view"] = cards;
    state.counters["with_picture"] = pictures;
    state.counters["cores"] = std::thread::hardware_concurrency();
}

QImage thumbnailPicture(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 160, 200));
    gradient.setColorAt(1, QColor::fromHsv(seed * 71 % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(w / 4, h / 4, w / 3, h / 3), Qt::white);
    return image;
}

// 5,000 videos over a few days with thumbnails as the live library makes them (fitted to
// 640 × 360): one in three portrait (9:16, 4:5, 1:1 in turn), the rest 16:9. Two hundred
// different pictures are handed round, so recycled cards meet new ones as they would live.
std::vector<LibraryModel::DemoVideo> demoVideos()
{
    struct Shape {
        QSizeF size;
        QSize thumbnail;
    };
    const Shape shapes[] = { { QSizeF(1920, 1080), QSize(640, 360) }, { QSizeF(1080, 1920), QSize(202, 360) },
                             { QSizeF(2560, 1440), QSize(640, 360) }, { QSizeF(1080, 1350), QSize(288, 360) },
                             { QSizeF(1920, 1080), QSize(640, 360) }, { QSizeF(1080, 1080), QSize(360, 360) } };
    constexpr int distinct = 200;
    std::vector<QImage> pictures;
    for (int i = 0; i < distinct; ++i) {
        const QSize size = shapes[i % 6].thumbnail;
        pictures.push_back(thumbnailPicture(size.width(), size.height(), i));
    }
    std::vector<LibraryModel::DemoVideo> videos;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < libraryCount; ++i) {
        const QDateTime created = now.addSecs(-qint64(i) * 1700);
        const QString name = created.toString("'Kestrine' yyyy-MM-dd 'at' HH.mm.ss'.mov'");
        videos.push_back({ MediaItem("/movies/" + name, created, 1'000'000 + i), pictures[size_t(i % distinct)],
                           12.5 + i % 90, shapes[i % distinct % 6].size });
    }
    return videos;
}

void BM_Scroll(benchmark::State& state)
{
    const int step = int(state.range(0));
    LibraryModel model(demoVideos(), {});
    LibraryView view(model);
    view.resize(pageSize);
    view.show();
    QApplication::processEvents();
    LibraryGrid& grid = *view.grid();
    QScrollBar& bar = *grid.verticalScrollBar();
    CardPaints paints;
    std::vector<double> frames;
    double cpu = 0;
    for (auto _ : state) {
        frames.clear();
        bar.setValue(0);
        QApplication::processEvents();
        const int painted = paints.paints;
        const auto begin = Clock::now();
        const double cpuBefore = bench::threadCpu();
        // A few seconds' worth of frames, or the whole way down.
        for (int y = step; y <= bar.maximum() && frames.size() < size_t(seconds * 60); y += step) {
            const auto start = Clock::now();
            bar.setValue(y);
            QApplication::processEvents();
            frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        cpu = bench::threadCpu() - cpuBefore;
        state.counters["card_paints_a_frame"] = double(paints.paints - painted) / double(std::max<size_t>(1, frames.size()));
    }
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) { return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, size_t(q * sorted.size()))]; };
    double sum = 0;
    for (double f : frames)
        sum += f;
    state.counters["frames"] = double(frames.size());
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = sorted.empty() ? 0 : sorted.back();
    state.counters["fps_at_mean"] = frames.empty() ? 0 : 1000.0 * double(frames.size()) / sum;
    state.counters["main_cpu_ms_a_frame"] = frames.empty() ? 0 : cpu * 1000 / double(frames.size());
    state.counters["card_widgets"] = grid.cardWidgetCount();
    state.counters["scale"] = view.devicePixelRatioF();
}

void BM_MemoryAfterScrollingAll(benchmark::State& state)
{
    // The thumbnails are fitted to 640 × 360 whatever the movie's size: small movies of key
    // frames only make the same thumbnails sooner.
    static const QString dir = folderOf5000(QStringLiteral("memory"), QStringLiteral("640x360"), 1);
    if (dir.isEmpty()) {
        state.SkipWithError("cannot make the folder");
        return;
    }
    for (auto _ : state) {
        const double before = test::residentMiB("VmRSS");
        test::resetPeakResident();
        LivePage page(dir);
        page.model.start();
        LibraryGrid& grid = *page.view.grid();
        if (!spinUntil([&] { return settled(grid); })) {
            state.SkipWithError("the first screen never settled");
            return;
        }
        QScrollBar& bar = *grid.verticalScrollBar();
        int screens = 1;
        while (bar.value() < bar.maximum()) {
            bar.setValue(std::min(bar.maximum(), bar.value() + bar.pageStep()));
            if (!spinUntil([&] { return settled(grid); })) {
                state.SkipWithError("a screen never settled");
                return;
            }
            ++screens;
        }
        const double after = test::residentMiB("VmRSS");
        state.counters["rss_before_MiB"] = before;
        state.counters["rss_after_MiB"] = after;
        state.counters["peak_MiB"] = test::residentMiB("VmHWM");
        state.counters["screens"] = screens;
        state.counters["card_widgets"] = grid.cardWidgetCount();
        int held = 0;
        for (const MediaItem& item : page.model.items())
            held += page.model.thumbnail(item.url).isNull() ? 0 : 1;
        state.counters["thumbnails_held"] = held;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int status = bench::runWidgetBenchmarks(argc, argv, seconds, [] {
        benchmark::RegisterBenchmark("BM_StartToFirstScreen", BM_StartToFirstScreen)
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_FirstScreenThumbnails", BM_FirstScreenThumbnails)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Scroll", BM_Scroll)
            ->Arg(20)
            ->Arg(120)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_MemoryAfterScrollingAll", BM_MemoryAfterScrollingAll)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    });
    bench::printLoadAverage();
    return status;
}
