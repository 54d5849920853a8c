/*
 * Turns the command line into either one check or rendering routine or the windowed application,
 * and ends the process with a status. main hands the arguments to choose, which looks them up in
 * the rows table; a Choice goes on to run, which calls the matching member of Routines, and no
 * choice opens the windows. Routines that would block run on a thread of their own while the main
 * thread keeps its event loop turning, so they can hand work to it. Both ways out go through
 * finish, which leaves without running destructors.
 */
#include "app/shell/Entry.h"

#include "app/capture/DeviceCatalog.h"
#include "app/capture/DeviceScreen.h"
#include "app/selfcheck/DemoClips.h"
#include "app/selfcheck/DeviceChecks.h"
#include "app/selfcheck/EditedZoomExport.h"
#include "app/selfcheck/RecorderChecks.h"
#include "app/selfcheck/Screenshots.h"
#include "app/selfcheck/ScreenshotsChecks.h"
#include "app/selfcheck/ScreenshotsLive.h"
#include "app/selfcheck/SmokeTest.h"

#include "app/recorder/RecorderModel.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ForeignExit.h"
#include "app/shell/KestrineApp.h"
#include "app/shell/TerminationSignals.h"
#include "core/project/LegacyRename.h"
#include "platform/capture/x11/XcbConnection.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/AppLog.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QSaveFile>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <unistd.h>

namespace kestrine::Entry {

namespace {

// How a row finds its arguments: an option marked anywhere has none; a positional option takes
// `required` entries after it and then up to `optional` more.
struct Row {
    Option option;
    const char* word;
    bool anywhere;
    int required;
    int optional;
};

// choose takes the first row that fits, so this order, not that of the command line, settles which
// of two options runs: "--check-editor a.mov --list-devices" lists the devices.
constexpr Row rows[] = {
    { Option::listDevices, "--list-devices", true, 0, 0 },
    { Option::renderScreenshots, "--render-screenshots", false, 0, 1 },
    { Option::renderLibrary, "--render-library", false, 1, 0 },
    { Option::renderEditor, "--render-editor", false, 2, 0 },
    { Option::exportEditedZooms, "--export-edited-zooms", false, 2, 0 },
    { Option::checkCutDrag, "--check-cut-drag", false, 1, 0 },
    { Option::probeDeviceScreen, "--probe-device-screen", false, 1, 0 },
    { Option::checkEditor, "--check-editor", false, 1, 0 },
    { Option::checkModeTab, "--check-mode-tab", true, 0, 0 },
    { Option::screenPipelineTest, "--screen-pipeline-test", false, 0, 1 },
    { Option::smokeTestProject, "--smoke-test-project", false, 0, 1 },
    { Option::makeDemoClips, "--make-demo-clips", false, 2, 0 },
    { Option::checkQuietModel, "--check-quiet-model", true, 0, 0 },
    { Option::checkDeviceRecord, "--check-device-record", true, 0, 0 },
    { Option::smokeTestDevice, "--smoke-test-device", false, 1, 0 },
    { Option::smokeTestSwitch, "--smoke-test-switch", false, 0, 1 },
    { Option::smokeTest, "--smoke-test", false, 0, 2 },
};

// Ties the table to allOptions at compile time. If allOptions is longer, reading past the end of
// rows is no constant expression and the build stops; if it is shorter, the size comparison fails.
constexpr bool rowsInOptionOrder()
{
    for (std::size_t k = 0; k < allOptions.size(); ++k)
        if (rows[k].option != allOptions[k])
            return false;
    return std::size(rows) == allOptions.size();
}
static_assert(rowsInOptionOrder());

const Row& rowOf(Option option)
{
    for (const Row& row : rows)
        if (row.option == option)
            return row;
    // Reached only by a value outside allOptions, since the assertion above gives each listed
    // option its row.
    return rows[0];
}

constexpr double defaultSeconds = 20;

QString temporaryFile(const char* name) { return QDir::temp().filePath(QString::fromLatin1(name)); }

// What an optional argument stands for when it is not given.
QString defaultArgument(Option option)
{
    switch (option) {
    case Option::renderScreenshots: return QStringLiteral("docs");
    case Option::screenPipelineTest: return temporaryFile("screen-pipeline.mov");
    case Option::smokeTestProject: return temporaryFile("project-test.mov");
    case Option::smokeTestSwitch: return temporaryFile("switch-test.mov");
    // The options that end here take no optional argument, except smokeTest, whose two choose
    // reads itself.
    default: return {};
    }
}

// ---- Running a routine ----

// The wait's shared cells: the routine's thread writes its result, then sets `done` (release);
// the main thread reads the result only after it has seen `done` (acquire).
template <class Result>
struct Cell {
    // The initial result is what the waiter reads when the routine ends without writing one.
    explicit Cell(Result initial) : result(std::move(initial)) {}
    Result result;
    std::atomic<bool> done { false };
};

// Runs the main event loop in slices of 0.1 s until `done` is set, so work the routine sends to
// the main thread proceeds meanwhile.
void waitUntil(const std::atomic<bool>& done)
{
    // Setting the flag wakes no event loop, so the timer ends each slice to have it looked at
    // again. A finished routine is ordinarily noticed within 0.1 s, and there is no limit on the
    // whole wait.
    while (!done.load(std::memory_order_acquire)) {
        QEventLoop slice;
        QTimer::singleShot(std::chrono::milliseconds(100), &slice, &QEventLoop::quit);
        slice.exec();
    }
}

// Runs `routine` on a thread of its own and waits for it; `failed` is the result when it throws.
template <class Result>
Result waitForDetached(std::function<Result()> routine, Result failed)
{
    // Both threads own the cell: the detached one may still be leaving its store to done when the
    // waiter has already returned and dropped its share.
    auto cell = std::make_shared<Cell<Result>>(failed);
    std::thread([cell, routine = std::move(routine)] {
        // An exception that left the thread's function would terminate the process. Swallowed
        // here, it leaves the cell holding the failed value.
        try {
            cell->result = routine();
        } catch (...) {
        }
        // Stands after the try block so that it runs on both paths; without it a throwing routine
        // would keep the waiter in its loop for ever.
        cell->done.store(true, std::memory_order_release);
    }).detach();
    waitUntil(cell->done);
    return cell->result;
}

// A routine that throws gives exit status 1, the same as a reported failure.
int waitForStatus(std::function<int()> routine) { return waitForDetached<int>(std::move(routine), 1); }

QByteArray line(const QString& text) { return text.toUtf8() + '\n'; }

int verdict(const Printer& print, const char* prefix, bool passed)
{
    // With the prefix "EDITOR" a pass prints "EDITOR OK" and gives 0, a failure prints "EDITOR
    // FAIL" and gives 1.
    print(line(QString::fromLatin1(prefix) + (passed ? QStringLiteral(" OK") : QStringLiteral(" FAIL"))));
    return passed ? 0 : 1;
}

int notAvailable(const Choice& choice, const Printer& print)
{
    print(line(word(choice.option) + QStringLiteral(": not available yet")));
    return 1;
}

int probeDeviceScreen(const QString& folder, const Routines& routines, const Printer& print)
{
    // Allowed before the probe's thread is started, so the probe finds the permission already
    // given.
    routines.allowDeviceScreens();
    // A probe that throws gives an empty list, which prints as a blank line and ends in status 1.
    const QStringList lines = waitForDetached<QStringList>([&routines, folder] { return routines.probeDeviceScreen(folder); }, {});
    const QString text = lines.join(QLatin1Char('\n'));
    QSaveFile report(QDir(folder).filePath(QStringLiteral("device-report.txt")));
    // The report on disk is a convenience; the printed text and the status do not depend on it.
    if (report.open(QIODevice::WriteOnly)) {
        report.write(text.toUtf8());
        report.commit();
    }
    print(line(text));
    // The last line alone decides. The empty list is tested first because last() needs an element.
    return !lines.isEmpty() && lines.last() == QLatin1String("DEVICE OK") ? 0 : 1;
}

// ---- The windowed application ----

bool displayReachable() { return platform::capture::XcbConnection::open() != nullptr; }

[[noreturn]] void runWindowedApplication(int argc, char** argv)
{
    // Qt aborts the process when its xcb plugin cannot connect, so the display is tried beforehand
    // and its absence ends in a message and status 1. A platform already named in the environment
    // is kept and skips the test.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (!displayReachable()) {
            std::fputs("kestrine: no X display to open a window on (DISPLAY is unset or cannot be reached)\n", stderr);
            finish(1);
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    TerminationSignals termination;
    // Comes before the recorder is built, so that settings read from there on include those
    // carried over.
    migrateFromOldName();
    const auto kestrine = KestrineApp::withRecorder();
    // A lost display ends the process from within Qt (exit): a running take is finished first,
    // and nothing is torn down under the threads that still run.
    ForeignExit::arm({});
    // The exit hook follows the recording state: it holds finishTakeNow while a take records and
    // is emptied when the take ends, so an exit between takes has nothing to finish.
    if (RecorderModel* recorder = kestrine->recorder())
        QObject::connect(recorder, &RecorderModel::isRecordingChanged, kestrine.get(), [recorder] {
            if (recorder->isRecording())
                ForeignExit::arm([recorder] { recorder->finishTakeNow(); });
            else
                ForeignExit::arm({});
        });
    QObject::connect(&termination, &TerminationSignals::received, kestrine.get(), &KestrineApp::terminationSignal);
    // Queued because quit does nothing before exec runs: a terminated emitted during show is then
    // still delivered once the loop has started.
    QObject::connect(kestrine.get(), &KestrineApp::terminated, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    kestrine->show();
    app.exec();
    // Ends the process here, so the destructors of kestrine, termination and app do not run while
    // other threads may still be working.
    finish(0);
}

} // namespace

QString word(Option option) { return QString::fromLatin1(rowOf(option).word); }

// main puts these options on the offscreen platform even when a display is reachable, so their
// windows do not appear on the desktop. A platform already set in the environment still wins.
bool hostsWindows(Option option)
{
    switch (option) {
    case Option::renderScreenshots:
    case Option::renderLibrary:
    case Option::renderEditor:
    case Option::checkCutDrag:
    case Option::checkEditor:
    case Option::checkModeTab:
        return true;
    default:
        return false;
    }
}

std::optional<double> readSeconds(const QString& text)
{
    const auto seconds = platform::readNumber(text);
    // A take's wait counts nanoseconds in 64 bits.
    constexpr double longest = double(std::chrono::nanoseconds::max().count()) / 1e9;
    // The limit is about 9.22e9 s, roughly 292 years. A span of 10000000000 s is refused, and
    // choose then falls back to its 20 s. The absolute value bounds negative numbers in the same
    // way.
    if (!seconds || std::fabs(*seconds) >= longest)
        return std::nullopt;
    return seconds;
}

// Finds the first row whose word is present with enough entries after it, and gathers its
// arguments. Nothing found gives nullopt, which main takes as a plain start of the application.
std::optional<Choice> choose(const QStringList& arguments)
{
    for (const Row& row : rows) {
        const qsizetype at = arguments.indexOf(QString::fromLatin1(row.word));
        if (at < 0)
            continue;
        // Every choice carries the default length, but only smokeTest replaces or uses it.
        Choice choice { row.option, {}, defaultSeconds };
        if (row.anywhere)
            return choice;
        // Only the first occurrence counts: missing required arguments skip the row.
        const qsizetype after = arguments.size() - at - 1;
        // For "kestrine --render-editor a" the word is at 1 of 3 entries, so after is 3 - 1 - 1 =
        // 1, less than the 2 required. The search goes on with later rows, and if none fits the
        // windows open.
        if (after < row.required)
            continue;
        for (int k = 1; k <= row.required; ++k)
            choice.arguments << arguments.at(at + k);
        // Its two optional entries differ in kind: "--smoke-test 5 out.mov" gives 5 s and the
        // output out.mov. A first entry that readSeconds refuses means 20 s; it is not taken as
        // the output.
        if (row.option == Option::smokeTest) {
            if (after >= 1)
                choice.seconds = readSeconds(arguments.at(at + 1)).value_or(defaultSeconds);
            if (after >= 2)
                choice.arguments << arguments.at(at + 2);
        } else if (row.optional > 0) {
            // An argument is added in either case, so run can read the first one without testing
            // for it. The next entry is taken as it stands, even if it is another option's word.
            choice.arguments << (after >= 1 ? arguments.at(at + 1) : defaultArgument(row.option));
        }
        return choice;
    }
    return std::nullopt;
}

Routines installedRoutines()
{
    // The routines not set here come with the subsystems that provide them; until then their
    // rows say they are not available.
    Routines routines;
    routines.deviceReport = [] { return DeviceCatalog::report(); };
    routines.allowDeviceScreens = [] { DeviceScreens::allow(); };
    routines.exportEditedZooms = exportEditedZooms;
    routines.checkEditor = Screenshots::checkEditor;
    routines.checkCutDrag = Screenshots::checkCutDrag;
    routines.checkModeTab = Screenshots::checkModeTabClick;
    routines.renderLibrary = Screenshots::renderRealLibrary;
    routines.renderEditor = Screenshots::renderEditor;
    routines.checkQuietModel = checkQuietModel;
    routines.checkDeviceRecord = checkDeviceRecord;
    routines.probeDeviceScreen = [](const QString& folder) { return probeDeviceScreen(folder); };
    routines.smokeTestDevice = SmokeTest::device;
    routines.screenPipelineTest = SmokeTest::screenPipeline;
    routines.smokeTestProject = SmokeTest::project;
    routines.smokeTestSwitch = SmokeTest::sceneSwitch;
    routines.renderScreenshots = [](const QString& folder) { return Screenshots::render(folder); };
    // make gives its result directly, so finished has been called by the time this returns.
    routines.makeDemoClips = [](const QString& folder, const QString& picture, std::function<void(bool)> finished) {
        finished(DemoClips::make(folder, picture));
    };
    routines.smokeTest = [](double seconds, std::optional<QString> output) { return SmokeTest::run(seconds, output); };
    return routines;
}

// Calls the routine of the chosen option and turns its result into an exit status. Each case tests
// its routine first, because calling an empty std::function throws; a break leads to notAvailable
// at the end. Checks that host windows run directly on the calling thread, where widgets must
// live, while those given to waitForStatus run beside the event loop.
int run(const Choice& choice, const Routines& r, const Printer& print)
{
    const QStringList& a = choice.arguments;
    switch (choice.option) {
    case Option::listDevices:
        if (!r.deviceReport)
            break;
        print(line(r.deviceReport()));
        return 0;
    case Option::renderScreenshots:
        if (!r.renderScreenshots)
            break;
        return r.renderScreenshots(a.at(0)) ? 0 : 1;
    case Option::renderLibrary:
        if (!r.renderLibrary)
            break;
        return r.renderLibrary(a.at(0)) ? 0 : 1;
    case Option::renderEditor:
        if (!r.renderEditor)
            break;
        return r.renderEditor(a.at(0), a.at(1)) ? 0 : 1;
    case Option::exportEditedZooms:
        if (!r.exportEditedZooms)
            break;
        // Capturing r by reference is sound here and in the cases below because waitForStatus
        // returns only after the routine has ended.
        return waitForStatus([&r, a] { return r.exportEditedZooms(a.at(0), a.at(1)); });
    case Option::checkCutDrag:
        if (!r.checkCutDrag)
            break;
        return verdict(print, "CUT DRAG", r.checkCutDrag(a.at(0)));
    case Option::probeDeviceScreen:
        if (!r.allowDeviceScreens || !r.probeDeviceScreen)
            break;
        return probeDeviceScreen(a.at(0), r, print);
    case Option::checkEditor:
        if (!r.checkEditor)
            break;
        return verdict(print, "EDITOR", r.checkEditor(a.at(0)));
    case Option::checkModeTab:
        if (!r.checkModeTab)
            break;
        return verdict(print, "MODE TAB", r.checkModeTab());
    case Option::screenPipelineTest:
        if (!r.screenPipelineTest)
            break;
        return waitForStatus([&r, a] { return r.screenPipelineTest(a.at(0)); });
    case Option::smokeTestProject:
        if (!r.smokeTestProject)
            break;
        return waitForStatus([&r, a] { return r.smokeTestProject(a.at(0)); });
    case Option::makeDemoClips: {
        if (!r.makeDemoClips)
            break;
        // A main-thread task: it starts from the event loop and runs on it.
        auto cell = std::make_shared<Cell<bool>>(false);
        // The callback shares ownership of the cell, so the routine may keep it and answer later
        // from the event loop. It has to call it at some point, since waitUntil has no time limit.
        QTimer::singleShot(0, [&r, a, cell] {
            r.makeDemoClips(a.at(0), a.at(1), [cell](bool passed) {
                cell->result = passed;
                cell->done.store(true, std::memory_order_release);
            });
        });
        waitUntil(cell->done);
        return cell->result ? 0 : 1;
    }
    case Option::checkQuietModel:
        if (!r.checkQuietModel)
            break;
        return r.checkQuietModel() ? 0 : 1;
    case Option::checkDeviceRecord:
        if (!r.checkDeviceRecord)
            break;
        return r.checkDeviceRecord() ? 0 : 1;
    case Option::smokeTestDevice:
        if (!r.allowDeviceScreens || !r.smokeTestDevice)
            break;
        // Given before the routine's thread starts, as in probeDeviceScreen.
        r.allowDeviceScreens();
        return waitForStatus([&r, a] { return r.smokeTestDevice(a.at(0)); });
    case Option::smokeTestSwitch:
        if (!r.smokeTestSwitch)
            break;
        return waitForStatus([&r, a] { return r.smokeTestSwitch(a.at(0)); });
    case Option::smokeTest:
        if (!r.smokeTest)
            break;
        // smokeTest is the one routine whose output may be absent; an empty list becomes nullopt,
        // and the routine itself deals with that.
        return waitForStatus([&r, seconds = choice.seconds, output = a.isEmpty() ? std::nullopt : std::optional(a.at(0))] {
            return r.smokeTest(seconds, output);
        });
    }
    // Reached by the break of a case whose routine is not set.
    return notAvailable(choice, print);
}

// Carries settings and files over from the former name once. The marker in the current settings
// ends later calls at once; until it is stored, each start runs the whole sequence.
void migrateFromOldName(platform::UserDefaults& current, const QString& formerSettingsPath,
    LegacyRename::FileManager& fileManager)
{
    // Only a stored true stops here; a missing marker or a stored false lets the migration run.
    if (current.boolValue(migratedKey) == true)
        return;
    // Without a former settings file only the copying is left out; migrateAll and the marker still
    // follow.
    if (QFileInfo(formerSettingsPath).isFile()) {
        const platform::UserDefaults former(formerSettingsPath);
        const QStringList keys = former.keys();
        for (const QString& key : keys) {
            // Never over a value already ours.
            if (current.contains(key))
                continue;
            if (const auto value = former.value(key))
                current.setValue(key, *value);
        }
        AppLog::write(QStringLiteral("rename: copied %1 settings from %2").arg(keys.size()).arg(LegacyRename::oldName));
    }
    for (const QString& note : LegacyRename::migrateAll(fileManager))
        AppLog::write(QStringLiteral("rename: ") + note);
    // Last: a process stopped before here repeats the whole migration, which overwrites nothing.
    current.setBool(migratedKey, true);
}

void migrateFromOldName()
{
    // Binds the migration to the real stores; the form above works on whichever settings and file
    // manager it is given.
    migrateFromOldName(platform::UserDefaults::standard(), platform::UserDefaults::pathOf(LegacyRename::oldBundleID),
        LegacyRename::FileManager::standard());
}

void finish(int status)
{
    // _exit neither flushes stdio buffers nor runs exit handlers, so printed lines and log entries
    // still held in memory have to be written out first or they are lost.
    std::fflush(stdout);
    std::fflush(stderr);
    AppLog::flush();
    ::_exit(status);
}

void main(int argc, char** argv)
{
    // Copied before a QApplication exists, because its constructor removes the options it
    // recognises from argv.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<Choice> choice = choose(arguments);
    // runWindowedApplication does not return, so from here on choice holds a value.
    if (!choice)
        runWindowedApplication(argc, argv);

    // The routines need no display: without one they draw on Qt's offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && (hostsWindows(choice->option) || !displayReachable()))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built only once QT_QPA_PLATFORM is settled, since the constructor loads the platform plugin
    // and a later change has no effect.
    QApplication app(argc, argv);
    // Pictures and checks of the windows show them as the program shows them.
    AppDelegate::applyLook(app);
    // The bytes may stay in the buffer of stdout until finish flushes it, so the status has to
    // leave through finish and not through a bare _exit.
    const int status = run(*choice, installedRoutines(), [](const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    });
    finish(status);
}

} // namespace kestrine::Entry
