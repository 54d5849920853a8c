// The recording self-checks as a script runs them, on two cores, on the synthetic devices.
//
// BM_ScreenPipeline: "--screen-pipeline-test"; the counter frames is what the composed pipeline
// made from its one picture in 5 s (30 a second would be 150).
// BM_ProjectCheck: "--smoke-test-project"; seconds_beyond_pauses is the run's time less the
// check's 9 s of fixed pauses; take_and_save the part of that up to the timeline line (engine
// start, the take's end, the project saved); drawn_pointer the time from the pointer-data line to
// the pointer's measurement (the export with the drawn pointer and the two exact frames).
#include "BenchCores.h"
#include "BenchHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>

using namespace kestrine;

namespace {

struct Line {
    double at; // seconds since the start
    QString text;
};

// Runs the program with `arguments` in a fresh home and temporary folder; each line with the
// time it came.
std::vector<Line> runProgram(const QStringList& arguments, int* status)
{
    QTemporaryDir home;
    bench::prepareHome(home.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& v : bench::homeVariables)
        env.insert(v.name, home.path() + v.sub);
    env.insert("TMPDIR", home.path());
    env.insert("KESTRINE_SYNTHETIC_DEVICES", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home.path());
    std::vector<Line> lines;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(KESTRINE_EXECUTABLE), arguments);
    while (process.state() != QProcess::NotRunning || process.canReadLine()) {
        process.waitForReadyRead(50);
        while (process.canReadLine())
            lines.push_back({clock.nsecsElapsed() / 1e9, QString::fromUtf8(process.readLine()).trimmed()});
    }
    lines.push_back({clock.nsecsElapsed() / 1e9, QString()});
    *status = process.exitCode();
    return lines;
}

double timeOf(const std::vector<Line>& lines, const QString& prefix)
{
    for (const Line& line : lines)
        if (line.text.startsWith(prefix))
            return line.at;
    return -1;
}

void BM_ScreenPipeline(benchmark::State& state)
{
    for (auto _ : state) {
        int status = 1;
        const auto lines = runProgram({"--screen-pipeline-test", "out.mov"}, &status);
        for (const Line& line : lines) {
            const auto frames = QRegularExpression("^screen pipeline: frames=(\\d+)").match(line.text);
            if (frames.hasMatch())
                state.counters["frames"] = frames.captured(1).toDouble();
        }
        if (status != 0)
            state.SkipWithError("the screen pipeline check failed");
    }
    state.counters["load"] = bench::loadAverage();
}

void BM_ProjectCheck(benchmark::State& state)
{
    for (auto _ : state) {
        int status = 1;
        const auto lines = runProgram({"--smoke-test-project", "out.mov"}, &status);
        const double pauses = 9;
        state.counters["seconds_beyond_pauses"] = lines.back().at - pauses;
        state.counters["take_and_save"] = timeOf(lines, "timeline: ") - pauses;
        state.counters["drawn_pointer"] = timeOf(lines, "cursor: at (") - timeOf(lines, "cursor: drawn=");
        if (status != 0)
            state.SkipWithError("the project check failed");
    }
    state.counters["load"] = bench::loadAverage();
}

} // namespace

BENCHMARK(BM_ScreenPipeline)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ProjectCheck)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The program and every thread it starts share two cores.
    if (!bench::bindToCores(2))
        std::fprintf(stderr, "could not bind to two cores\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
