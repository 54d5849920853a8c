/*
 * Checks when the program may end: after its last window closes, on a quit or a termination
 * signal, and when the recorder disappears during a wait. Tests set the flags of a fake recorder,
 * then question a bare delegate or drive a whole application built around the fake. An operation
 * of the fake ends when the test calls finishOperation, so every stage of a delayed quit can be
 * looked at between two steps. Terminations are counted from a signal and immediate exits go to a
 * replaced callback, so the test process itself goes on running.
 */
#include "app/shell/AppDelegate.h"

#include "app/shell/KestrineApp.h"
#include "app/shell/MainWindow.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace kestrine {
namespace {

// The recorder as the shell sees it. Its stop behaves like the recorder's: refused (done at
// once, nothing changes) while another operation runs or nothing records; otherwise busy until
// finishOperation().
class FakeRecorder : public RecorderControl {
public:
    // Tests write these flags directly, which emits nothing; a change that the delegate has to
    // notice must go through setBusy or finishOperation.
    bool recording = false;
    bool busy = false;
    bool dock = false;
    int stops = 0;
    // A refused stop still calls done at once, so a quit that relied on it would go ahead with the
    // take unsaved. Counting refusals separately makes that mistake visible.
    int refusedStops = 0;

    bool isRecording() const override { return recording; }
    bool isBusy() const override { return busy; }
    bool dockOpen() const override { return dock; }
    void stopRecording(std::function<void()> done) override
    {
        if (busy || !recording) {
            ++refusedStops;
            done();
            return;
        }
        ++stops;
        setBusy(true);
        // Held until finishOperation. As busy is already true here, a further stop is refused
        // before it could overwrite this callback.
        pendingDone_ = std::move(done);
    }

    void setBusy(bool value)
    {
        busy = value;
        emit isBusyChanged();
    }
    // The running operation ends; a stop leaves no take recording and then reports back.
    void finishOperation(bool tookRecordingAway)
    {
        // The member is emptied before anything is emitted, because setBusy(false) below can lead
        // straight to a new stopRecording that stores its own callback. The local copy still
        // belongs to the operation that is ending, so each callback runs once.
        auto done = std::exchange(pendingDone_, {});
        // A pending callback means the operation was a stop, which takes the recording away
        // whatever the argument says. The argument matters for operations a test started by
        // setting busy by hand.
        if (tookRecordingAway || done) {
            recording = false;
            emit isRecordingChanged();
        }
        // Recording falls before busy does: a listener that saw busy false with recording still
        // true would take the take for a running one and ask for another stop. The callback comes
        // last, when both flags have settled.
        setBusy(false);
        if (done)
            done();
    }

private:
    std::function<void()> pendingDone_;
};

// The log also holds lines from earlier tests and cases, so callers compare a count taken before
// with one taken after.
int logLinesWith(const QString& part) { return int(test::logLinesWith(part).size()); }

// Has to match the text that the quit path logs; if that message is reworded, the counts in the
// quit test stop rising.
const QString savingLine = QStringLiteral("quit requested while recording: saving the take first");

// Goes through all eight combinations of the three flags. With bits 5, for example, recording and
// dock are set and busy is not, so the expected answer is false; bits 0 alone expects true.
TEST(AppDelegate, TheLastWindowEndsTheProgramOnlyWhenNothingRuns)
{
    AppDelegate delegate;
    EXPECT_TRUE(delegate.applicationShouldTerminateAfterLastWindowClosed()) << "no model yet";
    for (int bits = 0; bits < 8; ++bits) {
        auto recorder = std::make_unique<FakeRecorder>();
        recorder->recording = bits & 1;
        recorder->busy = bits & 2;
        recorder->dock = bits & 4;
        delegate.setModel(recorder.get());
        EXPECT_EQ(delegate.applicationShouldTerminateAfterLastWindowClosed(), bits == 0) << bits;
        // Destroys the recorder while the delegate still refers to it, to show that model() then
        // reads null instead of a dangling pointer.
        recorder.reset();
        // The model is held weakly: once gone, the delegate is as without one.
        EXPECT_EQ(delegate.model(), nullptr);
        EXPECT_TRUE(delegate.applicationShouldTerminateAfterLastWindowClosed());
    }
}

TEST(AppDelegate, TheDarkAppearanceIsSetBeforeAnyWindow)
{
    AppDelegate delegate;
    // qApp is dereferenced, so a QApplication must exist before this test runs.
    delegate.applicationWillFinishLaunching(*qApp);
    EXPECT_EQ(QApplication::style()->name(), "fusion");
    const QPalette palette = QApplication::palette();
    // Lightness runs from 0 to 255. Bounds are checked instead of exact colours, so shades may be
    // adjusted as long as backgrounds stay dark and text stays light.
    EXPECT_LT(palette.color(QPalette::Window).lightness(), 40);
    EXPECT_GT(palette.color(QPalette::WindowText).lightness(), 200);
    EXPECT_LT(palette.color(QPalette::Base).lightness(), 50);
}

// The application with a fake recorder whose main window has been shown, as in the program.
struct Shell {
    // Declared before app, which gets its address: members are destroyed in reverse order, so the
    // recorder outlives the application that uses it.
    FakeRecorder recorder;
    KestrineApp app { &recorder };
    int terminations = 0;
    std::vector<int> immediateExits;

    Shell()
    {
        // This connection and the exit callback below both capture this, so a Shell must stay
        // where it was constructed.
        QObject::connect(&app, &KestrineApp::terminated, [this] { ++terminations; });
        app.setImmediateExit([this](int status) { immediateExits.push_back(status); });
        // Showing the main window is what gives the delegate its model; without it a quit would
        // find no recorder to wait for.
        app.show();
    }
};

// In the last row the quit logs its line but asks for no stop yet. finishOperation(false) ends the
// switch, which brings the one stop, and finishOperation(true) ends that stop, which brings the
// one termination.
TEST(AppDelegate, QuitWaitsOnlyForATakeAndSavesItFirst)
{
    const struct {
        const char* what;
        bool recording;
        bool busy;
        bool endsAtOnce;
    } cases[] = {
        { "idle", false, false, true },
        { "busy without a take (starting, switching the camera)", false, true, true },
        { "recording", true, false, false },
        { "recording and busy (switching to the screen)", true, true, false },
    };
    for (const auto& c : cases) {
        Shell shell;
        ASSERT_EQ(shell.app.delegate().model(), &shell.recorder) << "the shown main window hands over the model";
        shell.recorder.recording = c.recording;
        shell.recorder.busy = c.busy;
        // Taken anew for each case, since the two recording rows each add a line to the same log.
        const int linesBefore = logLinesWith(savingLine);
        shell.app.quitAction()->trigger();
        EXPECT_EQ(shell.terminations, c.endsAtOnce ? 1 : 0) << c.what;
        EXPECT_EQ(logLinesWith(savingLine) - linesBefore, c.endsAtOnce ? 0 : 1) << c.what;
        if (c.endsAtOnce) {
            EXPECT_EQ(shell.recorder.stops + shell.recorder.refusedStops, 0) << c.what;
            continue;
        }
        if (c.busy) {
            // No stop while the switch runs: it would be refused and end the program mid-take.
            EXPECT_EQ(shell.recorder.stops + shell.recorder.refusedStops, 0) << c.what;
            // False leaves the take recording, so the fall of busy is the delegate's cue to ask
            // for the stop. No events are processed in between: the stop has to come during this
            // call.
            shell.recorder.finishOperation(false);
        }
        EXPECT_EQ(shell.recorder.stops, 1) << c.what;
        EXPECT_EQ(shell.recorder.refusedStops, 0) << c.what;
        EXPECT_EQ(shell.terminations, 0) << c.what << ": the take is still being saved";
        // Another quit meanwhile changes nothing.
        shell.app.quitAction()->trigger();
        EXPECT_EQ(shell.recorder.stops, 1) << c.what;
        shell.recorder.finishOperation(true);
        EXPECT_FALSE(shell.recorder.recording);
        EXPECT_EQ(shell.terminations, 1) << c.what;
    }
}

// Both flags are set by hand, so the fake holds no callback to report back with. The delegate has
// to learn from the change signals that the take is gone and then end without asking for a stop.
TEST(AppDelegate, QuitDuringAStopAlreadyRunningWaitsForItWithoutASecondStop)
{
    Shell shell;
    shell.recorder.recording = true;
    shell.recorder.busy = true;
    shell.app.terminate();
    EXPECT_EQ(shell.terminations, 0);
    // The running operation was the stop: the take is saved and nothing records any more.
    shell.recorder.finishOperation(true);
    EXPECT_EQ(shell.recorder.stops + shell.recorder.refusedStops, 0);
    EXPECT_EQ(shell.terminations, 1);
}

TEST(AppDelegate, SignalsQuitAndASecondOneWhileSavingEndsAtOnceWithOne)
{
    {
        Shell idle;
        // The handler is called directly with the signal number; no real signal is raised.
        idle.app.terminationSignal(SIGTERM);
        EXPECT_EQ(idle.terminations, 1);
        EXPECT_TRUE(idle.immediateExits.empty());
    }
    Shell shell;
    shell.recorder.recording = true;
    shell.app.terminationSignal(SIGTERM);
    EXPECT_EQ(shell.recorder.stops, 1);
    EXPECT_EQ(shell.terminations, 0);
    EXPECT_TRUE(shell.immediateExits.empty());
    // The replaced exit returns here, unlike a real one, so the test can also see that no ordinary
    // termination was reported beside it.
    shell.app.terminationSignal(SIGINT);
    EXPECT_EQ(shell.immediateExits, std::vector<int>({ 1 }));
    EXPECT_EQ(shell.terminations, 0);
}

TEST(AppDelegate, TheModelGoingAwayDuringTheWaitLetsTheProgramEnd)
{
    auto recorder = std::make_unique<FakeRecorder>();
    recorder->recording = true;
    recorder->busy = true;
    AppDelegate delegate;
    delegate.setModel(recorder.get());
    int replies = 0;
    // Adding the bool counts positive replies: a refusal would add 0 and leave the total short of
    // 1.
    QObject::connect(&delegate, &AppDelegate::replyToApplicationShouldTerminate, [&](bool yes) { replies += yes; });
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::terminateLater);
    recorder.reset();
    // Gives a reply that is queued on the event loop the chance to arrive before it is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(replies, 1);
    EXPECT_FALSE(delegate.isSavingBeforeQuit());
}

// Hiding and closing are told apart: hide() must never end the program, while close() ends it in
// the first row only, where neither a take nor the bar is active.
TEST(AppDelegate, ClosingTheLastWindowFollowsTheRule)
{
    const struct {
        const char* what;
        bool recording;
        bool dock;
        bool ends;
    } cases[] = {
        { "nothing runs", false, false, true },
        { "the recording bar is open", false, true, false },
        { "a take records", true, false, false },
    };
    for (const auto& c : cases) {
        Shell shell;
        shell.recorder.recording = c.recording;
        shell.recorder.dock = c.dock;
        MainWindow* main = shell.app.mainWindow();
        // Hidden for the bar or a take is not closed: nothing is asked.
        main->hide();
        // Lets queued events run, so a termination that was merely delayed would be counted too.
        QCoreApplication::processEvents();
        EXPECT_EQ(shell.terminations, 0) << c.what;
        main->show();
        main->close();
        QCoreApplication::processEvents();
        EXPECT_FALSE(main->isVisible()) << c.what;
        EXPECT_EQ(shell.app.mainWindow(), main) << c.what << ": hidden, not destroyed";
        // A take still records: the quit that follows saves it first.
        EXPECT_EQ(shell.terminations, c.ends ? 1 : 0) << c.what;
        EXPECT_EQ(shell.recorder.stops, 0) << c.what;
    }
}

} // namespace
} // namespace kestrine
