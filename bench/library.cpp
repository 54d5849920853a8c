// The library model's costs, each measured from the call to the result on the main thread:
// BM_ScanAndApply5000: a reload of a recordings folder of 5,000 movies (hard links of one file).
// BM_Thumbnail1080p: the facts and thumbnail of one 1080p movie (a frame 1 s in).
// BM_Thumbnails1080pAllCores: twenty such movies asked for at once, on every processor the process may
// use, which it reports (aim: under 1 s).
// BM_VisibleSections5000: the grid's sections of 5,000 items with a search text.
// The machine is shared: the load average is printed after the run.
#include "BenchCores.h"
#include "BenchLibrary.h"
#include "BenchMain.h"
#include "app/library/LibraryModel.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace kestrine;

namespace {

using bench::linkedFolder;
using bench::recordingName;
using bench::spinUntil;

QString movie1080p()
{
    static const QString path = bench::recordingMovie(QStringLiteral("1920x1080"));
    return path;
}

void BM_ScanAndApply5000(benchmark::State& state)
{
    static const QString dir = [] {
        const QString source = bench::libraryScratch().filePath("small.mov");
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(4096, 'm'));
        f.close();
        return linkedFolder("scan", source, 5000);
    }();
    if (dir.isEmpty()) {
        state.SkipWithError("cannot make the folder");
        return;
    }
    for (auto _ : state) {
        LibraryModel model(dir, dir + "/Screenshots");
        model.reload();
        if (!spinUntil([&] { return model.items().size() == 5000; })) {
            state.SkipWithError("the scan never came");
            return;
        }
    }
}
BENCHMARK(BM_ScanAndApply5000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Asks for the facts of the first `count` movies of a folder of links to the 1080p movie and
// waits for every thumbnail.
void thumbnails(benchmark::State& state, int count)
{
    if (movie1080p().isEmpty()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    static const QString dir = linkedFolder("thumbnails", movie1080p(), 20);
    if (dir.isEmpty()) {
        state.SkipWithError("cannot make the folder");
        return;
    }
    std::vector<MediaItem> items;
    for (int i = 0; i < count; ++i)
        items.emplace_back(dir + QLatin1Char('/') + recordingName(i), QDateTime::currentDateTime(), 0);
    for (auto _ : state) {
        LibraryModel model(dir, dir + "/Screenshots");
        int made = 0;
        QObject::connect(&model, &LibraryModel::thumbnailChanged, [&] { ++made; });
        for (const MediaItem& item : items)
            model.loadDetails(item);
        if (!spinUntil([&] { return made == count; })) {
            state.SkipWithError("a thumbnail never came");
            return;
        }
    }
}

void BM_Thumbnail1080p(benchmark::State& state) { thumbnails(state, 1); }
BENCHMARK(BM_Thumbnail1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_Thumbnails1080pAllCores(benchmark::State& state)
{
    thumbnails(state, 20);
    // The processors the pictures were made on: those this process may use, not the machine's.
    const int cores = kestrine::bench::allowedCores();
    state.counters["cores"] = cores;
    state.SetLabel(std::to_string(cores) + " processors");
}
BENCHMARK(BM_Thumbnails1080pAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_VisibleSections5000(benchmark::State& state)
{
    std::vector<LibraryModel::DemoVideo> videos;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 5000; ++i) {
        const QDateTime created = now.addSecs(-qint64(i) * 3600 * 7);
        const QString name = created.toString("'Kestrine' yyyy-MM-dd 'at' HH.mm.ss'.mov'");
        videos.push_back({ MediaItem("/movies/" + name, created, 1000 + i), QImage(), 10, QSizeF(1920, 1080) });
    }
    LibraryModel model(videos, {});
    model.setQuery(state.range(0) ? QStringLiteral("recording · mar") : QString());
    std::size_t shown = 0;
    for (auto _ : state) {
        const auto sections = model.visibleSections();
        shown = 0;
        for (const auto& s : sections)
            shown += s.items.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = double(shown);
}
BENCHMARK(BM_VisibleSections5000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    bench::printLoadAverage();
    return status;
}
