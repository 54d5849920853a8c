/*
 * Checks run, which carries out a chosen option by calling the matching function of a Routines
 * table and turns the outcome into an exit status. Each test fills the table with small lambdas,
 * collects the printed bytes in a buffer, and compares status and text. Variables captured by the
 * lambdas record which arguments arrived, on which thread, and in what order. Some routines may
 * block and are waited for while the main thread keeps handling events; others run on the main
 * thread itself, and the demo clips report their end through a callback.
 */
#include "app/shell/Entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

namespace kestrine::Entry {
namespace {

using namespace std::chrono_literals;

// What the dispatcher printed.
struct Printed {
    QByteArray text;
    // The returned function refers to this object, so the Printed must outlive the run that uses
    // it. Bytes are appended, so tests see the total text and not how many calls it came in.
    Printer printer()
    {
        return [this](const QByteArray& bytes) { text += bytes; };
    }
};

// Leaves the seconds at their default; the smoke test cases go through choose instead, to get real
// ones.
Choice choice(Option option, QStringList arguments = {}) { return Choice { option, std::move(arguments) }; }

TEST(EntryRun, ARoutineThatWaitsForTheMainThreadGetsIt)
{
    // The routine hands work to the main thread and gives its status only once that work ran:
    // without the event loop running during the wait, it would give 1 after its own time-out.
    std::atomic<bool> ranOnMain { false };
    Routines routines;
    routines.screenPipelineTest = [&ranOnMain](const QString& output) {
        EXPECT_EQ(output, "out.mov");
        EXPECT_NE(QThread::currentThread(), QCoreApplication::instance()->thread());
        // Shared ownership keeps the promise alive for the posted lambda even if the routine has
        // already given up waiting and returned.
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        // The application object as context makes the lambda run on its thread, although the timer
        // is requested from another one that has no event loop of its own.
        QTimer::singleShot(0, QCoreApplication::instance(), [&ranOnMain, done] {
            ranOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            done->set_value();
        });
        // The time limit turns a main thread that never handles events into status 1 instead of a
        // test that hangs for ever.
        return future.wait_for(30s) == std::future_status::ready && ranOnMain ? 0 : 1;
    };
    Printed printed;
    EXPECT_EQ(run(choice(Option::screenPipelineTest, { "out.mov" }), routines, printed.printer()), 0);
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(printed.text, "");
}

TEST(EntryRun, WaitedRoutinesGiveTheirStatusAndAThrowOneGivesOne)
{
    Routines routines;
    // A status other than 0 and 1 shows that the routine's number is passed on as it is and not
    // reduced to success or failure.
    routines.smokeTestProject = [](const QString&) { return 3; };
    // The return type is spelled out because a body that only throws would be deduced as void. The
    // exception must end as status 1 and not leave run.
    routines.smokeTestSwitch = [](const QString&) -> int { throw std::runtime_error("broken"); };
    std::optional<QString> output;
    double seconds = 0;
    routines.smokeTest = [&](double s, std::optional<QString> o) {
        // The later run without arguments has to replace the 5 and "t.mov" left by the earlier one
        // with 20 and no output, so leftovers cannot pass for a result.
        seconds = s;
        output = o;
        return 0;
    };
    routines.exportEditedZooms = [](const QString& movie, const QString& out) { return movie == "m" && out == "o" ? 0 : 1; };
    bool allowed = false;
    routines.allowDeviceScreens = [&allowed] { allowed = true; };
    std::atomic<bool> allowedFirst { false };
    routines.smokeTestDevice = [&](const QString& out) {
        // Copies the flag at the moment the routine starts; looking at allowed after the run would
        // not show which of the two came first.
        allowedFirst = allowed;
        return out == "d.mov" ? 0 : 1;
    };
    Printed printed;
    EXPECT_EQ(run(choice(Option::smokeTestProject, { "p.mov" }), routines, printed.printer()), 3);
    EXPECT_EQ(run(choice(Option::smokeTestSwitch, { "s.mov" }), routines, printed.printer()), 1);
    EXPECT_EQ(run(choice(Option::exportEditedZooms, { "m", "o" }), routines, printed.printer()), 0);
    EXPECT_EQ(run(choice(Option::smokeTestDevice, { "d.mov" }), routines, printed.printer()), 0);
    EXPECT_TRUE(allowedFirst) << "device screens are allowed before the device smoke test starts";
    EXPECT_EQ(run(*choose({ "k", "--smoke-test", "5", "t.mov" }), routines, printed.printer()), 0);
    EXPECT_EQ(seconds, 5);
    EXPECT_EQ(output, QString("t.mov"));
    EXPECT_EQ(run(*choose({ "k", "--smoke-test" }), routines, printed.printer()), 0);
    EXPECT_EQ(seconds, 20);
    EXPECT_EQ(output, std::nullopt);
    EXPECT_EQ(printed.text, "");
}

// The three checks with a verdict print one line ending in OK or FAIL. The quiet-model and
// device-record checks print nothing, so their result shows in the status alone: true gives 0,
// false gives 1.
TEST(EntryRun, VerdictLinesAndResultsOfMainThreadRoutines)
{
    const struct {
        Option option;
        bool result;
        int status;
        QByteArray line;
    } cases[] = {
        { Option::checkCutDrag, true, 0, "CUT DRAG OK\n" },
        { Option::checkCutDrag, false, 1, "CUT DRAG FAIL\n" },
        { Option::checkEditor, true, 0, "EDITOR OK\n" },
        { Option::checkEditor, false, 1, "EDITOR FAIL\n" },
        { Option::checkModeTab, true, 0, "MODE TAB OK\n" },
        { Option::checkModeTab, false, 1, "MODE TAB FAIL\n" },
        { Option::checkQuietModel, true, 0, "" },
        { Option::checkQuietModel, false, 1, "" },
        { Option::checkDeviceRecord, true, 0, "" },
        { Option::checkDeviceRecord, false, 1, "" },
    };
    for (const auto& c : cases) {
        // Starts false for every case, so it also proves that the routine was called at all.
        bool onMain = false;
        const auto check = [&] {
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            return c.result;
        };
        Routines routines;
        // The argument is compared before check() runs: a wrong movie name would return false and
        // leave onMain false, so even the rows that expect a failure would notice it.
        routines.checkCutDrag = [&](const QString& movie) { return movie == "m.mov" && check(); };
        routines.checkEditor = [&](const QString& movie) { return movie == "m.mov" && check(); };
        routines.checkModeTab = check;
        routines.checkQuietModel = check;
        routines.checkDeviceRecord = check;
        Printed printed;
        // Every option gets the same argument here; the checks that take no movie simply leave it
        // unused.
        const int status = run(choice(c.option, { "m.mov" }), routines, printed.printer());
        const std::string what = word(c.option).toStdString() + (c.result ? " true" : " false");
        EXPECT_EQ(status, c.status) << what;
        EXPECT_EQ(printed.text, c.line) << what;
        EXPECT_TRUE(onMain) << what;
    }
}

TEST(EntryRun, RenderersAndTheDeviceListEndWithZero)
{
    QStringList calls;
    Routines routines;
    // The text has no newline at its end; the expected output has one, which run adds.
    routines.deviceReport = [] { return QStringLiteral("Cameras:\n  none"); };
    routines.renderScreenshots = [&](const QString& folder) {
        calls << "screenshots " + folder;
        return true;
    };
    routines.renderLibrary = [&](const QString& picture) {
        calls << "library " + picture;
        return true;
    };
    routines.renderEditor = [&](const QString& movie, const QString& picture) {
        calls << "editor " + movie + " " + picture;
        return true;
    };
    Printed printed;
    EXPECT_EQ(run(choice(Option::listDevices), routines, printed.printer()), 0);
    EXPECT_EQ(printed.text, "Cameras:\n  none\n");
    // Goes through choose, so that the default folder "docs" is covered from the command line to
    // the renderer.
    EXPECT_EQ(run(*choose({ "k", "--render-screenshots" }), routines, printed.printer()), 0);
    EXPECT_EQ(run(choice(Option::renderLibrary, { "l.png" }), routines, printed.printer()), 0);
    EXPECT_EQ(run(choice(Option::renderEditor, { "m.mov", "e.png" }), routines, printed.printer()), 0);
    // One list for all three renderers shows that each option called its own routine once, with
    // its arguments in the right order.
    EXPECT_EQ(calls, QStringList({ "screenshots docs", "library l.png", "editor m.mov e.png" }));
}

TEST(EntryRun, TheRowsThatHostViewsAreTheRenderersAndTheInterfaceChecks)
{
    QStringList hosting;
    for (const Option option : allOptions)
        if (hostsWindows(option))
            hosting << word(option);
    // The words appear in the order of allOptions, so a new option that hosts views belongs at its
    // matching place in this list.
    EXPECT_EQ(hosting, QStringList({ "--render-screenshots", "--render-library", "--render-editor", "--check-cut-drag",
                                     "--check-editor", "--check-mode-tab" }));
}

// A renderer that returns false gives status 1 and no text, unlike the checks that print a FAIL
// line.
TEST(EntryRun, PicturesNotWrittenEndWithOne)
{
    Routines routines;
    routines.renderScreenshots = [](const QString&) { return false; };
    routines.renderLibrary = [](const QString&) { return false; };
    routines.renderEditor = [](const QString&, const QString&) { return false; };
    for (const Choice& c : { choice(Option::renderScreenshots, { "docs" }), choice(Option::renderLibrary, { "l.png" }),
                             choice(Option::renderEditor, { "m.mov", "e.png" }) }) {
        Printed printed;
        EXPECT_EQ(run(c, routines, printed.printer()), 1) << word(c.option).toStdString();
        EXPECT_EQ(printed.text, "");
    }
}

TEST(EntryRun, DemoClipsRunAsAMainThreadTaskThatFinishesLater)
{
    for (const bool verdict : { true, false }) {
        bool startedOnMain = false;
        Routines routines;
        // The callback is passed by value and copied into the timer's lambda, as this routine
        // returns long before it is called. Until then run has to keep the event loop turning, or
        // the timer would never fire and no verdict would come.
        routines.makeDemoClips = [&](const QString& folder, const QString& picture, std::function<void(bool)> finished) {
            // Folds thread, folder and picture into one flag, so a wrong argument fails the same
            // expectation as a wrong thread.
            startedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread() && folder == "f"
                && picture == "s.png";
            // Finishes on a later turn of the event loop, as a task that awaits would.
            QTimer::singleShot(50, QCoreApplication::instance(), [finished, verdict] { finished(verdict); });
        };
        Printed printed;
        EXPECT_EQ(run(choice(Option::makeDemoClips, { "f", "s.png" }), routines, printed.printer()), verdict ? 0 : 1);
        EXPECT_TRUE(startedOnMain);
    }
}

// The last line alone decides. With "DEVICE OK" followed by "stopped" the status is 1 although the
// passing words were printed, and an empty list has no last line and fails too.
TEST(EntryRun, DeviceProbeReportsItsLinesAndPassesOnlyOnDeviceOk)
{
    const struct {
        const char* what;
        QStringList lines;
        int status;
    } cases[] = {
        { "ends in DEVICE OK", { "device: iPad", "frames: 30", "DEVICE OK" }, 0 },
        { "DEVICE OK not last", { "DEVICE OK", "stopped" }, 1 },
        { "a failure line", { "device: none", "DEVICE FAIL" }, 1 },
        { "no lines", {}, 1 },
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so a report left by an earlier case cannot be read by
        // mistake.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        std::atomic<bool> allowedFirst { false };
        bool allowed = false;
        Routines routines;
        routines.allowDeviceScreens = [&] { allowed = true; };
        routines.probeDeviceScreen = [&](const QString& f) {
            allowedFirst = allowed;
            EXPECT_EQ(f, folder.path());
            return c.lines;
        };
        Printed printed;
        EXPECT_EQ(run(choice(Option::probeDeviceScreen, { folder.path() }), routines, printed.printer()), c.status) << c.what;
        EXPECT_TRUE(allowedFirst) << c.what;
        // The printed text ends in a newline and the file does not. Without any lines, a single
        // newline is printed and the report still exists, but is empty.
        const QByteArray text = c.lines.join('\n').toUtf8();
        EXPECT_EQ(printed.text, text + "\n") << c.what;
        QFile report(folder.filePath("device-report.txt"));
        ASSERT_TRUE(report.open(QIODevice::ReadOnly)) << c.what;
        EXPECT_EQ(report.readAll(), text) << c.what;
    }
}

// The folder does not exist, so the report cannot be created there. The status still follows from
// the last line, and the lines are printed without an added message.
TEST(EntryRun, AnUnwritableReportChangesNeitherTextNorStatus)
{
    Routines routines;
    // Does nothing but has to be set: without it the row counts as not available and the probe is
    // not called.
    routines.allowDeviceScreens = [] {};
    routines.probeDeviceScreen = [](const QString&) { return QStringList { "DEVICE OK" }; };
    Printed printed;
    EXPECT_EQ(run(choice(Option::probeDeviceScreen, { "/nonexistent/folder" }), routines, printed.printer()), 0);
    EXPECT_EQ(printed.text, "DEVICE OK\n");
}

TEST(EntryRun, RowsWithoutTheirRoutineSayTheyAreNotAvailable)
{
    for (const Option option : allOptions) {
        Printed printed;
        // The empty braces are a table without a single routine. Running every option against it
        // makes sure that a newly added one also prints its message and gives 1.
        EXPECT_EQ(run(choice(option, { "a", "b" }), {}, printed.printer()), 1);
        EXPECT_EQ(printed.text, word(option).toUtf8() + ": not available yet\n");
    }
    // The device rows need both the device screens and their routine.
    Routines onlyRoutine;
    // Both routines here would succeed if called, so the expected status 1 shows that run stops
    // before them when the permission to use device screens is not in the table.
    onlyRoutine.probeDeviceScreen = [](const QString&) { return QStringList { "DEVICE OK" }; };
    onlyRoutine.smokeTestDevice = [](const QString&) { return 0; };
    for (const Option option : { Option::probeDeviceScreen, Option::smokeTestDevice }) {
        Printed printed;
        EXPECT_EQ(run(choice(option, { "a" }), onlyRoutine, printed.printer()), 1);
        EXPECT_EQ(printed.text, word(option).toUtf8() + ": not available yet\n");
    }
}

} // namespace
} // namespace kestrine::Entry
