// Screen capture on X11 against `ffmpeg -f x11grab` in the same run: a private Xvfb whose
// picture changes all the time is read at 30 frames a second for a few seconds by our capture
// (MIT-SHM, opaque copy or libswscale into pooled BGRA) and by ffmpeg (its SHM grab, pointer not
// drawn, frames thrown away). Counters: processor time per frame of the reading thread (ours) and
// of the ffmpeg process, their ratio, frames a second, and the machine's load when measured.
#include "BenchMain.h"
#include "BenchXvfb.h"
#include "platform/capture/ScreenStream.h"
#include "platform/capture/x11/X11ScreenFrames.h"
#include "platform/capture/x11/X11Screens.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

using namespace kestrine::platform;
using namespace kestrine::platform::capture;
using kestrine::bench::Painter;
using kestrine::bench::Server;

namespace {

constexpr double seconds = 4;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

struct Measured {
    double cpuPerFrame = 0; // seconds
    double framesPerSecond = 0;
};

// Our capture of the screen, delivered at `width` × `height`.
Measured ours(const QString& display, int width, int height)
{
    const std::string name = display.toStdString();
    const ShareableContent content = X11Screens::content({}, name.c_str());
    auto queue = std::make_shared<dispatch::SerialQueue>("com.kestrine.screen");
    std::atomic<int> frames{0};
    StreamConfiguration configuration;
    configuration.width = width;
    configuration.height = height;
    configuration.minimumFrameInterval = media::MediaTime(1, 30);
    configuration.queueDepth = 6;
    ScreenFrameRequest request{{content.displays.front(), ContentFilter::Kind::excludingApplications, {}, {}},
                               configuration,
                               [&](const ScreenSample& s) {
                                   if (s.status == ScreenFrameStatus::complete)
                                       ++frames;
                               },
                               queue,
                               {}};
    // The reading runs on the queue's thread: its processor time is the capture's.
    const double cpuBefore = queue->sync([] { return threadCpuSeconds(); });
    const auto start = std::chrono::steady_clock::now();
    auto source = X11ScreenFrames::start(std::move(request), name.c_str());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    source.reset();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = queue->sync([] { return threadCpuSeconds(); }) - cpuBefore;
    const int n = std::max(1, frames.load());
    return {cpu / n, n / wall};
}

// ffmpeg's grab of the same screen, every frame thrown away.
Measured grab(const QString& display, int width, int height)
{
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QProcess ffmpeg;
    const int frames = int(seconds * 30);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-framerate", "30",
                  "-video_size", QStringLiteral("%1x%2").arg(width).arg(height), "-i", display, "-frames:v",
                  QString::number(frames), "-f", "null", "-"});
    const auto start = std::chrono::steady_clock::now();
    ffmpeg.waitForFinished(60000);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    const auto secondsOf = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    const double cpu = secondsOf(after.ru_utime) - secondsOf(before.ru_utime) + secondsOf(after.ru_stime)
        - secondsOf(before.ru_stime);
    return {cpu / frames, frames / wall};
}

void run(benchmark::State& state, int screenWidth, int screenHeight, int width, int height)
{
    Server server(QStringLiteral("%1x%2x24").arg(screenWidth).arg(screenHeight));
    if (server.display().isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    Painter painter(server.display(), screenWidth, screenHeight);
    Measured ourRun, theirRun;
    for (auto _ : state) {
        ourRun = ours(server.display(), width, height);
        theirRun = grab(server.display(), screenWidth, screenHeight);
    }
    state.counters["ours_ms_per_frame"] = ourRun.cpuPerFrame * 1000;
    state.counters["ours_fps"] = ourRun.framesPerSecond;
    state.counters["ours_cores"] = ourRun.cpuPerFrame * ourRun.framesPerSecond;
    state.counters["x11grab_ms_per_frame"] = theirRun.cpuPerFrame * 1000;
    state.counters["x11grab_fps"] = theirRun.framesPerSecond;
    state.counters["ratio_ours_to_x11grab"] = ourRun.cpuPerFrame / theirRun.cpuPerFrame;
    state.counters["load_average"] = loadAverage();
}

// A 2560 × 1600 screen read as it is: the SHM read and an opaque copy.
void BM_X11Capture2560x1600(benchmark::State& state)
{
    run(state, 2560, 1600, 2560, 1600);
}
BENCHMARK(BM_X11Capture2560x1600)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 3840 × 2160 screen delivered 2560 pixels wide, as the recorder asks: read and scaled.
void BM_X11Capture3840x2160Scaled(benchmark::State& state)
{
    run(state, 3840, 2160, 2560, 1440);
}
BENCHMARK(BM_X11Capture3840x2160Scaled)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

KESTRINE_BENCHMARK_MAIN();
