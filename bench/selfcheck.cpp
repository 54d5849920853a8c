// The recording self-checks as a script runs them, on two cores, on the synthetic devices.
//
// BM_ScreenPipeline: "--screen-pipeline-test"; the counter frames is what the composed pipeline
// made from its one picture in 5 s (30 a second would be 150).
// BM_ProjectCheck: "--smoke-test-project"; seconds_beyond_pauses is the run's time less the
// check's 9 s of fixed pauses; take_and_save the part of that up to the timeline line (engine
// start, the take's end, the project saved); drawn_pointer the time from the pointer-data line to
// the pointer's measurement (the export with the drawn pointer and the two exact frames).
// BM_EditorCheck: "--check-editor" on a plain 60 s movie; loading is the time to the first
// check's line less the 2.7 s waited before it (opening the program and the movie), script the
// time from there to the snap check less the script's waits (the edits, undo, redo and the
// commands acting), cleanup the undoing at the end with its 1 s wait.
// BM_EditorPicture: "--render-editor" on a 60 s 1080p recording with its project;
// seconds_beyond_waits is the run's time less the 2.3 s of fixed waits (the load, the preview
// rebuilds and the picture).
#include "BenchCores.h"
#include "BenchHome.h"
#include "BenchMain.h"
#include "BenchTake.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

// A minute at 640 × 360 and at 1080p, recorded with their projects (written once).
const bench::Take minute{QStringLiteral("selfcheck-minute"), QStringLiteral("Minute take"), 640, 360, 320, 180, 60, 1'000'000};
const bench::Take minuteHD{QStringLiteral("selfcheck-minute-1080p"), QStringLiteral("Full HD minute"), 1920, 1080, 640, 360, 60,
                           4'000'000};

void BM_EditorCheck(benchmark::State& state)
{
    if (!bench::writeTake(minute)) {
        state.SkipWithError("the take could not be written");
        return;
    }
    // The recorded movie away from its project is a plain movie.
    const QString plain = bench::takeFolder(minute) + QStringLiteral("/plain/minute.mov");
    QDir().mkpath(QFileInfo(plain).path());
    QFile::remove(plain);
    QFile::copy(bench::takeMovie(minute), plain);
    for (auto _ : state) {
        QFile::remove(bench::takeFolder(minute) + QStringLiteral("/plain/.kestrine/minute/edits.json"));
        int status = 1;
        const auto lines = runProgram({"--check-editor", plain}, &status);
        int undoSteps = 0;
        for (const Line& line : lines) {
            const auto undo = QRegularExpression("^PASS undo all \\((\\d+) steps\\)").match(line.text);
            if (undo.hasMatch())
                undoSteps = undo.captured(1).toInt();
        }
        const double first = timeOf(lines, "PASS split twice");
        const double snap = timeOf(lines, "PASS snap points");
        // Speed, delete and the added zoom wait 0.6 s each; undo and redo 0.1 s a step.
        const double scriptWaits = 3 * 0.6 + 2 * 0.1 * undoSteps;
        state.counters["loading"] = first - (1.5 + 2 * 0.6);
        state.counters["script"] = snap - first - scriptWaits;
        state.counters["cleanup"] = lines.back().at - snap;
        if (status != 0)
            state.SkipWithError("the editor check failed");
    }
    state.counters["load"] = bench::loadAverage();
}

void BM_EditorPicture(benchmark::State& state)
{
    if (!bench::writeTake(minuteHD)) {
        state.SkipWithError("the take could not be written");
        return;
    }
    QTemporaryDir out;
    for (auto _ : state) {
        int status = 1;
        const auto lines = runProgram({"--render-editor", bench::takeMovie(minuteHD), out.filePath("editor.png")}, &status);
        state.counters["seconds_beyond_waits"] = lines.back().at - (1.5 + 0.8);
        if (status != 0 || timeOf(lines, "editor: studio=true") < 0)
            state.SkipWithError("the editor picture was not written");
    }
    state.counters["load"] = bench::loadAverage();
}

} // namespace

BENCHMARK(BM_ScreenPipeline)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ProjectCheck)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_EditorCheck)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_EditorPicture)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The program and every thread it starts share two cores.
    if (!bench::bindToCores(2))
        std::fprintf(stderr, "could not bind to two cores\n");
    benchmark::Initialize(&argc, argv);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    return status;
}
