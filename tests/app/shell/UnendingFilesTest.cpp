// Files that never end (a pipe, a link to /dev/zero) in the places the program reads at start
// and when it opens a movie: each counts as absent or damaged, nothing waits or fills memory,
// and the program still starts and still ends on SIGTERM.
#include "app/editor/EditDecisions.h"
#include "core/look/Presets.h"
#include "core/project/RecordingProject.h"
#include "platform/capture/x11/XcbConnection.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/UserDefaults.h"
#include "support/PrivatePulse.h"
#include "support/SharedDisplayLock.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrine::test {
namespace {

// The two kinds of file that never end.
enum class Endless { fifo, zero };

void makeEndless(const QString& path, Endless kind)
{
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray p = QFile::encodeName(path);
    ::unlink(p.constData());
    if (kind == Endless::fifo)
        ASSERT_EQ(::mkfifo(p.constData(), 0600), 0);
    else
        ASSERT_EQ(::symlink("/dev/zero", p.constData()), 0);
}

bool isRegular(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(UnendingFiles, PresetsTimelineAndSavedEditsThatNeverEndCountAsDamaged)
{
    for (const Endless kind : {Endless::fifo, Endless::zero}) {
        SCOPED_TRACE(kind == Endless::fifo ? "fifo" : "/dev/zero");
        QTemporaryDir dir;

        // Presets: the empty library; a save keeps the thing aside and writes a real file.
        const QString presets = dir.filePath("Kestrine/presets.json");
        makeEndless(presets, kind);
        EXPECT_TRUE(PresetLibrary::load(presets).presets.empty());
        PresetLibrary saved;
        saved.defaultID = QUuid::createUuid();
        saved.save(presets);
        EXPECT_TRUE(isRegular(presets));
        EXPECT_EQ(PresetLibrary::load(presets), saved);

        // A timeline: a read error, so the take opens without a project.
        const QString movie = dir.filePath("take.mov");
        makeEndless(RecordingProject::timelineURL(movie), kind);
        try {
            RecordingProject::loadTimeline(movie);
            ADD_FAILURE() << "an endless timeline was read";
        } catch (const platform::FileOps::FileError& e) {
            EXPECT_EQ(e.code(), EINVAL);
        }

        // Saved edits: none.
        const QString edits = EditDecisions::url(movie);
        makeEndless(edits, kind);
        EXPECT_FALSE(EditDecisions::read(edits));
    }
}

// The program started with its presets file a pipe and its settings a link to /dev/zero: it
// reaches its launch line, each file is named once in the log, and SIGTERM ends it.
TEST(UnendingFiles, TheProgramStartsPastThemAndEndsOnSigterm)
{
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty() || !platform::capture::XcbConnection::open()) {
        if (missingComponentFails())
            FAIL() << "no X display reachable";
        GTEST_SKIP() << "no X display reachable (DISPLAY unset or not connectable)";
    }
    const SharedDisplayLock lock(display);
    const QString presets = PresetLibrary::standardURL();
    const QString settings = platform::UserDefaults::standardPath();
    const QString settingsAside = platform::UserDefaults::damagedCopyPath(settings);
    // What was there before goes back afterwards: other tests of this run use both files.
    const QString presetsKept = presets + ".kept-by-test";
    const QString settingsKept = settings + ".kept-by-test";
    QFile::remove(presetsKept);
    QFile::remove(settingsKept);
    const bool hadPresets = QFile::rename(presets, presetsKept);
    const bool hadSettings = QFile::rename(settings, settingsKept);
    struct Restore {
        QString presets, settings, settingsAside, presetsKept, settingsKept;
        bool hadPresets, hadSettings;
        ~Restore()
        {
            ::unlink(QFile::encodeName(presets).constData());
            ::unlink(QFile::encodeName(settings).constData());
            ::unlink(QFile::encodeName(settingsAside).constData());
            for (const QString& name : QDir(QFileInfo(presets).path()).entryList({"presets.damaged*"}, QDir::System | QDir::Files))
                ::unlink(QFile::encodeName(QFileInfo(presets).dir().filePath(name)).constData());
            if (hadPresets)
                QFile::rename(presetsKept, presets);
            if (hadSettings)
                QFile::rename(settingsKept, settings);
        }
    } restore{presets, settings, settingsAside, presetsKept, settingsKept, hadPresets, hadSettings};
    makeEndless(presets, Endless::fifo);
    makeEndless(settings, Endless::zero);

    const QString presetsLine = QStringLiteral("presets file ignored, not a regular file: ") + presets;
    const QString settingsLine = QStringLiteral("settings: ") + QFileInfo(settings).fileName() + QStringLiteral(" is not a regular file");
    const QString launch = QStringLiteral("launch: mode=");
    const int presetsBefore = int(logLinesWith(presetsLine).size());
    const int settingsBefore = int(logLinesWith(settingsLine).size());
    const int launchBefore = int(logLinesWith(launch).size());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KESTRINE_SYNTHETIC_DEVICES"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KESTRINE_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted());
    bool launched = false;
    for (int i = 0; i < 300 && !launched && program.state() == QProcess::Running; ++i) {
        QThread::msleep(100);
        launched = int(logLinesWith(launch).size()) > launchBefore;
    }
    EXPECT_TRUE(launched) << "no launch line";
    EXPECT_GE(int(logLinesWith(presetsLine).size()) - presetsBefore, 1);
    EXPECT_EQ(int(logLinesWith(settingsLine).size()) - settingsBefore, 1);

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
} // namespace kestrine::test
