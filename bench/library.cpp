// The library model's costs, each measured from the call to the result on the main thread:
// BM_ScanAndApply5000: a reload of a recordings folder of 5,000 movies (hard links of one file).
// BM_Thumbnail1080p: the facts and thumbnail of one 1080p movie (a frame 1 s in).
// BM_Thumbnails1080pAllCores: twenty such movies asked for at once, on all cores (aim: under 1 s).
// BM_VisibleSections5000: the grid's sections of 5,000 items with a search text.
// The machine is shared: the load average is printed after the run.
#include "BenchFfmpeg.h"
#include "app/library/LibraryModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <unistd.h>

using namespace kestrine;

namespace {

using kestrine::bench::runFfmpeg;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The name of the i-th recording of a day, one a second from 10:00.
QString recordingName(int i)
{
    return QStringLiteral("Kestrine 2026-03-05 at %1.%2.%3.mov")
        .arg(10 + i / 3600)
        .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(i % 60, 2, 10, QLatin1Char('0'));
}

// `count` hard links of one file in a folder of their own; empty on failure.
QString linkedFolder(const QString& name, const QString& source, int count)
{
    const QString dir = folder().filePath(name);
    if (!QDir().mkpath(dir))
        return {};
    for (int i = 0; i < count; ++i) {
        const QString link = dir + QLatin1Char('/') + recordingName(i);
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()) != 0)
            return {};
    }
    return dir;
}

// A 3 s 1080p30 H.264 movie with a key frame every 2 s, as a recording has.
QString movie1080p()
{
    static const QString path = [] {
        const QString p = folder().filePath("take.mov");
        return runFfmpeg({ "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30", "-t", "3", "-c:v", "libx264", "-preset", "veryfast",
                           "-bf", "0", "-b:v", "10M", "-g", "60", "-pix_fmt", "yuv420p", p })
            ? p
            : QString();
    }();
    return path;
}

bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 120'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void BM_ScanAndApply5000(benchmark::State& state)
{
    static const QString dir = [] {
        const QString source = folder().filePath("small.mov");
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
    state.counters["cores"] = std::thread::hardware_concurrency();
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average while measured (1, 5, 15 min): %.2f %.2f %.2f on %u cores\n", load[0], load[1], load[2],
                    std::thread::hardware_concurrency());
    return 0;
}
