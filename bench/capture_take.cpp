// A composed take as the recorder makes it, on the synthetic devices (BenchComposedTake.h), and the
// same take fed from a real display: a private 2560 × 1600 Xvfb whose picture changes all the
// time, read by the screen capture with the display's own pointer (BM_ComposedTake2560FromDisplay;
// the X server's own work is not in the figures, the take's reading of it is). Each run is a
// child process bound to its first N cores (4 and 2 by default). It reports the frames written
// of those the take's length asks for and the frames dropped, the processor time per written
// frame, the resident memory at 10, 30 and 60 s (every minute of a longer take: it must stay
// flat) with the buffers each pool has made and the C heap's use, the time from a screen frame's
// stamp to the append of the first frame drawn from it (median and 99th percentile), and the
// encoder presets the files hold. The heap is set up as the program sets it up.
//
// Its peer is `ffmpeg -f x11grab` of the same kind of display into a 1920 × 1080 movie (x264
// veryfast, AAC sound) on the same cores for as long (BM_FfmpegPeer): processor time per written
// frame and per encoded megapixel are printed against it.
//
//   bench_capture_take [--cores=N ...] [--seconds=S] [--benchmark_filter=FromDisplay]
//   KESTRINE_BENCH_TAKE_MINUTES=10 bench_capture_take    (the long take, memory every minute)
//   bench_capture_take --seconds=120 --mark-every=10      (memory every 10 s)
//   heaptrack bench_capture_take --in-process --cores=2 --benchmark_filter='ComposedTake2560/'
//                                                          (the take without a child, for a heap profile)
//
// The machine's load average is printed with each run: other work on the machine shows in the
// dropped frames and the latency, not in the processor time per frame.
#include "BenchChild.h"
#include "BenchCores.h"
#include "BenchComposedTake.h"
#include "BenchMain.h"
#include "BenchFfmpeg.h"
#include "BenchXvfb.h"
#include "app/capture/ScreenCapture.h"
#include "app/capture/CaptureEngine.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/synthetic/SyntheticDevices.h"
#include "platform/foundation/HeapMemory.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

using namespace kestrine;
using namespace kestrine::platform;
using namespace kestrine::platform::capture;

namespace {

constexpr int kRate = bench::takeRate;
constexpr int kMaxMarks = 64;

struct Mark {
    double at = 0;         // seconds into the take
    double residentMB = 0; // the process's resident memory
    int outputBuffers = 0; // buffers the output pool holds
    int frames = 0;
    int sourceScreenBuffers = 0; // the source movie's screen in NV12
    int sourceCameraBuffers = 0; // the source movie's scaled camera
    double heapUsedMB = 0;       // the C heap: in use in its arenas,
    double heapFreeMB = 0;       // free there (resident or not),
    double heapMappedMB = 0;     // and blocks mapped apart (pictures, the encoders' frames)
};

// What one run reports to the parent, through a pipe.
struct Report {
    bool fromDisplay = false;
    int cores = 0;
    double seconds = 0;
    int expectedFrames = 0;
    int framesWritten = 0;
    int droppedFrames = 0; // refused by the writer, and camera frames lost
    int lackingFrames = 0; // the movie's frames missing against 30 a second, whatever the cause
    int sourceScreenFrames = 0;
    double cpuMsPerFrame = 0;
    double cpuSeconds = 0;
    double latencyMedianMs = 0;
    double latencyP99Ms = 0;
    int latencies = 0;
    double loadBefore = 0, loadAfter = 0;
    int marks = 0;
    Mark mark[kMaxMarks];
    char presets[3][96] = {};
    bool ok = false;
};

std::vector<Report> reports;

double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double residentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The x264 settings written into each video track of a movie, named by the preset they match.
QString presetsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    // Each track's first key frame lies in the first fragment.
    const QByteArray bytes = file.read(64 << 20);
    QStringList found;
    QRegularExpression options(R"(x264 - core \d+.*? options: ([^\x00]*))");
    auto it = options.globalMatch(QString::fromLatin1(bytes));
    while (it.hasNext() && found.size() < 2) {
        const QString o = it.next().captured(1);
        auto value = [&](const char* key) {
            const auto m = QRegularExpression(QString(R"((?:^| )%1=([^ ]+))").arg(key)).match(o);
            return m.hasMatch() ? m.captured(1) : QString("?");
        };
        const QString subme = value("subme"), cabac = value("cabac"), me = value("me"), bitrate = value("bitrate");
        const QString name = subme == "0" && cabac == "0" ? "ultrafast"
            : subme == "1"                                 ? "superfast"
            : subme == "2"                                 ? "veryfast"
                                                           : "slower than veryfast";
        found << QString("%1 (subme=%2 me=%3 cabac=%4, %5 kbit/s)").arg(name, subme, me, cabac, bitrate);
    }
    return found.join("; ");
}

// The display's pictures feeding the take, from the take's start until it is stopped.
std::shared_ptr<ScreenCapture> feedFromDisplay(const std::shared_ptr<CaptureEngine>& engine, const QString& movie,
                                               const QString& source)
{
    const SyntheticChoice real{};
    auto capture = ScreenCapture::make(real);
    const std::weak_ptr<CaptureEngine> weak = engine;
    capture->onFrame = [weak](const auto& frame, const auto& time) {
        if (const auto e = weak.lock())
            e->appendScreenFrame(frame, time);
    };
    try {
        const auto sources = ScreenCapture::availableSources(real);
        if (sources.displays.empty())
            return nullptr;
        // The region is set before the first picture comes.
        bench::beginComposedTake(engine, movie, source);
        capture->start(sources.displays.front().source, {});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the display's capture failed: %s\n", e.what());
        return nullptr;
    }
    bench::waitForFirstFrame(engine);
    return capture;
}

// The take, in a child bound to `cores` cores, fed by the synthetic screen or by the display.
Report take(int cores, double seconds, double markEvery, bool fromDisplay)
{
    Report r;
    r.cores = cores;
    r.fromDisplay = fromDisplay;
    if (!bench::bindToCores(cores))
        return r;
    QTemporaryDir dir;
    const QString movie = dir.filePath("take.mov");
    const QString source = dir.filePath(".kestrine/take/source.mov");

    auto engine = CaptureEngine::make(fromDisplay ? CaptureEngine::Backend::system(SyntheticChoice{})
                                                  : bench::composedTakeBackend());
    engine->configureOutputs();
    engine->setCamera(SyntheticDevices::camera());
    engine->setMicrophone(SyntheticDevices::microphone());
    engine->startRunning();

    std::vector<double> latencies;
    latencies.reserve(std::size_t(seconds * kRate * 2) + 64);
    auto collected = std::make_shared<std::vector<double>*>(&latencies);
    engine->setScreenLatencyObserver([collected](double s) {
        if ((*collected)->size() < (*collected)->capacity())
            (*collected)->push_back(s);
    });
    std::unique_ptr<SyntheticScreen> screen;
    std::shared_ptr<ScreenCapture> display;
    if (fromDisplay) {
        display = feedFromDisplay(engine, movie, source);
        if (!display)
            return r;
    } else {
        screen = bench::startComposedTake(engine, movie, source);
    }

    r.loadBefore = bench::loadAverage();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processSeconds();
    const int framesAtStart = engine->progress()->frames;
    // Marks at 10, 30 and 60 s for a minute's take; every `markEvery` seconds for a longer one.
    std::vector<double> marks = markEvery > 0 ? std::vector<double>{} : std::vector<double>{10, 30, 60};
    for (double m = markEvery; markEvery > 0 && m <= seconds + 1e-9; m += markEvery)
        marks.push_back(m);
    for (double at : marks) {
        if (at > seconds + 1e-9 || r.marks >= kMaxMarks)
            break;
        std::this_thread::sleep_until(start + std::chrono::duration<double>(at));
        const auto p = engine->progress();
        const auto pools = engine->poolBuffersMade();
        const struct mallinfo2 heap = mallinfo2();
        r.mark[r.marks++] = {at,
                             residentMB(),
                             pools.output,
                             p ? p->frames - framesAtStart : 0,
                             pools.sourceScreen,
                             pools.sourceCamera,
                             double(heap.uordblks) / 1e6,
                             double(heap.fordblks) / 1e6,
                             double(heap.hblkhd) / 1e6};
    }
    std::this_thread::sleep_until(start + std::chrono::duration<double>(seconds));
    const auto progress = *engine->progress();
    const double cpu = processSeconds() - cpuStart;
    r.loadAfter = bench::loadAverage();
    screen.reset();
    if (display)
        display->stop();
    r.seconds = seconds;
    r.expectedFrames = int(seconds * kRate);
    r.framesWritten = progress.frames - framesAtStart;
    r.droppedFrames = progress.droppedFrames;
    r.lackingFrames = progress.lackingFrames;
    r.cpuMsPerFrame = r.framesWritten > 0 ? cpu * 1000 / r.framesWritten : 0;
    r.cpuSeconds = cpu;
    try {
        engine->stopRecording();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stop failed: %s\n", e.what());
        return r;
    }
    std::sort(latencies.begin(), latencies.end());
    r.latencies = int(latencies.size());
    if (!latencies.empty()) {
        r.latencyMedianMs = latencies[latencies.size() / 2] * 1000;
        r.latencyP99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)] * 1000;
    }
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                            "stream=nb_read_packets", "-of", "csv=p=0", source});
    probe.waitForFinished(60000);
    r.sourceScreenFrames = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
    const QString presets[] = {presetsOf(movie), presetsOf(source)};
    std::snprintf(r.presets[0], sizeof r.presets[0], "%s", qPrintable(presets[0]));
    const QStringList sourceTracks = presets[1].split("; ");
    std::snprintf(r.presets[1], sizeof r.presets[1], "%s", qPrintable(sourceTracks.value(0)));
    std::snprintf(r.presets[2], sizeof r.presets[2], "%s", qPrintable(sourceTracks.value(1)));
    r.ok = true;
    return r;
}

// Runs the take in this process (--in-process), for heap profilers that do not follow a fork.
bool inProcess = false;

// Runs the take in a child process, so each run has its own binding and a fresh heap.
Report inChild(int cores, double seconds, double markEvery, bool fromDisplay)
{
    if (inProcess)
        return take(cores, seconds, markEvery, fromDisplay);
    return bench::inChild<Report>([=] { return take(cores, seconds, markEvery, fromDisplay); });
}

double takeSeconds = 60;
double markEvery = 0; // 0: marks at 10, 30 and 60 s

void run(benchmark::State& state, bool fromDisplay)
{
    const int cores = int(state.range(0));
    Report r;
    for (auto _ : state)
        r = inChild(cores, takeSeconds, markEvery, fromDisplay);
    reports.push_back(r);
    if (!r.ok) {
        state.SkipWithError("the take failed");
        return;
    }
    state.SetLabel(std::to_string(cores) + " cores");
    state.counters["frames"] = r.framesWritten;
    state.counters["dropped"] = r.droppedFrames;
    state.counters["lacking"] = r.lackingFrames;
    state.counters["cpu_ms_per_frame"] = r.cpuMsPerFrame;
    state.counters["latency_p50_ms"] = r.latencyMedianMs;
    state.counters["latency_p99_ms"] = r.latencyP99Ms;
}

void BM_ComposedTake2560(benchmark::State& state)
{
    run(state, false);
}

// The display, changing all the time, is the child's DISPLAY for the run.
void BM_ComposedTake2560FromDisplay(benchmark::State& state)
{
    bench::Server server(QStringLiteral("%1x%2x24").arg(bench::takeWidth).arg(bench::takeHeight));
    if (server.display().isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    bench::Painter painter(server.display(), bench::takeWidth, bench::takeHeight);
    const QByteArray before = qgetenv("DISPLAY");
    qputenv("DISPLAY", server.display().toLocal8Bit());
    run(state, true);
    if (before.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", before);
}

// The peer: ffmpeg reading a 2560 × 1600 display as x11grab does, scaled to 1920 × 1080 and
// written with x264 veryfast at the composed movie's bit rate, with a sound track in AAC.
struct Peer {
    bool ok = false;
    int cores = 0;
    double seconds = 0;
    int frames = 0;
    double cpuSeconds = 0;
    double loadBefore = 0, loadAfter = 0;
};
std::vector<Peer> peers;

constexpr double kPeerMegapixels = 1920.0 * 1080 / 1e6;
// Pixels our take encodes a frame: the composed movie, the source screen and the source camera.
constexpr double kOurMegapixels = (2.0 * bench::takeWidth * bench::takeHeight + 1280.0 * 720) / 1e6;

Peer peerRun(int cores, double seconds, const QString& display)
{
    Peer p;
    p.cores = cores;
    p.seconds = seconds;
    if (!bench::bindToCores(cores))
        return p;
    QTemporaryDir dir;
    const QString out = dir.filePath("peer.mp4");
    p.loadBefore = bench::loadAverage();
    const auto cost = bench::measureFfmpeg(
        {"-f", "x11grab", "-draw_mouse", "1", "-framerate", QString::number(kRate), "-video_size",
         QStringLiteral("%1x%2").arg(bench::takeWidth).arg(bench::takeHeight), "-i", display, "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000", "-t", QString::number(seconds), "-vf", "scale=1920:1080",
         "-c:v", "libx264", "-preset", "veryfast", "-b:v", "14M", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
         "128k", out});
    p.loadAfter = bench::loadAverage();
    if (!cost.ok)
        return p;
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                            "stream=nb_read_packets", "-of", "csv=p=0", out});
    probe.waitForFinished(60000);
    p.frames = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
    p.cpuSeconds = cost.cpuSeconds;
    p.ok = p.frames > 0;
    return p;
}

void BM_FfmpegPeer(benchmark::State& state)
{
    bench::Server server(QStringLiteral("%1x%2x24").arg(bench::takeWidth).arg(bench::takeHeight));
    if (server.display().isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    bench::Painter painter(server.display(), bench::takeWidth, bench::takeHeight);
    const int cores = int(state.range(0));
    Peer p;
    for (auto _ : state)
        p = bench::inChild<Peer>([&] { return peerRun(cores, takeSeconds, server.display()); });
    peers.push_back(p);
    if (!p.ok) {
        state.SkipWithError("the ffmpeg peer failed");
        return;
    }
    state.counters["frames"] = p.frames;
    state.counters["cpu_ms_per_frame"] = p.cpuSeconds * 1000 / p.frames;
}

void printPeer(const Peer& p)
{
    if (!p.ok)
        return;
    const double perFrame = p.cpuSeconds * 1000 / p.frames;
    std::printf("\n%d cores, the ffmpeg peer (x11grab 2560x1600 -> 1920x1080 x264 veryfast 14 Mbit/s + AAC), %.0f s "
                "(load average %.2f before, %.2f after):\n",
                p.cores, p.seconds, p.loadBefore, p.loadAfter);
    std::printf("  frames written %d; processor time %.1f ms per frame, %.2f ms per encoded megapixel\n", p.frames,
                perFrame, perFrame / kPeerMegapixels);
    for (const Report& r : reports) {
        if (!r.ok || r.cores != p.cores || r.framesWritten <= 0)
            continue;
        std::printf("  ours fed by %s: %.2fx its processor time per frame, %.2fx per encoded megapixel "
                    "(%.2f ms, %.1f megapixels a frame)\n",
                    r.fromDisplay ? "the display" : "the synthetic screen", r.cpuMsPerFrame / perFrame,
                    (r.cpuMsPerFrame / kOurMegapixels) / (perFrame / kPeerMegapixels), r.cpuMsPerFrame / kOurMegapixels,
                    kOurMegapixels);
    }
}

void print(const Report& r)
{
    if (!r.ok)
        return;
    std::printf("\n%d cores, a %.0f s take fed by %s (load average %.2f before, %.2f after):\n", r.cores, r.seconds,
                r.fromDisplay ? "a 2560x1600 Xvfb display" : "the synthetic screen", r.loadBefore, r.loadAfter);
    std::printf("  frames written %d of %d, %d not written; lacking %d; dropped (writer and camera) %d; source screen "
                "frames %d\n",
                r.framesWritten, r.expectedFrames, std::max(0, r.expectedFrames - r.framesWritten), r.lackingFrames,
                r.droppedFrames, r.sourceScreenFrames);
    std::printf("  processor time %.1f ms per written frame (%.2f of the %d cores busy)\n", r.cpuMsPerFrame,
                r.cpuSeconds / r.seconds, r.cores);
    std::printf("  screen stamp to append: median %.1f ms, p99 %.1f ms over %d screen frames (one frame: %.1f ms)\n",
                r.latencyMedianMs, r.latencyP99Ms, r.latencies, 1000.0 / kRate);
    for (int i = 0; i < r.marks; ++i) {
        const Mark& m = r.mark[i];
        std::printf("  at %5.0f s: resident %7.1f MB, output pool %d buffers, %d frames; source pools: screen %d, "
                    "camera %d; heap: %.1f MB in use and %.1f MB free in arenas, %.1f MB mapped apart\n",
                    m.at, m.residentMB, m.outputBuffers, m.frames, m.sourceScreenBuffers, m.sourceCameraBuffers,
                    m.heapUsedMB, m.heapFreeMB, m.heapMappedMB);
    }
    std::printf("  presets: movie %s\n           source tracks, in the file's order: %s\n                                               %s\n",
                r.presets[0], r.presets[1], r.presets[2]);
}

} // namespace

int main(int argc, char** argv)
{
    // The heap as the program sets it up before its first window.
    platform::heap::keepLargeBlocksApart();
    // The synthetic devices need no display, but the pointer's arrow is drawn with Qt.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<int> cores;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cores=", 8) == 0)
            cores.push_back(std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            takeSeconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--mark-every=", 13) == 0)
            markEvery = std::atof(argv[i] + 13);
        else if (std::strcmp(argv[i], "--in-process") == 0)
            inProcess = true;
        else
            rest.push_back(argv[i]);
    }
    if (const char* minutes = std::getenv("KESTRINE_BENCH_TAKE_MINUTES")) {
        takeSeconds = 60 * std::atof(minutes);
        markEvery = 60;
    }
    if (cores.empty())
        cores = {4, 2};
    for (int& c : cores)
        c = bench::usableCores(c);
    std::sort(cores.begin(), cores.end(), std::greater<>());
    cores.erase(std::unique(cores.begin(), cores.end()), cores.end());
    int restCount = int(rest.size());
    QGuiApplication app(restCount, rest.data());
    benchmark::Initialize(&restCount, rest.data());
    using Benchmark = void (*)(benchmark::State&);
    const std::pair<const char*, Benchmark> takes[] = {{"BM_ComposedTake2560", BM_ComposedTake2560},
                                                       {"BM_ComposedTake2560FromDisplay", BM_ComposedTake2560FromDisplay},
                                                       {"BM_FfmpegPeer", BM_FfmpegPeer}};
    for (const auto& [name, function] : takes)
        for (int c : cores)
            benchmark::RegisterBenchmark(name, function)->Arg(c)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    for (const Report& r : reports)
        print(r);
    for (const Peer& p : peers)
        printPeer(p);
    // A take or a peer that failed is a failed measurement.
    const bool failed = std::any_of(reports.begin(), reports.end(), [](const Report& r) { return !r.ok; })
        || std::any_of(peers.begin(), peers.end(), [](const Peer& p) { return !p.ok; });
    return (status != 0 || failed) ? 1 : 0;
}
