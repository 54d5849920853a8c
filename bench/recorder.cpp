// The recorder model's own operations, on the synthetic devices (KESTRINE_SYNTHETIC_DEVICES=1)
// and the real capture engine, each run a child process bound to its first N cores (4 by
// default) in a fresh home.
//
// BM_MeterTickDuringTake: the model's 0.1 s level-meter and watchdog tick, as its clock runs it
// on the main loop, while the engine composes a 30 fps take 2560 px wide (BenchComposedTake.h). The tick
// reads the microphone's peak and, once a second, the camera's health from the engine's media
// queue, which the take keeps busy: its median and 99th percentile (counters tick_p50_ms,
// tick_p99_ms) over the ticks of the take's length.
//
// BM_StartToLaunchLine: from start() to the end of the launch sequence, which writes the launch
// line to the log and then runs start()'s completion; the counter median_ms is the median of the
// starts (7 by default), each in a fresh process as the program starts it.
//
// No other program does these operations, so there is nothing to hold the figures against: they
// are absolute figures of our own, to be compared with earlier runs of this benchmark.
//
//   bench_recorder [--cores=N] [--seconds=S] [--starts=K]
//
// The machine's load average is printed with each run; other work on the machine shows in both.
#include "BenchChild.h"
#include "BenchCores.h"
#include "BenchHome.h"
#include "BenchMain.h"
#include "BenchOptions.h"
#include "BenchComposedTake.h"
#include "app/recorder/RecorderModel.h"
#include "platform/log/AppLog.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kestrine;
using Clock = std::chrono::steady_clock;

namespace {

int cores = 4;
double takeSeconds = 30;
int starts = 7;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The value below which `fraction` of the sorted `values` lie.
double percentile(const std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, std::size_t(std::floor(double(sorted.size()) * fraction)))];
}

// The system clock, timing each run of the model's 0.1 s timer (the meter's is its only one).
class TickTimingClock final : public RecorderClock {
public:
    explicit TickTimingClock(std::size_t capacity) { ticks.reserve(capacity); }

    double now() const override { return inner_->now(); }
    QDateTime date() const override { return inner_->date(); }
    Handle after(double seconds, std::function<void()> work) override { return inner_->after(seconds, std::move(work)); }
    Handle every(double seconds, std::function<void()> work) override
    {
        if (std::abs(seconds - 0.1) > 1e-9)
            return inner_->every(seconds, std::move(work));
        return inner_->every(seconds, [this, work = std::move(work)] {
            const auto start = Clock::now();
            work();
            const double ms = milliseconds(Clock::now() - start);
            if (measuring && ticks.size() < ticks.capacity())
                ticks.push_back(ms);
        });
    }

    bool measuring = false;
    std::vector<double> ticks; // milliseconds

private:
    std::shared_ptr<RecorderClock> inner_ = RecorderClock::system();
};

// The child's application, in a fresh home, bound to its cores; false when the binding fails.
struct ChildProgram {
    QTemporaryDir home;
    int argc = 1;
    char name[16] = "bench_recorder";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app; // the model shows the camera bubble, a widget

    bool begin()
    {
        if (!home.isValid() || !bench::bindToCores(cores))
            return false;
        bench::moveHomeInto(home.path());
        app = std::make_unique<QApplication>(argc, argv);
        return true;
    }
};

// Runs the main loop for `seconds`.
void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(qint64(seconds * 1000)), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the model's start() on the main loop; the time to its end, or a negative number when it
// did not end within 60 s.
double startModel(RecorderModel& model)
{
    QEventLoop loop;
    bool done = false;
    Clock::time_point end;
    const auto start = Clock::now();
    model.start([&] {
        end = Clock::now();
        done = true;
        loop.quit();
    });
    if (!done) {
        QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done ? milliseconds(end - start) : -1;
}

// Whether the log holds a launch line with the synthetic camera listed: the start took its whole
// course, not a refusal's short cut.
bool launchLineLogged()
{
    AppLog::flush();
    QFile log(AppLog::url());
    if (!log.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = log.readAll();
    return text.contains("launch: mode=") && text.contains("camera -> Synthetic Camera");
}

struct TickReport {
    bool ok = false;
    int ticks = 0;
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
    int expectedFrames = 0, framesWritten = 0, droppedFrames = 0;
    double loadBefore = 0, loadAfter = 0;
};

TickReport meterTicks()
{
    TickReport r;
    ChildProgram program;
    if (!program.begin())
        return r;
    auto clock = std::make_shared<TickTimingClock>(std::size_t(takeSeconds * 10) + 64);
    auto engine = CaptureEngine::make(bench::composedTakeBackend());
    RecorderServices services = RecorderServices::system();
    services.clock = clock;
    services.engine = RecorderEngine::over(engine);
    auto model = std::make_unique<RecorderModel>(std::move(services));
    if (startModel(*model) < 0 || !launchLineLogged())
        return r;

    const QString movie = program.home.filePath("take.mov");
    const QString source = program.home.filePath(".kestrine/take/source.mov");
    auto screen = bench::startComposedTake(engine, movie, source);
    const int framesAtStart = engine->progress()->frames;
    r.loadBefore = bench::loadAverage();
    clock->measuring = true;
    runFor(takeSeconds);
    clock->measuring = false;
    r.loadAfter = bench::loadAverage();
    const auto progress = *engine->progress();
    r.expectedFrames = int(takeSeconds * bench::takeRate);
    r.framesWritten = progress.frames - framesAtStart;
    r.droppedFrames = progress.droppedFrames;
    screen.reset();
    try {
        engine->stopRecording();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stop failed: %s\n", e.what());
        return r;
    }
    model.reset();

    std::vector<double> ticks = clock->ticks;
    std::sort(ticks.begin(), ticks.end());
    r.ticks = int(ticks.size());
    r.p50Ms = percentile(ticks, 0.5);
    r.p99Ms = percentile(ticks, 0.99);
    r.maxMs = ticks.empty() ? 0 : ticks.back();
    r.ok = !ticks.empty();
    return r;
}

struct StartReport {
    double ms = -1;
    double load = 0;
};

StartReport oneStart()
{
    StartReport r;
    ChildProgram program;
    if (!program.begin())
        return r;
    r.load = bench::loadAverage();
    RecorderModel model(RecorderServices::system());
    const double ms = startModel(model);
    r.ms = launchLineLogged() ? ms : -1;
    return r;
}

void BM_MeterTickDuringTake(benchmark::State& state)
{
    TickReport r;
    for (auto _ : state)
        r = bench::inChild<TickReport>(meterTicks);
    if (!r.ok) {
        state.SkipWithError("the model did not start or the take failed");
        return;
    }
    state.SetLabel(std::to_string(cores) + " cores");
    state.counters["ticks"] = r.ticks;
    state.counters["tick_p50_ms"] = r.p50Ms;
    state.counters["tick_p99_ms"] = r.p99Ms;
    state.counters["tick_max_ms"] = r.maxMs;
    std::printf("\nmeter tick during a %.0f s take on %d cores (load average %.2f before, %.2f after):\n"
                "  %d ticks: median %.3f ms, p99 %.3f ms, max %.3f ms\n"
                "  take: frames written %d of %d, dropped (writer and camera) %d\n",
                takeSeconds, cores, r.loadBefore, r.loadAfter, r.ticks, r.p50Ms, r.p99Ms, r.maxMs, r.framesWritten,
                r.expectedFrames, r.droppedFrames);
}

void BM_StartToLaunchLine(benchmark::State& state)
{
    std::vector<double> times;
    std::vector<double> loads;
    for (auto _ : state) {
        const StartReport r = bench::inChild<StartReport>(oneStart);
        if (r.ms < 0) {
            state.SkipWithError("start() did not log its launch line within 60 s");
            return;
        }
        times.push_back(r.ms);
        loads.push_back(r.load);
        state.SetIterationTime(r.ms / 1000);
    }
    std::sort(times.begin(), times.end());
    const double median = (times[(times.size() - 1) / 2] + times[times.size() / 2]) / 2;
    state.SetLabel(std::to_string(cores) + " cores");
    state.counters["median_ms"] = median;
    std::printf("\nstart() to the launch line on %d cores, %zu starts (load average %.2f to %.2f):\n"
                "  median %.1f ms, fastest %.1f ms, slowest %.1f ms\n",
                cores, times.size(), *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()), median, times.front(), times.back());
}

} // namespace

int main(int argc, char** argv)
{
    bench::useSyntheticDevices();
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const auto value = [arg = argv[i]](const char* name) { return bench::optionValue(arg, name); };
        if (const char* v = value("--cores="))
            cores = std::atoi(v);
        else if (const char* v = value("--seconds="))
            takeSeconds = std::atof(v);
        else if (const char* v = value("--starts="))
            starts = std::max(1, std::atoi(v));
        else
            rest.push_back(argv[i]);
    }
    cores = bench::usableCores(cores);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RegisterBenchmark("BM_MeterTickDuringTake", BM_MeterTickDuringTake)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_StartToLaunchLine", BM_StartToLaunchLine)
        ->Iterations(starts)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    return status;
}
