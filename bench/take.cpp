// A whole take through the recorder model on the synthetic devices (KESTRINE_SYNTHETIC_DEVICES=1):
// a composed screen take of 60 s (by default) with the computer's sound and a background, the
// real capture engine, screen capture and mixdown, in a child process bound to its first N cores
// (4 by default) in a fresh home.
//
// BM_StopToSaved: from the stop (toggleRecording) to the "Saved …" notice, split into
//   engine_finish_ms  the stop to the project's save being handed off the main thread: the
//                     screen capture's stop, the statistics and the writers' completion;
//   project_save_ms   the timeline, the background picture and the pointer pictures written;
//   mixdown_ms        the sound tracks mixed and the movie replaced;
// and the longest main-thread stall during the take (stall_take_ms) and during the stop
// (stall_stop_ms): the longest gap between two runs of a 1 ms timer on the main loop, less 1 ms;
// the same over the idle model before the take (stall_idle_ms, up to 10 s) is the machine's share.
//
// No other program does these operations, so there is nothing to hold the figures against: they
// are absolute figures of our own, to be compared with earlier runs of this benchmark.
//
//   bench_take [--cores=N] [--seconds=S]
#include "BenchChild.h"
#include "BenchCores.h"
#include "BenchHome.h"
#include "BenchMain.h"
#include "BenchOptions.h"
#include "app/recorder/RecorderModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

using namespace kestrine;

namespace {

int cores = 4;
double takeSeconds = 60;

using Clock = std::chrono::steady_clock;
double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The longest gap between two runs of a 1 ms timer on the main loop, while `measuring`.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (last_)
                longest_ = std::max(longest_, milliseconds(now - *last_) - 1);
            last_ = now;
        });
        timer_.start();
    }
    // The longest stall since the last call, and a fresh start.
    double take()
    {
        const double longest = longest_;
        longest_ = 0;
        last_.reset();
        return longest;
    }

private:
    QTimer timer_;
    std::optional<Clock::time_point> last_;
    double longest_ = 0;
};

// Runs the main loop until `done` answers yes or `seconds` pass.
bool runUntil(double seconds, const std::function<bool()>& done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < qint64(seconds * 1000)) {
        if (done && done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done && done();
}

struct Report {
    bool ok = false;
    double stopToSavedMs = 0, engineFinishMs = 0, projectSaveMs = 0, mixdownMs = 0;
    double stallIdleMs = 0, stallTakeMs = 0, stallStopMs = 0;
    double movieSeconds = 0;
    double loadBefore = 0, loadAfter = 0;
};

Report stopToSaved()
{
    Report r;
    QTemporaryDir home;
    if (!home.isValid() || !kestrine::bench::bindToCores(cores))
        return r;
    kestrine::bench::moveHomeInto(home.path());
    int argc = 1;
    char name[] = "bench_take";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv); // the model shows the camera bubble, a widget

    // The blocking work of the stop, timed job by job: the project's save, then the mixdown.
    std::vector<Clock::time_point> handedOff;
    std::vector<double> jobMs;
    std::mutex jobsMutex;
    RecorderServices services = RecorderServices::system();
    services.background = [&](std::function<void()> work) {
        handedOff.push_back(Clock::now());
        QThreadPool::globalInstance()->start([&, work = std::move(work)] {
            const auto start = Clock::now();
            work();
            std::lock_guard lock(jobsMutex);
            jobMs.push_back(milliseconds(Clock::now() - start));
        });
    };
    RecorderModel model(std::move(services));
    bool started = false;
    model.start([&] { started = true; });
    if (!runUntil(60, [&] { return started; }))
        return r;
    model.setMode(RecordingMode::screen);
    model.setSystemAudio(true);
    model.setScreenBackdrop(true);
    // The same meter over an idle model first: what the machine alone costs the main loop.
    {
        StallMeter idle;
        runUntil(std::min(takeSeconds, 10.0), {});
        r.stallIdleMs = idle.take();
    }

    model.toggleRecording();
    if (!runUntil(30, [&] { return model.isRecording(); }))
        return r;
    StallMeter stalls;
    r.loadBefore = kestrine::bench::loadAverage();
    runUntil(takeSeconds, {});
    r.stallTakeMs = stalls.take();
    r.loadAfter = kestrine::bench::loadAverage();

    const auto stop = Clock::now();
    model.toggleRecording();
    const bool saved = runUntil(300, [&] {
        return !model.isRecording() && model.notice() && model.notice()->text.startsWith(QStringLiteral("Saved "));
    });
    const auto end = Clock::now();
    r.stallStopMs = stalls.take();
    QThreadPool::globalInstance()->waitForDone();
    if (!saved || handedOff.size() != 2 || jobMs.size() != 2)
        return r;
    r.stopToSavedMs = milliseconds(end - stop);
    r.engineFinishMs = milliseconds(handedOff[0] - stop);
    r.projectSaveMs = jobMs[0];
    r.mixdownMs = jobMs[1];
    r.movieSeconds = model.elapsed();
    r.ok = true;
    return r;
}

void BM_StopToSaved(benchmark::State& state)
{
    Report r;
    for (auto _ : state) {
        r = kestrine::bench::inChild<Report>(stopToSaved);
        if (r.ok)
            state.SetIterationTime(r.stopToSavedMs / 1000);
    }
    if (!r.ok) {
        state.SkipWithError("the take did not start, or its stop did not save it");
        return;
    }
    state.SetLabel(std::to_string(cores) + " cores");
    state.counters["stop_to_saved_ms"] = r.stopToSavedMs;
    state.counters["engine_finish_ms"] = r.engineFinishMs;
    state.counters["project_save_ms"] = r.projectSaveMs;
    state.counters["mixdown_ms"] = r.mixdownMs;
    state.counters["stall_idle_ms"] = r.stallIdleMs;
    state.counters["stall_take_ms"] = r.stallTakeMs;
    state.counters["stall_stop_ms"] = r.stallStopMs;
    std::printf("\nstop to \"Saved\" of a %.0f s composed take on %d cores (load average %.2f before the stop, %.2f at it):\n"
                "  %.0f ms: engine finish %.0f ms, project save %.0f ms, mixdown %.0f ms (the rest: the main loop's steps)\n"
                "  longest main-thread stall: %.1f ms during the take, %.1f ms during the stop (%.1f ms idle before it)\n",
                r.movieSeconds, cores, r.loadBefore, r.loadAfter, r.stopToSavedMs, r.engineFinishMs, r.projectSaveMs,
                r.mixdownMs, r.stallTakeMs, r.stallStopMs, r.stallIdleMs);
}

} // namespace

int main(int argc, char** argv)
{
    kestrine::bench::useSyntheticDevices();
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const auto value = [arg = argv[i]](const char* name) { return kestrine::bench::optionValue(arg, name); };
        if (const char* v = value("--cores="))
            cores = std::atoi(v);
        else if (const char* v = value("--seconds="))
            takeSeconds = std::atof(v);
        else
            rest.push_back(argv[i]);
    }
    cores = kestrine::bench::usableCores(cores);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RegisterBenchmark("BM_StopToSaved", BM_StopToSaved)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    return status;
}
