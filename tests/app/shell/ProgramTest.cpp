// The program itself, started as a user or a script starts it.
#include "core/look/Presets.h"
#include "core/project/RecordingLibrary.h"
#include "core/project/RecordingProject.h"
#include "core/project/RecordingRecovery.h"
#include "core/render/StudioSetup.h"
#include "platform/capture/x11/XcbConnection.h"
#include "platform/foundation/UserDefaults.h"
#include "support/MediaFixtures.h"
#include "support/PrivatePulse.h"
#include "support/SharedDisplayLock.h"
#include "support/EnvironmentGuard.h"
#include "support/TestFiles.h"
#include "support/WriterFixtures.h"
#include "support/X11Fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrine {
namespace {

using test::logLinesWith;

const QString program = QStringLiteral(KESTRINE_EXECUTABLE);

struct Outcome {
    bool finished = false;
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The test's own home (HOME and XDG folders point into a temporary folder), without the test
// suite's offscreen platform.
QProcessEnvironment environment(std::optional<QString> display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    if (display)
        env.insert("DISPLAY", *display);
    else
        env.remove("DISPLAY");
    return env;
}

Outcome run(const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Outcome o;
    o.finished = p.waitForFinished(60000);
    if (!o.finished)
        p.kill();
    o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = p.readAllStandardOutput();
    o.err = p.readAllStandardError();
    return o;
}

TEST(Program, AnOptionThatClicksIntoAWindowRunsWithoutADisplay)
{
    const Outcome o = run({ "--check-mode-tab" }, environment(std::nullopt));
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, "mode after clicking Camera at (1019.0, 764.0): camera\nMODE TAB OK\n");
}

TEST(Program, TheDeviceListComesBeforeTheSmokeTest)
{
    // Row 1 wins wherever its word stands, and needs no display.
    QProcessEnvironment env = environment(std::nullopt);
    env.insert("KESTRINE_SYNTHETIC_DEVICES", "1");
    for (const QStringList& arguments : { QStringList { "--list-devices" }, QStringList { "--smoke-test", "--list-devices" },
                                          QStringList { "--list-devices", "--smoke-test", "5" } }) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome o = run(arguments, env);
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.status, 0) << o.err.toStdString();
        EXPECT_EQ(o.out.toStdString(),
                  "camera permission: granted\n"
                  "microphone permission: granted\n"
                  "cameras:\n"
                  "  [builtIn] Synthetic Camera  state=ready type=builtInWideAngleCamera model=Synthetic1,1 1280x720 id=synthetic-camera\n"
                  "  [external] Synthetic External Camera  state=ready type=external model=SyntheticExternal1,1 640x480 id=synthetic-external-camera\n"
                  "microphones:\n"
                  "  Synthetic Microphone  id=synthetic-microphone\n"
                  "system preferred camera: none\n");
    }
}

TEST(Program, WithoutADisplayTheWindowedProgramSaysSoInOneLine)
{
    for (const std::optional<QString>& display : { std::optional<QString>(), std::optional<QString>(":4711") }) {
        const Outcome o = run({}, environment(display));
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err.count('\n'), 1) << o.err.toStdString();
        EXPECT_TRUE(o.err.startsWith("kestrine: no X display")) << o.err.toStdString();
    }
    // Nothing was migrated: the windowed program never started.
    EXPECT_FALSE(QFile::exists(platform::UserDefaults::standardPath()));
}

// ---- The real window on the test X server ----

// A tool's output, or empty when it fails or is missing.
QByteArray tool(const QString& name, const QStringList& arguments, int timeoutMs = 30000)
{
    QProcess p;
    p.start(name, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry geometryOf(const QByteArray& windowId)
{
    const QString info = QString::fromUtf8(tool("xwininfo", { "-id", QString::fromLatin1(windowId) }));
    const auto field = [&info](const char* name) {
        const auto m = QRegularExpression(QString("%1:\\s+(-?\\d+)").arg(QRegularExpression::escape(name))).match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return { field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height") };
}

bool dark(QColor c) { return c.red() < 40 && c.green() < 40 && c.blue() < 45; }

bool near(QColor a, int r, int g, int b)
{
    return std::abs(a.red() - r) <= 2 && std::abs(a.green() - g) <= 2 && std::abs(a.blue() - b) <= 2;
}

// The program started on the X server, until it is ended by a signal.
class RunningProgram {
public:
    explicit RunningProgram(const QString& display, const QStringList& extraEnvironment = {})
    {
        QProcessEnvironment env = environment(display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        for (const QString& entry : extraEnvironment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        process_.setProcessEnvironment(env);
        process_.start(program, {});
    }
    ~RunningProgram()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // Its main window, found by its process and title once it is mapped (another test's program
    // may have a window of that title on the same display). A program starved beside a heavy
    // load has taken more than 30 s to show it.
    QByteArray mainWindow() { return visibleWindow("^Kestrine$", 60); }
    // Whether it still runs, else how it ended, and the last of what it wrote on its errors: for
    // a failure's message.
    std::string state()
    {
        const QByteArray lastErrors = errors().right(2000);
        const std::string how = process_.state() != QProcess::NotRunning
            ? std::string("still running")
            : "ended with status " + std::to_string(process_.exitCode())
                + (process_.exitStatus() == QProcess::CrashExit ? " (crashed)" : "");
        return how + "; its errors end: " + lastErrors.toStdString();
    }
    // What each of its threads is doing now, where gdb is there to ask: for a failure's message
    // when the program seems stuck.
    std::string threads()
    {
        if (process_.state() == QProcess::NotRunning)
            return "(not running)";
        if (QStandardPaths::findExecutable("gdb").isEmpty())
            return "(no gdb to show its threads)";
        QProcess gdb;
        gdb.start("gdb", { "-p", QString::number(process_.processId()), "-batch", "-ex", "thread apply all bt" });
        if (!gdb.waitForFinished(120000))
            gdb.kill();
        return (gdb.readAllStandardOutput() + gdb.readAllStandardError()).toStdString();
    }
    // The first visible window of the program whose name matches `pattern`; empty when none is
    // mapped within `seconds`.
    QByteArray visibleWindow(const QString& pattern, int seconds = 0)
    {
        for (int i = 0; i <= seconds * 10; ++i) {
            // --all: the process's windows of that name, not those of either.
            const QByteArray found = tool("xdotool", { "search", "--all", "--onlyvisible", "--pid",
                                                       QString::number(process_.processId()), "--name", pattern });
            if (!found.trimmed().isEmpty())
                return found.split('\n').first().trimmed();
            if (i < seconds * 10)
                QThread::msleep(100);
        }
        return {};
    }
    // Sends `signal`; the exit status, or -1 when it did not end normally (or not within 30 s).
    int endWith(int signal)
    {
        ::kill(pid_t(process_.processId()), signal);
        if (!process_.waitForFinished(30000))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    // How the program ended after `signal`: its exit status, or the number of the signal that
    // ended it; none when it did not end within `seconds`.
    struct End {
        bool bySignal = false;
        int number = 0;
    };
    std::optional<End> endedBy(int signal, int seconds = 30)
    {
        ::kill(pid_t(process_.processId()), signal);
        if (!process_.waitForFinished(seconds * 1000))
            return std::nullopt;
        // A process a signal ended reports that signal's number as its code.
        return End{process_.exitStatus() == QProcess::CrashExit, process_.exitCode()};
    }

    // Waits for the program to end by itself; its exit status, or -1 when a signal ended it (or
    // it did not end within `seconds`).
    int awaitEnd(int seconds)
    {
        if (!process_.waitForFinished(seconds * 1000))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QByteArray errors() { return process_.readAllStandardError(); }

private:
    QProcess process_;
};

// Every movie or recovery marker under `folder`.
QStringList takesUnder(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(".mov") || path.endsWith(".mp4") || path.endsWith(".recording"))
            found << path;
    }
    return found;
}

// Whether the X display and the tools that drive the program are there; a missing one fails the
// test under KESTRINE_CI=1, else skips it.
#define REQUIRE_DISPLAY_AND(...)                                                                     \
    const QString display = qEnvironmentVariable("DISPLAY");                                         \
    if (display.isEmpty() || !platform::capture::XcbConnection::open()) {                            \
        if (test::missingComponentFails())                                                           \
            FAIL() << "no X display reachable";                                                     \
        GTEST_SKIP() << "no X display reachable (DISPLAY unset or not connectable)";                \
    }                                                                                                \
    for (const char* needed : { __VA_ARGS__ })                                                       \
        if (QStandardPaths::findExecutable(needed).isEmpty()) {                                      \
            if (test::missingComponentFails())                                                       \
                FAIL() << needed << " is not installed";                                             \
            GTEST_SKIP() << needed << " is not installed";                                           \
        }

TEST(RealTimeProgramWindow, OpensItsDarkMainWindowMigratesOnceAndEndsOnSignals)
{
    REQUIRE_DISPLAY_AND("xdotool", "xwininfo", "import")
    const test::SharedDisplayLock lock(display);

    // The former product's settings: twelve keys, three already ours with other values.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir().mkpath(config);
    {
        platform::UserDefaults former(platform::UserDefaults::pathOf("com.fenwary.app"));
        for (int k = 1; k <= 12; ++k)
            former.setString(QString("key%1").arg(k), QString("former %1").arg(k));
        platform::UserDefaults ours(platform::UserDefaults::standardPath());
        for (int k = 1; k <= 3; ++k)
            ours.setString(QString("key%1").arg(k), QString("ours %1").arg(k));
    }

    {
        RunningProgram kestrine(display);
        const QByteArray window = kestrine.mainWindow();
        ASSERT_FALSE(window.isEmpty()) << "no visible window titled Kestrine: " << kestrine.state();
        const Geometry g = geometryOf(window);
        EXPECT_GE(g.width, 970);
        EXPECT_GE(g.height, 720);

        // Mapped comes a moment before drawn: the screen is looked at until the window shows, for
        // at most 10 s.
        QTemporaryDir shots;
        const QString shot = shots.filePath("screen.png");
        const int midY = g.y + g.height / 2;
        QImage screen;
        QColor rail, canvas;
        for (int attempt = 0; attempt < 40; ++attempt) {
            tool("import", { "-window", "root", shot });
            screen = QImage(shot);
            if (!screen.isNull()) {
                rail = screen.pixelColor(g.x + 34, midY);
                // The page's left margin, beside the rail: the canvas.
                canvas = screen.pixelColor(g.x + 68 + 12, midY);
                // Theme's sidebar (0.039, 0.039, 0.051) and canvas (0.067, 0.067, 0.082) in 8 bits.
                if (near(rail, 10, 10, 13) && near(canvas, 17, 17, 21))
                    break;
            }
            QThread::msleep(250);
        }
        ASSERT_FALSE(screen.isNull()) << "no picture of the screen";
        EXPECT_TRUE(near(rail, 10, 10, 13)) << rail.name().toStdString();
        EXPECT_TRUE(near(canvas, 17, 17, 21)) << canvas.name().toStdString();
        EXPECT_TRUE(dark(screen.pixelColor(g.x + g.width - 10, g.y + g.height - 10)));

        EXPECT_EQ(kestrine.endWith(SIGTERM), 0);
    }
    EXPECT_TRUE(takesUnder(qEnvironmentVariable("HOME")).isEmpty()) << takesUnder(qEnvironmentVariable("HOME")).join(", ").toStdString();

    const platform::UserDefaults ours(platform::UserDefaults::standardPath());
    for (int k = 1; k <= 12; ++k)
        EXPECT_EQ(ours.stringValue(QString("key%1").arg(k)), QString(k <= 3 ? "ours %1" : "former %1").arg(k)) << k;
    EXPECT_EQ(ours.boolValue("migratedFromOldName"), true);
    EXPECT_EQ(logLinesWith("rename:"), QStringList({ "rename: copied 12 settings from Fenwary" }));

    // A second start migrates nothing; Ctrl+C ends it as well.
    {
        const auto launches = logLinesWith("launch: ").size();
        RunningProgram kestrine(display);
        ASSERT_FALSE(kestrine.mainWindow().isEmpty()) << kestrine.state();
        // Once its recorder has started, so the signal finds the program running.
        for (int i = 0; i < 300 && logLinesWith("launch: ").size() == launches; ++i)
            QThread::msleep(100);
        EXPECT_EQ(kestrine.endWith(SIGINT), 0);
    }
    EXPECT_EQ(logLinesWith("rename:").size(), 1);
    EXPECT_TRUE(takesUnder(qEnvironmentVariable("HOME")).isEmpty());
}

// Waits up to `seconds` for a log line containing `part` written since `log` began; its text, or
// empty. Lines of a program run before (an earlier case of the same test) never answer.
QString awaitLogLine(const test::LogSince& log, const QString& part, double seconds)
{
    for (int i = 0; i < int(seconds * 10); ++i) {
        const QStringList lines = log(part);
        if (!lines.isEmpty())
            return lines.last();
        QThread::msleep(100);
    }
    return {};
}

bool isRecordRed(const QColor& c) { return near(c, 255, 69, 58); }

// Where to click the Record button (the red capsule in the dock's record column, at the right)
// on a picture of the screen showing the window at `g`; none when it shows none. It is the
// lowest red in the window's lower right quarter: the screen's preview above the dock shows the
// screen, this window and its Record button included, and a click on that picture does nothing.
std::optional<QPoint> recordButtonIn(const QImage& screen, const Geometry& g)
{
    if (screen.isNull())
        return std::nullopt;
    const int left = g.x + g.width / 2, right = std::min(g.x + g.width, screen.width());
    auto redIn = [&](int y) -> std::optional<int> {
        for (int x = left; x < right; ++x)
            if (isRecordRed(screen.pixelColor(x, y)))
                return x;
        return std::nullopt;
    };
    int y = std::min(g.y + g.height, screen.height()) - 1;
    while (y >= g.y + g.height / 2 && !redIn(y))
        --y;
    if (y < g.y + g.height / 2)
        return std::nullopt;
    const int bottom = y;
    while (y >= g.y + g.height / 2 && redIn(y))
        --y;
    // Halfway up the capsule, a little inside its rounded left end: its red, not its label.
    const int middle = (y + 1 + bottom) / 2;
    return QPoint(*redIn(middle) + 6, middle);
}

// Presses the record page's Record button of the program in screen mode; false with `why` set
// when it could not. `clicked` gets where it clicked.
bool pressRecord(RunningProgram& kestrine, const test::LogSince& log, std::string* why, QPoint* clicked = nullptr)
{
    const QByteArray window = kestrine.mainWindow();
    if (window.isEmpty()) {
        *why = "no visible window titled Kestrine: " + kestrine.state();
        return false;
    }
    if (awaitLogLine(log, "launch: mode=screen", 30).isEmpty()) {
        *why = "the recorder did not start";
        return false;
    }
    const Geometry g = geometryOf(window);
    QTemporaryDir shots;
    const QString shot = shots.filePath("screen.png");
    std::optional<QPoint> red;
    for (int attempt = 0; attempt < 40 && !red; ++attempt) {
        tool("import", { "-window", "root", shot });
        red = recordButtonIn(QImage(shot), g);
        if (!red)
            QThread::msleep(250);
    }
    if (!red) {
        *why = "no red Record button on the screen";
        return false;
    }
    tool("xdotool", { "mousemove", QString::number(red->x()), QString::number(red->y()), "click", "1" });
    if (clicked)
        *clicked = *red;
    return true;
}

// Whether the screen shows the Record button's red at `point` now.
bool recordRedAt(QPoint point)
{
    QTemporaryDir shots;
    const QString shot = shots.filePath("screen.png");
    tool("import", { "-window", "root", shot });
    const QImage screen(shot);
    return !screen.isNull() && isRecordRed(screen.pixelColor(point));
}

// The file name of the take a "record start:" line names.
QString takeOf(const QString& started) { return started.section(' ', 2).section(" mode=", 0, 0); }

// Presses Record (above) and waits for the take to start; its file name, or empty with `why` set.
QString startScreenTake(RunningProgram& kestrine, const test::LogSince& log, std::string* why,
                        const QString& devices = "camera=Synthetic Camera mic=Synthetic Microphone computerAudio=false")
{
    QPoint clicked;
    if (!pressRecord(kestrine, log, why, &clicked))
        return {};
    // A start sets up the screen's capture, plays its sound and starts the encoders: a program
    // starved beside a heavy load has taken more than 30 s; the bound is against a hang.
    const QString started = awaitLogLine(log, "record start: ", 60);
    if (started.isEmpty()) {
        *why = "no take started within 60 s of the click; the Record button "
            + std::string(recordRedAt(clicked) ? "is still shown where it was clicked" : "is no longer shown there")
            + "; the program " + kestrine.state() + "\nits log since it started:\n" + log(QString()).join('\n').toStdString()
            + "\nits threads:\n" + kestrine.threads();
        return {};
    }
    EXPECT_TRUE(started.endsWith(" mode=screen " + devices))
        << started.toStdString();
    return takeOf(started);
}

// After the program ended on a quit while it recorded `file`: the take was saved once the quit
// was heard, is a movie longer than `shortest` and shorter than `longest` seconds whose sound ends
// with its pictures, and left its project and no recovery marker. `log` began before the program.
void expectSavedOnQuit(const test::LogSince& log, const QString& file, double shortest, double longest)
{
    const QStringList lines = log(QString());
    const auto quit = lines.indexOf("quit requested while recording: saving the take first");
    const auto saved = lines.indexOf("record saved: " + file);
    EXPECT_GE(quit, 0);
    EXPECT_GT(saved, quit);
    const QString movie = QDir(RecordingLibrary::defaultDirectory()).filePath(file);
    QJsonObject probe;
    ASSERT_EQ(test::ffprobe(movie, &probe).exitCode, 0) << movie.toStdString();
    const double duration = probe.value("format").toObject().value("duration").toString().toDouble();
    EXPECT_GT(duration, shortest) << lines.join('\n').toStdString();
    EXPECT_LT(duration, longest) << lines.join('\n').toStdString();
    // The pictures end a frame past the last one; no sound runs on beyond them by more than a
    // frame (an AAC packet is 1024 samples).
    const QJsonArray streams = probe.value("streams").toArray();
    ASSERT_GE(streams.size(), 1);
    const auto pictures = test::ffprobePacketTimes(movie, 0);
    ASSERT_FALSE(pictures.empty());
    const double picturesEnd = pictures.back() + 1 / 30.0;
    for (int track = 1; track < streams.size(); ++track) {
        const auto sound = test::ffprobePacketTimes(movie, track);
        if (!sound.empty())
            EXPECT_LE(sound.back() + 1024 / 48000.0, picturesEnd + 1 / 30.0) << "track " << track;
    }
    EXPECT_TRUE(QFile::exists(RecordingProject::timelineURL(movie)));
    EXPECT_FALSE(QFile::exists(RecordingRecovery::markerURL(movie)));
}

TEST(RealTimeProgramWindow, TheRecordButtonRecordsAScreenTakeThatAQuitSavesFirst)
{
    REQUIRE_DISPLAY_AND("xdotool", "xwininfo", "import", "ffprobe")
    const test::SharedDisplayLock lock(display);
    QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME"));
    platform::UserDefaults(platform::UserDefaults::standardPath()).setString("mode", "screen");

    const test::LogSince log;
    RunningProgram kestrine(display, { "KESTRINE_SYNTHETIC_DEVICES=1" });
    std::string why;
    const QString file = startScreenTake(kestrine, log, &why);
    ASSERT_FALSE(file.isEmpty()) << why;
    QThread::sleep(3);

    EXPECT_EQ(kestrine.endWith(SIGTERM), 0);
    // At least the 3 s waited; a busy machine may take a while to hear the signal.
    expectSavedOnQuit(log, file, 2.5, 10.0);
}

// The recording bar's control at `fraction` of its width, in the middle of its height, on the root.
QPoint barControl(const Geometry& bar, double fraction)
{
    return QPoint(bar.x + int(bar.width * fraction), bar.y + bar.height / 2);
}

void click(QPoint at) { tool("xdotool", { "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1" }); }

// Whether the program's zoom picker comes to be mapped (`open`) or unmapped within 10 s.
bool zoomPickerBecomes(RunningProgram& kestrine, bool open)
{
    for (int i = 0; i < 100; ++i) {
        if (kestrine.visibleWindow("^Zoom$").isEmpty() != open)
            return true;
        QThread::msleep(100);
    }
    return false;
}

TEST(RealTimeProgramWindow, AQuitWhileTheZoomPickerIsOpenSavesTheTakeAndEnds)
{
    REQUIRE_DISPLAY_AND("xdotool", "xwininfo", "import", "ffprobe")
    const test::SharedDisplayLock lock(display);
    QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME"));
    platform::UserDefaults(platform::UserDefaults::standardPath()).setString("mode", "screen");

    // The picker holds the keyboard grab while the signal comes: once over a zoom it chose before,
    // once over a paused take.
    struct Case {
        const char* name;
        int signal;
        bool zoomFirst;
        bool pause;
    };
    for (const Case& c : { Case{ "after a zoom", SIGTERM, true, false }, Case{ "paused", SIGINT, false, true } }) {
        SCOPED_TRACE(c.name);
        // Each case reads only its own program's lines: the case before left a take's lines too.
        const test::LogSince log;
        RunningProgram kestrine(display, { "KESTRINE_SYNTHETIC_DEVICES=1" });
        std::string why;
        const QString file = startScreenTake(kestrine, log, &why);
        ASSERT_FALSE(file.isEmpty()) << why;
        QElapsedTimer sinceStart;
        sinceStart.start();
        const QByteArray barWindow = kestrine.visibleWindow("^Recording bar$", 30);
        ASSERT_FALSE(barWindow.isEmpty()) << "no recording bar";
        // The bar fits itself to the take's controls once it records.
        QThread::sleep(2);
        const Geometry bar = geometryOf(barWindow);
        // The bar's controls from the left: the time, Pause, Stop, Zoom in, Zoom out, Level,
        // Screenshot, Face.
        const QPoint pause = barControl(bar, 0.31);
        const QPoint zoomIn = barControl(bar, 0.52);
        if (c.zoomFirst) {
            click(zoomIn);
            ASSERT_TRUE(zoomPickerBecomes(kestrine, true)) << "Zoom in opened no picker";
            // Mapped comes a moment before it takes the pointer's clicks.
            QThread::sleep(1);
            click(QPoint(bar.x + bar.width / 2, bar.y / 2));
            EXPECT_FALSE(awaitLogLine(log, QStringLiteral("zoom 2× at"), 10).isEmpty()) << "the picker's click zoomed nothing";
            EXPECT_TRUE(zoomPickerBecomes(kestrine, false)) << "the picker stayed open after its click";
        }
        // How long the take ran before it paused, by the wall clock from its start line to its
        // pause line: how long a busy machine took to show the bar plays no part.
        double pausedAt = 0;
        if (c.pause) {
            click(pause);
            const QString paused = awaitLogLine(log, "record paused at", 10);
            ASSERT_FALSE(paused.isEmpty())
                << "the take did not pause; bar at " << bar.x << "," << bar.y << " " << bar.width << "x" << bar.height;
            pausedAt = double(sinceStart.elapsed()) / 1000;
        }
        click(zoomIn);
        ASSERT_TRUE(zoomPickerBecomes(kestrine, true)) << "Zoom in opened no picker";
        // Paused, long enough that a movie holding the paused time would show it.
        QThread::sleep(c.pause ? 4 : 1);

        EXPECT_EQ(kestrine.endWith(c.signal), 0);
        // Only the recorded time counts: the paused take stopped where it paused; the other ran on
        // through the picker's two openings.
        if (c.pause)
            expectSavedOnQuit(log, file, 0.5, pausedAt + 1.5);
        else
            expectSavedOnQuit(log, file, 2.0, 20.0);
    }
}

// The X server killed under a take of its screen, the computer's sound and a real microphone (a
// private PulseAudio): the program ends without a crash, the take saved as a stop saves it.
// Real time: the take runs on the program's own clock.
// The presets file a pipe and the settings a link to /dev/zero, read at start: the program starts
// past both, names each once in its log and ends normally on SIGTERM. SIGTERM sent while the
// start is under way ends it too, through its own handling (status 0) or, in the moment before
// that handling is in place, as SIGTERM ends any program: never by another signal, never a hang.
TEST(ProgramStartRealTime, FilesThatNeverEndDoNotHoldTheStartAndSigtermEndsIt)
{
    auto server = test::PrivateXvfb::start(QStringLiteral("1280x800x24"));
    if (!server) {
        if (test::missingComponentFails())
            FAIL() << "no Xvfb";
        GTEST_SKIP() << "no Xvfb";
    }
    const test::EnvironmentGuard displayForTools("DISPLAY", QString::fromStdString(server->display()));
    REQUIRE_DISPLAY_AND("xdotool")
    const QString presets = PresetLibrary::standardURL();
    const QString settings = platform::UserDefaults::standardPath();
    QDir().mkpath(QFileInfo(presets).path());
    QDir().mkpath(QFileInfo(settings).path());

    struct Case {
        const char* name;
        double sigtermAfter; // seconds after the launch; negative: once the launch line is written
    };
    for (const Case& c : { Case{ "after the launch line", -1 }, Case{ "at 0.2 s", 0.2 }, Case{ "at 1 s", 1.0 },
                           Case{ "at 2 s", 2.0 } }) {
        SCOPED_TRACE(c.name);
        for (const QString& path : { presets, settings, platform::UserDefaults::damagedCopyPath(settings) })
            ::unlink(QFile::encodeName(path).constData());
        ASSERT_EQ(::mkfifo(QFile::encodeName(presets).constData(), 0600), 0);
        ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(settings).constData()), 0);
        const auto before = [](const QString& part) { return logLinesWith(part).size(); };
        const QString presetsLine = "presets file ignored, not a regular file: " + presets;
        const QString settingsLine = "settings: " + QFileInfo(settings).fileName() + " is not a regular file";
        const auto presetsBefore = before(presetsLine), settingsBefore = before(settingsLine),
                   launchesBefore = before("launch: mode=");

        RunningProgram kestrine(display, { "KESTRINE_SYNTHETIC_DEVICES=1" });
        if (c.sigtermAfter < 0) {
            ASSERT_FALSE(kestrine.mainWindow().isEmpty()) << "no window";
            bool launched = false;
            for (int i = 0; i < 300 && !launched; ++i) {
                launched = before("launch: mode=") > launchesBefore;
                if (!launched)
                    QThread::msleep(100);
            }
            EXPECT_TRUE(launched) << "no launch line";
            EXPECT_GE(before(presetsLine) - presetsBefore, 1);
            EXPECT_EQ(before(settingsLine) - settingsBefore, 1);
        } else {
            QThread::msleep(static_cast<unsigned long>(c.sigtermAfter * 1000));
        }
        const auto end = kestrine.endedBy(SIGTERM);
        ASSERT_TRUE(end) << "SIGTERM did not end the program";
        if (end->bySignal)
            EXPECT_EQ(end->number, SIGTERM) << "ended by another signal";
        else
            EXPECT_EQ(end->number, 0);
        if (c.sigtermAfter < 0) {
            EXPECT_FALSE(end->bySignal) << "its own handling did not end it";
        }
    }
    for (const QString& path : { presets, settings, platform::UserDefaults::damagedCopyPath(settings) })
        ::unlink(QFile::encodeName(path).constData());
}

// A program with the test's sound server and a microphone of it (read by the program's media
// thread until the end), in screen mode; false when a component is missing (the test is then
// skipped or failed).
#define REQUIRE_LOST_DISPLAY_SETUP(server)                                                                        \
    const auto* pulse = test::PrivatePulse::shared();                                                            \
    auto server = test::PrivateXvfb::start(QStringLiteral("1280x800x24"));                                      \
    if (!pulse || !server) {                                                                                     \
        if (test::missingComponentFails())                                                                       \
            FAIL() << "no PulseAudio server or no Xvfb";                                                        \
        GTEST_SKIP() << "no PulseAudio server or no Xvfb";                                                      \
    }                                                                                                            \
    const test::EnvironmentGuard displayForTools("DISPLAY", QString::fromStdString(server->display()));        \
    REQUIRE_DISPLAY_AND("xdotool", "xwininfo", "import", "ffprobe", "pactl")                                    \
    ASSERT_FALSE(tool("pactl", { "load-module", "module-remap-source", "master=test_sink.monitor",             \
                                 "source_name=test_mic", "source_properties=device.description=Test_Microphone" }) \
                     .isEmpty());                                                                                \
    QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME"));                                                      \
    platform::UserDefaults(platform::UserDefaults::standardPath()).setString("mode", "screen");

TEST(ProgramWindowRealTime, ALostDisplayWithoutATakeEndsTheProgram)
{
    REQUIRE_LOST_DISPLAY_SETUP(server)
    const QStringList takes = takesUnder(qEnvironmentVariable("HOME"));
    // With the microphone's meter running.
    const test::LogSince log;
    RunningProgram idle(display, { "KESTRINE_SYNTHETIC_DEVICES=camera" });
    ASSERT_FALSE(idle.mainWindow().isEmpty());
    ASSERT_FALSE(awaitLogLine(log, "launch: ", 30).isEmpty());
    QThread::sleep(1);
    server->kill();
    EXPECT_GE(idle.awaitEnd(60), 0) << "ended by a signal: " << idle.errors().toStdString();
    EXPECT_EQ(takesUnder(qEnvironmentVariable("HOME")), takes);
}

// When the display goes, counted from the click on Record or from the take's start.
struct DisplayLoss {
    const char* name;
    bool fromClick;
    double seconds;
    // Seconds of movie a take killed then holds at least.
    double movieSeconds;
};

void PrintTo(const DisplayLoss& loss, std::ostream* out) { *out << loss.name; }

class LostDisplayRealTime : public testing::TestWithParam<DisplayLoss> {};

// Every moment: the program ends by itself, not by a signal, and a take that started is saved
// as a recording (movie, source movie, timeline; no recovery marker) that opens in the editor.
// Qt says the connection broke before it calls exit(): the take is finished there, before any
// exit handler or static destructor runs under the threads that still draw and write it.
TEST_P(LostDisplayRealTime, EndsTheProgramWithItsTakeSavedAsARecording)
{
    const DisplayLoss loss = GetParam();
    REQUIRE_LOST_DISPLAY_SETUP(server)
    const QStringList takes = takesUnder(qEnvironmentVariable("HOME"));
    const test::LogSince log;
    RunningProgram kestrine(display, { "KESTRINE_SYNTHETIC_DEVICES=camera" });
    std::string why;
    if (loss.fromClick) {
        ASSERT_TRUE(pressRecord(kestrine, log, &why)) << why;
    } else {
        ASSERT_FALSE(startScreenTake(kestrine, log, &why, "camera=Synthetic Camera mic=Test_Microphone computerAudio=false").isEmpty())
            << why;
    }
    QThread::msleep(static_cast<unsigned long>(loss.seconds * 1000));
    server->kill();

    const int status = kestrine.awaitEnd(60);
    EXPECT_GE(status, 0) << "ended by a signal (or still running): " << kestrine.errors().toStdString();
    EXPECT_EQ(log("exit: the display's connection is lost").size(), 1u)
        << log(QString()).join('\n').toStdString();
    const QStringList started = log("record start: ");
    if (started.isEmpty()) {
        // Gone before the take began: nothing was recorded, so nothing is lost.
        EXPECT_TRUE(loss.fromClick);
        EXPECT_EQ(takesUnder(qEnvironmentVariable("HOME")), takes);
        return;
    }
    const QString file = takeOf(started.last());
    const QString movie = QDir(RecordingLibrary::defaultDirectory()).filePath(file);
    EXPECT_FALSE(log("record saved: " + file).isEmpty()) << log(QString()).join('\n').toStdString();
    QJsonObject probe;
    ASSERT_EQ(test::ffprobe(movie, &probe).exitCode, 0) << movie.toStdString();
    const double seconds = probe.value("format").toObject().value("duration").toString().toDouble();
    EXPECT_GT(seconds, loss.movieSeconds);
    EXPECT_FALSE(QFile::exists(RecordingRecovery::markerURL(movie)));
    // The editor opens it as a recording: movie, source movie and timeline.
    ASSERT_TRUE(RecordingProject::exists(movie));
    const auto setup = StudioSetup::load(movie);
    ASSERT_TRUE(setup);
    // The timeline is the one the stop saved: it covers the whole movie, however few pictures a
    // busy machine drew.
    EXPECT_FALSE(setup->timeline().sampleTimes.empty());
    EXPECT_NEAR(setup->timeline().duration, seconds, 0.5);
}

// The first pictures of a take are drawn as it starts (what they first use is made then, on
// the drawing threads); the first movie fragment and timeline checkpoint come at 1 s, the
// second at 6 s.
INSTANTIATE_TEST_SUITE_P(Moments, LostDisplayRealTime,
    testing::Values(DisplayLoss{"AsRecordIsClicked", true, 0.0, 0.0},
                    DisplayLoss{"AsTheFirstPicturesAreDrawn", false, 0.2, 0.0},
                    DisplayLoss{"JustAfterTheFirstCheckpoint", false, 1.2, 0.5},
                    DisplayLoss{"FourSecondsIn", false, 4.0, 3.0},
                    DisplayLoss{"JustAfterTheSecondCheckpoint", false, 6.2, 4.5}),
    [](const testing::TestParamInfo<DisplayLoss>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrine
