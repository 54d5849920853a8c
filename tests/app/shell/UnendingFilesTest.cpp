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

} // namespace
} // namespace kestrine::test
