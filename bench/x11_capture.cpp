// Screen capture on X11 against `ffmpeg -f x11grab` in the same run: a private Xvfb whose
// picture changes all the time is read at 30 frames a second for a few seconds by our capture
// (MIT-SHM, opaque copy or libswscale into pooled BGRA) and by ffmpeg (its SHM grab, pointer not
// drawn, frames thrown away). Counters: processor time per frame of the reading thread (ours) and
// of the ffmpeg process, their ratio, frames a second, and the machine's load when measured.
#include "platform/capture/ScreenStream.h"
#include "platform/capture/x11/X11ScreenFrames.h"
#include "platform/capture/x11/X11Screens.h"
#include "platform/capture/x11/XcbConnection.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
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

namespace {

constexpr double seconds = 4;

// An Xvfb of its own, for the length of one benchmark.
class Server {
public:
    explicit Server(const QString& geometry)
    {
        for (int attempt = 0; attempt < 20 && display_.isEmpty(); ++attempt) {
            const int number = 6000 + QRandomGenerator::global()->bounded(2000);
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            process_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), "-displayfd", "1", "-screen", "0",
                                                    geometry, "-nolisten", "tcp", "-noreset"});
            // It writes its number once it takes connections.
            if (process_.waitForReadyRead(10000) && process_.readLine().trimmed() == QByteArray::number(number))
                display_ = QStringLiteral(":%1").arg(number);
            else
                stop();
        }
    }
    ~Server() { stop(); }
    const QString& display() const { return display_; }

private:
    void stop()
    {
        process_.terminate();
        process_.waitForFinished(5000);
        // The server leaves its socket behind; the number was ours.
        if (!display_.isEmpty()) {
            QFile::remove(QStringLiteral("/tmp/.X11-unix/X") + display_.mid(1));
            QFile::remove(QStringLiteral("/tmp/.X%1-lock").arg(display_.mid(1)));
        }
    }
    QProcess process_;
    QString display_;
};

// Keeps the whole screen changing: a band of colour moves down it, its colour changing.
class Painter {
public:
    Painter(const QString& display, int width, int height)
        : thread_([this, display = display.toStdString(), width, height] {
              auto connection = XcbConnection::open(display.c_str());
              if (!connection)
                  return;
              xcb_connection_t* c = connection->get();
              const xcb_window_t root = connection->screen()->root;
              const xcb_gcontext_t gc = xcb_generate_id(c);
              xcb_create_gc(c, gc, root, 0, nullptr);
              for (int i = 0; running_; ++i) {
                  const std::uint32_t colour = std::uint32_t(i * 2654435761u) & 0xFFFFFF;
                  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
                  const xcb_rectangle_t band{0, std::int16_t((i * 37) % height), std::uint16_t(width), 200};
                  xcb_poly_fill_rectangle(c, root, gc, 1, &band);
                  xcb_flush(c);
                  std::this_thread::sleep_for(std::chrono::milliseconds(8));
              }
          })
    {
    }
    ~Painter()
    {
        running_ = false;
        thread_.join();
    }

private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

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

BENCHMARK_MAIN();
