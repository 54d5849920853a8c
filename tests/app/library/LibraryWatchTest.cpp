// The library follows its folders: files made, removed, renamed and moved in, a screenshot being
// written, the recordings folder deleted or renamed, bursts of events, and scans that overlap.
#include "app/library/LibraryModel.h"

#include "LibraryFixtures.h"
#include "core/project/RecordingLibrary.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

namespace kestrine {
namespace {

using namespace test;

// Runs a real LibraryModel over folders on disk and checks that its lists follow what happens
// there. SetUp() starts the model and lets it settle, so each test begins with nothing in flight.
// A test then changes files with plain file calls, which the model learns of through its
// QFileSystemWatcher, and waits until a list matches. The waits are needed because events and
// scans arrive through the event loop: a check straight after a change would read the old list.
// ScanCounter counts the scans, and can hold one back, where their number or order matters.
class LibraryWatch : public ::testing::Test {
protected:
    void SetUp() override { test::startAndSettle(model, scans); }

    // Gives the first watcher found, which is enough only while the model owns exactly one; the
    // first test below guards that.
    QFileSystemWatcher* watcher() const { return model.findChild<QFileSystemWatcher*>(); }
    // Compares the whole joined string, so a missing, extra or misplaced name all fail.
    bool listed(const QString& names) const { return namesOf(model.items()) == names; }

    // The order of these members matters: the model is built from the folders' paths and the
    // counter from the model. Destruction runs the other way, so the folders outlive the model
    // watching them.
    LibraryFolders folders;
    LibraryModel model { folders.recordings(), folders.screenshots() };
    ScanCounter scans { model };
};

TEST_F(LibraryWatch, OneWatcherForBothFoldersAndTheRecordingsFoldersParent)
{
    // findChildren(), not watcher(), because findChild() would hide a second watcher.
    const QList<QFileSystemWatcher*> watchers = model.findChildren<QFileSystemWatcher*>();
    ASSERT_EQ(watchers.size(), 1);
    QStringList armed = watchers[0]->directories();
    // The watcher promises no order for its directories, so they are sorted; a parent path sorts
    // before the longer paths that begin with it.
    armed.sort();
    EXPECT_EQ(armed, QStringList({ folders.root(), folders.recordings(), folders.screenshots() }));
}

TEST_F(LibraryWatch, FilesMadeRenamedAndMovedInAreListed)
{
    writeFile(folders.movie("made.mov"), "m");
    ASSERT_TRUE(waitFor([&] { return listed("made.mov"); }));

    // The match is exact, so the wait succeeds only when the old name has left the list as well as
    // the new one having come.
    ASSERT_TRUE(QFile::rename(folders.movie("made.mov"), folders.movie("renamed.mp4")));
    ASSERT_TRUE(waitFor([&] { return listed("renamed.mp4"); }));

    writeFile(folders.outside() + "/moved.m4v", "v");
    ASSERT_TRUE(QFile::rename(folders.outside() + "/moved.m4v", folders.movie("moved.m4v")));
    ASSERT_TRUE(waitFor([&] { return listed("moved.m4v | renamed.mp4"); }));

    // Pictures go to a list of their own, so this waits on screenshots() and not on listed(),
    // which reads items().
    writeFile(folders.screenshots() + "/shot.png", "p");
    ASSERT_TRUE(waitFor([&] { return namesOf(model.screenshots()) == "shot.png"; }));
}

TEST_F(LibraryWatch, ARemovedFileTakesItsThumbnailDetailsAndDetailPageWithIt)
{
    test::writeMovie(folders.movie("gone.mov"));
    test::writeMovie(folders.movie("kept.mov"));
    ASSERT_TRUE(waitFor([&] { return model.items().size() == 2; }));
    for (const MediaItem& item : model.items())
        model.loadDetails(item);
    // Both thumbnails must exist before the removal; otherwise their absence afterwards would
    // prove nothing.
    ASSERT_TRUE(waitFor([&] {
        return !model.thumbnail(folders.movie("gone.mov")).isNull() && !model.thumbnail(folders.movie("kept.mov")).isNull();
    }));
    // Kept by the test, since its url is still needed as the key once the model has dropped the
    // item.
    const MediaItem gone = test::itemAt(model.items(), folders.movie("gone.mov"));
    model.setPlaying(gone);
    // Attached after setPlaying(), so the single signal expected below is the one that closes the
    // page.
    QSignalSpy playing(&model, &LibraryModel::playingChanged);

    ASSERT_TRUE(QFile::remove(gone.url));
    ASSERT_TRUE(waitFor([&] { return listed("kept.mov"); }));
    EXPECT_TRUE(model.thumbnail(gone.url).isNull());
    EXPECT_FALSE(model.details(gone.url));
    EXPECT_FALSE(model.playing());
    EXPECT_EQ(playing.count(), 1);
    // What is still there keeps its entries.
    EXPECT_FALSE(model.thumbnail(folders.movie("kept.mov")).isNull());
    EXPECT_TRUE(model.details(folders.movie("kept.mov")));

    // A detail page open on a file that stays is left open.
    model.setPlaying(test::itemAt(model.items(), folders.movie("kept.mov")));
    // A new file brings a changed list, so the open page is shown to survive a real update and not
    // mere inactivity.
    writeFile(folders.movie("other.mov"), "o");
    ASSERT_TRUE(waitFor([&] { return model.items().size() == 2; }));
    EXPECT_EQ(model.playing()->url, folders.movie("kept.mov"));
}

TEST_F(LibraryWatch, AScreenshotIsListedOnlyOnceWhollyWritten)
{
    // Every state the list passes through is recorded, because a half-written file listed briefly
    // and then corrected would not show in the final list.
    std::vector<std::pair<QString, qint64>> seen;
    QObject::connect(&model, &LibraryModel::screenshotsChanged, [&] {
        for (const MediaItem& item : model.screenshots())
            seen.emplace_back(QFileInfo(item.url).fileName(), item.bytes);
    });
    const QString path = folders.screenshots() + "/Screenshot 2026-03-05 at 14.07.09.png";
    Snapshot::writePNG(*test::testPattern(1920, 1080, 7), path);
    ASSERT_TRUE(waitFor([&] { return model.screenshots().size() == 1; }));
    const qint64 size = QFileInfo(path).size();
    // With an empty file the size comparison below would hold even for a picture listed too early.
    ASSERT_GT(size, 0);
    for (const auto& [name, bytes] : seen) {
        EXPECT_EQ(name, "Screenshot 2026-03-05 at 14.07.09.png") << "its temporary file is never listed";
        EXPECT_EQ(bytes, size) << "listed before it was complete";
    }
}

TEST_F(LibraryWatch, DeletingTheRecordingsFolderEmptiesTheListsAndTheNextStartWatchesItAgain)
{
    writeFile(folders.movie("a.mov"), "a");
    writeFile(folders.screenshots() + "/s.png", "s");
    ASSERT_TRUE(waitFor([&] { return model.items().size() == 1 && model.screenshots().size() == 1; }));

    ASSERT_TRUE(QDir(folders.recordings()).removeRecursively());
    ASSERT_TRUE(waitFor([&] { return model.items().empty() && model.screenshots().empty(); }));
    // The lists can be empty before the last scan is over, so the watches are read only once
    // scanning has stopped.
    test::waitForQuiet(scans);
    EXPECT_EQ(watcher()->directories(), QStringList({ folders.root() })) << "the watches of the folders that went are dropped";

    // Made again, it is not watched until the next start(), which makes it and watches it once.
    model.start();
    test::waitForQuiet(scans);
    QStringList armed = watcher()->directories();
    armed.sort();
    EXPECT_EQ(armed, QStringList({ folders.root(), folders.recordings(), folders.screenshots() }));
    // Written after the scans of start() have ended, so only a working new watch can bring it into
    // the list.
    writeFile(folders.movie("b.mov"), "b");
    ASSERT_TRUE(waitFor([&] { return listed("b.mov"); }));
}

TEST_F(LibraryWatch, RenamingTheRecordingsFolderEmptiesTheLists)
{
    writeFile(folders.movie("a.mov"), "a");
    writeFile(folders.screenshots() + "/s.png", "s");
    ASSERT_TRUE(waitFor([&] { return model.items().size() == 1 && model.screenshots().size() == 1; }));

    ASSERT_TRUE(QDir().rename(folders.recordings(), folders.root() + "/Renamed"));
    ASSERT_TRUE(waitFor([&] { return model.items().empty() && model.screenshots().empty(); }));
    test::waitForQuiet(scans);
    // The watches that followed the folder are gone: files added to it under its new name
    // change nothing.
    EXPECT_EQ(watcher()->directories(), QStringList({ folders.root() }));
    const int before = scans.started();
    writeFile(folders.root() + "/Renamed/c.mov", "c");
    // A scan that should not happen gives nothing to wait for, so a fixed pause leaves time for a
    // wrong one to show up in the count.
    QTest::qWait(500);
    EXPECT_EQ(scans.started(), before);
    EXPECT_TRUE(model.items().empty());

    // A folder made again under the old name is picked up by the next start().
    ASSERT_TRUE(QDir().mkpath(folders.recordings()));
    writeFile(folders.movie("d.mov"), "d");
    model.start();
    ASSERT_TRUE(waitFor([&] { return listed("d.mov"); }));
}

TEST_F(LibraryWatch, StartingThreeTimesArmsEachFolderOnceAndEachEventReloadsOnce)
{
    // SetUp() has started the model once already, so these two calls make three.
    model.start();
    model.start();
    test::waitForQuiet(scans);
    EXPECT_EQ(watcher()->directories().size(), 3);

    for (int round = 0; round < 3; ++round) {
        const int before = scans.started();
        // One event: a name that appears at once, moved in from beside the folder.
        const QString name = QStringLiteral("m%1.mov").arg(round);
        writeFile(folders.outside() + "/" + name, "m");
        ASSERT_TRUE(QFile::rename(folders.outside() + "/" + name, folders.movie(name)));
        // Files stay from round to round: round 0 waits for one item, round 2 for three.
        ASSERT_TRUE(waitFor([&] { return model.items().size() == size_t(round + 1); }));
        // Without this wait a second scan set off by the same event could start after the count
        // was read.
        test::waitForQuiet(scans);
        EXPECT_EQ(scans.started() - before, 1) << "round " << round;
    }
}

TEST_F(LibraryWatch, ABurstOfAThousandFilesEndsInAtMostTwoScansAfterItsLastEvent)
{
    int events = 0;
    int finishedAtLastEvent = 0;
    QObject::connect(watcher(), &QFileSystemWatcher::directoryChanged, [&] {
        ++events;
        // Overwritten at each event, so in the end it holds how many scans were complete when the
        // last event came.
        finishedAtLastEvent = scans.finished();
    });
    const QString source = folders.outside() + "/source.mov";
    writeFile(source, QByteArray(4096, 'm'));
    for (int i = 0; i < 1000; ++i) {
        const QString name = folders.movie(QStringLiteral("burst %1.mov").arg(i, 4, 10, QLatin1Char('0')));
        // A hard link appears at once with its full content, so no name is seen half written and
        // the 4096 bytes are stored once. Both folders must be on one file system.
        ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(name).constData()), 0);
        if (i % 10 == 9) // events are delivered while the files keep coming
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return model.items().size() == 1000; }));
    test::waitForQuiet(scans);
    EXPECT_GT(events, 1);
    // Allows the scan running at the last event and one more to pick up what it missed. If 7 had
    // finished by then, the 8th may be running and a 9th may follow, and 9 - 7 = 2.
    EXPECT_LE(scans.started() - finishedAtLastEvent, 2)
        << events << " events, " << scans.started() << " scans in all";
}

TEST_F(LibraryWatch, ASlowScanNeverOverwritesTheScanAfterIt)
{
    writeFile(folders.movie("a.mov"), "a");
    writeFile(folders.movie("b.mov"), "b");
    ASSERT_TRUE(waitFor([&] { return listed("b.mov | a.mov") || listed("a.mov | b.mov"); }));
    test::waitForQuiet(scans);

    // This scan reads both files, then is held back; meanwhile b goes and another reload is asked.
    scans.holdNext();
    model.reload();
    ASSERT_TRUE(waitFor([&] { return scans.holding(); }));
    // Removed only after the scan is known to be held, so that scan's result still names b and is
    // out of date.
    ASSERT_TRUE(QFile::remove(folders.movie("b.mov")));
    model.reload();
    QTest::qWait(300);
    EXPECT_EQ(scans.started(), scans.finished() + 1) << "no second scan runs beside the held one";

    QStringList applied;
    // Connected before the release so that the held scan's result, if applied, is recorded too.
    QObject::connect(&model, &LibraryModel::itemsChanged, [&] { applied.append(namesOf(model.items())); });
    scans.release();
    test::waitForQuiet(scans);
    EXPECT_TRUE(listed("a.mov")) << namesOf(model.items()).toStdString();
    // If nothing was applied the index is -1, for which value() gives an empty string, so the
    // check fails without reading out of range.
    EXPECT_EQ(applied.value(applied.size() - 1).toStdString(), "a.mov");
}

} // namespace
} // namespace kestrine
