// A long day's use of the windowed program, in one process on the synthetic devices and the
// offscreen platform: a round is a take of a few seconds from the main window, its editor window
// opened until it shows the take with its film strip and waveform, an edit (a cut) until the
// preview is rebuilt, the editor closed, and the library page shown until its cards have their
// thumbnails. Ten rounds; the resident memory is printed after each, with what an open editor
// held and what its closing gave back.
//
// It passes when, after the second round, the resident memory stays within 50 MB of what it was
// then, and when a closed editor leaves less than 50 MB of what it held (the first round's
// opening excepted: fonts, codecs and caches that stay with the program are made then), and
// when no closed editor's model lives on. It exits non-zero when a round cannot be measured.
//
//   bench_long_day [--rounds=N] [--seconds=S] [--trim]   (take length, 3 s by default; --trim hands the
//   heap's free memory back before each reading, to tell what is held from what is only free)
//
// The machine is shared: its load is printed with each round.
#include "BenchCores.h"
#include "BenchHome.h"
#include "BenchOptions.h"
#include "app/editor/EditorModel.h"
#include "app/editor/EditorView.h"
#include "app/recorder/RecorderModel.h"
#include "app/shell/EditorWindow.h"
#include "app/shell/KestrineApp.h"
#include "app/shell/MainWindow.h"
#include "app/window/ContentView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <functional>
#include <vector>

using namespace kestrine;

namespace {

int rounds = 10;
bool trim = false; // --trim: the heap's free memory handed back before each reading (to tell kept memory from free)
double takeSeconds = 3;
constexpr double boundMB = 50;

double residentMB()
{
    if (trim)
        malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Runs the main loop until `done` answers yes (false after `seconds`), or for `seconds` without one.
bool runUntil(double seconds, const std::function<bool()>& done = {})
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

// Lets the work a step left behind end: background jobs and the events they post.
void settle()
{
    runUntil(1.0);
    QThreadPool::globalInstance()->waitForDone(10'000);
    runUntil(0.5);
}

struct Round {
    double beforeEditor = 0, editorOpen = 0, afterEditor = 0, afterLibrary = 0;
    double load = 0;
    bool modelKept = false; // the closed editor's model still lives
};

const char* failure = nullptr;

bool round(KestrineApp& app, ContentView& content, Round& r)
{
    RecorderModel& recorder = *app.recorder();
    content.setPage(AppPage::record);
    const QStringList before = recorder.recent();
    recorder.toggleRecording();
    if (!runUntil(30, [&] { return recorder.isRecording(); })) {
        failure = "the take did not start";
        return false;
    }
    runUntil(takeSeconds);
    recorder.toggleRecording();
    if (!runUntil(120, [&] { return !recorder.isRecording() && !recorder.isBusy() && recorder.recent() != before
                                    && !recorder.recent().isEmpty(); })) {
        failure = "the take was not saved";
        return false;
    }
    const QString movie = recorder.recent().first();
    settle();
    r.beforeEditor = residentMB();

    QPointer<EditorWindow> window = app.openEditor(movie);
    EditorModel* model = window->view()->model();
    const std::weak_ptr<EditorModel> held = model->weak_from_this();
    if (!runUntil(60, [&] {
            return model->duration() > 0 && model->studio() && !model->thumbnails().empty() && !model->waveform().empty()
                && model->prepared();
        })) {
        failure = "the editor did not show the take";
        return false;
    }
    // A cut in the middle: the preview becomes an edited copy.
    const double d = model->duration();
    model->setCuts({CutRange{QUuid::createUuid(), d * 0.3, d * 0.5}});
    if (!runUntil(30, [&] { return model->prepared() && model->prepared()->isEditedCopy; })) {
        failure = "the edit was not previewed";
        return false;
    }
    runUntil(1.0); // the undo step and the save
    r.editorOpen = residentMB();
    window->close();
    if (!runUntil(10, [&] { return window.isNull(); })) {
        failure = "the closed editor window stayed";
        return false;
    }
    settle();
    r.afterEditor = residentMB();
    r.modelKept = !held.expired();

    content.setPage(AppPage::library);
    runUntil(3.0);
    settle();
    r.afterLibrary = residentMB();
    r.load = bench::loadAverage();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const auto value = [arg = argv[i]](const char* name) { return bench::optionValue(arg, name); };
        if (const char* v = value("--rounds="))
            rounds = std::max(3, std::atoi(v));
        else if (const char* v = value("--seconds="))
            takeSeconds = std::atof(v);
        else if (std::strcmp(argv[i], "--trim") == 0)
            trim = true;
    }
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    bench::prepareWindowProgram(home.path());
    int qtArgc = 1;
    QApplication qapp(qtArgc, argv);
    std::unique_ptr<KestrineApp> app = KestrineApp::withRecorder();
    app->show();
    ContentView* content = app->mainWindow()->findChild<ContentView*>();
    if (!content || !runUntil(60, [&] { return app->recorder()->started(); })) {
        std::fprintf(stderr, "long day: the program did not start\n");
        return 1;
    }
    app->recorder()->setMode(RecordingMode::screen);
    settle();
    const double start = residentMB();
    std::printf("long day: %d rounds of a %.0f s take, its editor with an edit, the library; resident memory at the "
                "start %.0f MB (load %.1f)\n",
                rounds, takeSeconds, start, bench::loadAverage());
    std::printf("round  before editor  editor open  editor closed  gave back  after library  load\n");
    std::vector<Round> done;
    for (int i = 0; i < rounds; ++i) {
        Round r;
        if (!round(*app, *content, r)) {
            std::fprintf(stderr, "long day: round %d failed: %s\n", i + 1, failure);
            return 1;
        }
        std::printf("%5d  %10.0f MB  %8.0f MB  %10.0f MB  %6.0f MB  %10.0f MB  %4.1f\n", i + 1, r.beforeEditor,
                    r.editorOpen, r.afterEditor, r.editorOpen - r.afterEditor, r.afterLibrary, r.load);
        if (r.modelKept)
            std::printf("       the closed editor's model is still held\n");
        std::fflush(stdout);
        done.push_back(r);
    }
    bool ok = std::none_of(done.begin(), done.end(), [](const Round& r) { return r.modelKept; });
    const double second = done[1].afterLibrary;
    double highest = second;
    for (std::size_t i = 2; i < done.size(); ++i)
        highest = std::max(highest, done[i].afterLibrary);
    std::printf("growth after the second round: %.0f MB (bound %.0f MB)\n", highest - second, boundMB);
    if (highest - second > boundMB)
        ok = false;
    double kept = 0;
    for (std::size_t i = 1; i < done.size(); ++i)
        kept = std::max(kept, done[i].afterEditor - done[i].beforeEditor);
    std::printf("most a closed editor kept (rounds 2 on): %.0f MB (bound %.0f MB)\n", kept, boundMB);
    if (kept > boundMB)
        ok = false;
    // A bound broken is a result, printed as such; only a round that could not be measured
    // fails the program.
    std::printf("long day: %s\n", ok ? "within the bounds" : "NOT within the bounds");
    app.reset();
    return 0;
}
