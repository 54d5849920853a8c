#include "app/shell/Entry.h"

#include "core/project/LegacyRename.h"
#include "core/project/RecordingLibrary.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserFolders.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrine::Entry {
namespace {

using platform::UserDefaults;
using test::logLinesWith;
using test::writeFile;

// Twelve settings of the former product, three of which are already ours with other values.
QByteArray formerSettings()
{
    return "[General]\n"
           "cameraEnabled=false\n"
           "mode=screen\n"
           "mouseZoom=strong\n"
           "zoomAreaLevel=1.5\n"
           "screenBackdrop=true\n"
           "systemAudio=true\n"
           "bubbleSize=large\n"
           "selectedMicrophoneID=\"usb-mic, left\"\n"
           "micBoostDB=6\n"
           "feedbackSounds=false\n"
           "exportQuality=p720\n"
           "exportKind=gif\n";
}

class Migration : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString ours = dir.filePath("com.kestrine.app.conf");
    QString former = dir.filePath("com.fenwary.app.conf");
    // Nothing to move: the migration of files is not what these tests look at.
    struct NoFiles : LegacyRename::FileManager {
        QString moviesFolder() override { return {}; }
        QString applicationSupportFolder() override { return {}; }
    } noFiles;
};

TEST_F(Migration, CopiesTheFormerSettingsWithoutOverwritingOurs)
{
    writeFile(former, formerSettings());
    writeFile(ours, "[General]\nmode=camera\nbubbleSize=small\nfeedbackSounds=true\n");
    {
        UserDefaults current(ours);
        migrateFromOldName(current, former, noFiles);
    }
    const UserDefaults current(ours);
    const UserDefaults old(former);
    const QStringList kept { "mode", "bubbleSize", "feedbackSounds" };
    EXPECT_EQ(current.stringValue("mode"), QString("camera"));
    EXPECT_EQ(current.stringValue("bubbleSize"), QString("small"));
    EXPECT_EQ(current.boolValue("feedbackSounds"), true);
    int copied = 0;
    for (const QString& key : old.keys()) {
        if (kept.contains(key))
            continue;
        EXPECT_EQ(current.value(key), old.value(key)) << key.toStdString();
        ++copied;
    }
    EXPECT_EQ(copied, 9);
    EXPECT_EQ(current.stringValue("selectedMicrophoneID"), QString("usb-mic, left"));
    EXPECT_EQ(current.doubleValue("zoomAreaLevel"), 1.5);
    EXPECT_EQ(current.boolValue(migratedKey), true);
    EXPECT_EQ(current.keys().size(), 13);
    EXPECT_EQ(logLinesWith("rename:"), QStringList({ "rename: copied 12 settings from Fenwary" }));
    // The former file is only read.
    EXPECT_EQ(test::fileBytes(former), formerSettings());
}

TEST_F(Migration, RunsOncePerUser)
{
    writeFile(former, formerSettings());
    UserDefaults current(ours);
    migrateFromOldName(current, former, noFiles);
    // A setting the former product would have written since is no longer looked at.
    writeFile(former, formerSettings() + "late=1\n");
    current.remove("mode");
    migrateFromOldName(current, former, noFiles);
    EXPECT_FALSE(current.contains("late"));
    EXPECT_FALSE(current.contains("mode"));
    EXPECT_EQ(logLinesWith("rename:").size(), 1);
}

TEST_F(Migration, WithoutAFormerDomainOnlyTheFilesMoveAndTheFlagIsSet)
{
    // The former recordings folder in the test home, with a take in it.
    const QString formerRecordings = platform::UserFolders::movies() + "/" + LegacyRename::oldName;
    writeFile(formerRecordings + "/take.mov", "movie");
    UserDefaults current(ours);
    migrateFromOldName(current, former, LegacyRename::FileManager::standard());
    EXPECT_EQ(current.boolValue(migratedKey), true);
    EXPECT_TRUE(QFile::exists(RecordingLibrary::defaultDirectory() + "/take.mov"));
    const QStringList lines = logLinesWith("rename:");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith("rename: moved ")) << lines.first().toStdString();
    EXPECT_TRUE(logLinesWith("settings from").isEmpty());
    EXPECT_EQ(current.keys(), QStringList({ migratedKey }));
}

TEST_F(Migration, AnInterruptedMigrationRepeatsWithoutHarm)
{
    writeFile(former, formerSettings());
    // As a process stopped before the end leaves it: some values copied, no flag.
    writeFile(ours, "[General]\ncameraEnabled=false\nmode=screen\n");
    UserDefaults current(ours);
    current.setString("mode", "camera"); // changed by the user since
    migrateFromOldName(current, former, noFiles);
    EXPECT_EQ(current.stringValue("mode"), QString("camera"));
    EXPECT_EQ(current.keys().size(), 13);
    EXPECT_EQ(current.boolValue(migratedKey), true);
}

} // namespace
} // namespace kestrine::Entry
