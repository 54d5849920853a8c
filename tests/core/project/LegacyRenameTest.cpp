/*
 * Checks how recordings, project folders and saved looks move from places bearing the former name
 * to the current ones. A test lays out files with put, runs migrateAll, moveRecordings or
 * moveFile, and compares the returned notes and the resulting trees as plain text. Tests on the
 * LegacyRenameHome fixture work in the shared folders that UserFolders reports, so these are
 * cleared around each test; the others pass explicit paths inside a temporary folder.
 * FaultyFileManager stands in for the real file operations where a listing or move has to fail.
 */
#include "core/project/LegacyRename.h"

#include "core/look/Presets.h"
#include "core/project/RecordingLibrary.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/UserFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

using namespace kestrine;
namespace FileOps = kestrine::platform::FileOps;
using LegacyRename::FileManager;

namespace {

// Makes the parent folders first, so a test can name a deep path directly. A failed ASSERT in here
// returns from put alone; the calling test is marked as failed but runs on.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    // The marker keeps a missing file apart from an empty one, which matters because some tests
    // create empty files.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file under `root` with its contents, paths relative to root: the whole tree at a glance.
std::map<std::string, std::string> tree(const QString& root)
{
    // A sorted map makes the comparison independent of the order in which the disk lists entries.
    // Folders are not recorded, so an empty one is invisible here and has to be checked with
    // exists.
    std::map<std::string, std::string> files;
    // Hidden is needed for entries such as .DS_Store and for the contents of dot folders such as
    // .kestrine. Without it, leftovers there would go unnoticed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(root).relativeFilePath(path).toStdString()] = contents(path).toStdString();
    }
    return files;
}

std::string text(const QStringList& notes)
{
    return notes.join(" | ").toStdString();
}

// The standard file manager with operations that fail on chosen paths.
class FaultyFileManager : public FileManager {
public:
    // Paths that fail are matched as exact strings, so a test must spell them just as the
    // migration builds them: the folder it was given, a slash and the entry name.
    QStringList unlistable;
    QStringList unmovable;

    QStringList contentsOfDirectory(const QString& path) override
    {
        // The error is thrown before the disk is touched, so the tree afterwards shows purely how
        // the caller reacts. Paths not on the list go to the real file manager.
        if (unlistable.contains(path))
            throw FileOps::FileError("list", path, EACCES);
        return FileManager::contentsOfDirectory(path);
    }
    void moveItem(const QString& from, const QString& to) override
    {
        // Just the source path is compared; a move into a listed path still goes ahead.
        if (unmovable.contains(from))
            throw FileOps::FileError("move", from, EACCES);
        FileManager::moveItem(from, to);
    }
};

// The former and current places in the test home, emptied before and after each test.
class LegacyRenameHome : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    void clear()
    {
        // Folders that are not there are no problem, and the result is ignored, so the same call
        // serves before a test has created anything and after it has moved things about.
        for (const QString& p : {oldRecordings(), newRecordings(), oldSupport(), platform::UserFolders::applicationSupport()})
            QDir(p).removeRecursively();
    }
    static QString oldRecordings() { return platform::UserFolders::movies() + "/Fenwary"; }
    static QString newRecordings() { return RecordingLibrary::defaultDirectory(); }
    // The former support folder sits beside the current one: same parent, different last
    // component.
    static QString oldSupport() { return QFileInfo(platform::UserFolders::applicationSupport()).path() + "/Fenwary"; }
};

} // namespace

TEST_F(LegacyRenameHome, NothingToMoveChangesNothing)
{
    EXPECT_EQ(text(LegacyRename::migrateAll()), "");
    // Looking for something to move must not leave an empty recordings folder behind.
    EXPECT_FALSE(QFileInfo::exists(newRecordings()));
    EXPECT_FALSE(QFileInfo::exists(PresetLibrary::standardURL()));
}

TEST_F(LegacyRenameHome, TheFormerFolderMovesWholeAndASecondRunMovesNothing)
{
    put(oldRecordings() + "/Fenwary 2024-11-02 at 09.15.00.mov", "movie");
    put(oldRecordings() + "/.fenwary/Fenwary 2024-11-02 at 09.15.00/timeline.json", "{}");
    put(oldSupport() + "/presets.json", "looks");

    // With no current folder in the way, the recordings folder moves in one step, then the project
    // folder inside it is renamed, then the looks follow. The notes come in that order.
    EXPECT_EQ(text(LegacyRename::migrateAll()), "moved Fenwary → Kestrine | renamed project folders | moved saved looks");
    // The folder and the dot folder change their names, while the recording and its project
    // subfolder keep the former prefix, so the two still match each other.
    EXPECT_EQ(tree(newRecordings()), (std::map<std::string, std::string>{
                                         {"Fenwary 2024-11-02 at 09.15.00.mov", "movie"},
                                         {".kestrine/Fenwary 2024-11-02 at 09.15.00/timeline.json", "{}"},
                                     }));
    EXPECT_FALSE(QFileInfo::exists(oldRecordings()));
    EXPECT_EQ(contents(PresetLibrary::standardURL()), "looks");
    EXPECT_FALSE(QFileInfo::exists(oldSupport() + "/presets.json"));

    // Nothing is left at the former places, so the second run has no notes and the two files stay
    // as they are.
    EXPECT_EQ(text(LegacyRename::migrateAll()), "");
    EXPECT_EQ(tree(newRecordings()).size(), 2u);
}

TEST_F(LegacyRenameHome, MergeMovesWhatIsMissingAndNeverOverwrites)
{
    put(oldRecordings() + "/Fenwary 2024-11-02 at 09.15.00.mov", "only in the former");
    put(oldRecordings() + "/same.mov", "former same");
    put(oldRecordings() + "/.DS_Store", "litter");
    // This file makes the current folder exist beforehand, so the former one cannot move in as a
    // whole and its entries are merged one by one.
    put(newRecordings() + "/same.mov", "current same");
    put(oldSupport() + "/presets.json", "former looks");
    put(PresetLibrary::standardURL(), "current looks");

    // One note for the one file moved: neither the clash on same.mov, nor the litter, nor the
    // clash between the two looks files is reported.
    EXPECT_EQ(text(LegacyRename::migrateAll()), "moved Fenwary 2024-11-02 at 09.15.00.mov");
    EXPECT_EQ(tree(newRecordings()), (std::map<std::string, std::string>{
                                         {"Fenwary 2024-11-02 at 09.15.00.mov", "only in the former"},
                                         {"same.mov", "current same"},
                                     }));
    // The clash stays behind, and so does the folder that holds it.
    EXPECT_EQ(tree(oldRecordings()), (std::map<std::string, std::string>{
                                         {"same.mov", "former same"},
                                         {".DS_Store", "litter"},
                                     }));
    EXPECT_EQ(contents(PresetLibrary::standardURL()), "current looks");
    EXPECT_EQ(contents(oldSupport() + "/presets.json"), "former looks");

    // Whatever clashes keeps clashing: a second run moves nothing.
    EXPECT_EQ(text(LegacyRename::migrateAll()), "");
    EXPECT_EQ(tree(oldRecordings()).size(), 2u);
}

TEST(LegacyRename, AFormerFolderLeftWithOnlyDsStoreEntriesIsRemoved)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("Fenwary");
    const QString to = dir.filePath("Kestrine");
    put(from + "/a.mov", "a");
    put(from + "/.DS_Store", "litter");
    put(from + "/sub/.DS_Store", "litter");
    put(from + "/sub/b.mov", "b");
    // With "sub" present on both sides, the merge has to go down into it instead of moving it
    // whole.
    put(to + "/sub/keep.mov", "keep");

    // Notes carry the bare entry name, so sub/b.mov appears as b.mov.
    EXPECT_EQ(text(LegacyRename::moveRecordings(from, to)), "moved a.mov | moved b.mov");
    // After the moves, sub holds nothing but its .DS_Store and so it goes, which in turn leaves
    // the outer folder with litter alone. The litter is deleted, not carried over, as the tree
    // below shows.
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(tree(to), (std::map<std::string, std::string>{{"a.mov", "a"}, {"sub/b.mov", "b"}, {"sub/keep.mov", "keep"}}));
}

TEST(LegacyRename, FoldersThatCannotBeListedOrHoldMoreThanLitterStay)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("Fenwary");
    const QString to = dir.filePath("Kestrine");
    // The destination must exist already; otherwise the former folder would be moved whole,
    // without the listings this test makes fail.
    put(to + "/placeholder", "");
    FaultyFileManager fm;

    // A subfolder whose listing fails stays whole, and so does the former folder around it.
    put(from + "/unreadable/c.mov", "c");
    // The same subfolder on the current side forces the merge to list the former one, and that
    // listing is what fails.
    put(to + "/unreadable/other.mov", "other");
    fm.unlistable = {from + "/unreadable"};
    // A failed listing gives no note. It must not be taken for an empty folder either, since that
    // would lead to c.mov being deleted with its folder.
    EXPECT_EQ(text(LegacyRename::moveRecordings(from, to, fm)), "");
    EXPECT_EQ(tree(from), (std::map<std::string, std::string>{{"unreadable/c.mov", "c"}}));
    // Each step clears its own remains, so that the next one starts with a former folder holding
    // just what it puts there.
    QDir(from + "/unreadable").removeRecursively();

    // A ".DS_Store" that is a folder with something in it is not litter to delete.
    put(from + "/.DS_Store/inside", "kept");
    EXPECT_EQ(text(LegacyRename::moveRecordings(from, to, fm)), "");
    EXPECT_EQ(tree(from), (std::map<std::string, std::string>{{".DS_Store/inside", "kept"}}));
    QDir(from + "/.DS_Store").removeRecursively();

    // A former folder whose own listing fails is left where it is, whole.
    put(from + "/d.mov", "d");
    // This replaces the earlier list, so now the outermost folder is the one that cannot be read.
    fm.unlistable = {from};
    EXPECT_EQ(text(LegacyRename::moveRecordings(from, to, fm)), "");
    EXPECT_EQ(tree(from), (std::map<std::string, std::string>{{"d.mov", "d"}}));
    // Across the three steps the destination has gained and lost nothing.
    EXPECT_EQ(tree(to), (std::map<std::string, std::string>{{"placeholder", ""}, {"unreadable/other.mov", "other"}}));
}

TEST(LegacyRename, ProjectFoldersMergeFileByFile)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("Fenwary");
    const QString to = dir.filePath("Kestrine");
    put(from + "/.fenwary/Take/timeline.json", "former timeline");
    put(from + "/.fenwary/Take/backdrop.png", "backdrop");
    put(from + "/.fenwary/Other/timeline.json", "other");
    put(from + "/.fenwary/file-vs-folder", "a file");
    put(to + "/.kestrine/Take/timeline.json", "current timeline");
    put(to + "/.kestrine/file-vs-folder/x", "a folder");

    // Two merges follow one another. The first brings .fenwary over beside .kestrine; the second
    // merges the one into the other, where Other is missing and moves whole, while Take exists on
    // both sides and gives up just its backdrop.png.
    const QStringList notes = LegacyRename::moveRecordings(from, to);
    // The former folder held only ".fenwary", which did not clash: the whole folder moved in.
    EXPECT_EQ(text(notes), "moved .fenwary | moved Other | moved backdrop.png");
    EXPECT_EQ(tree(to + "/.kestrine"), (std::map<std::string, std::string>{
                                           {"Take/timeline.json", "current timeline"},
                                           {"Take/backdrop.png", "backdrop"},
                                           {"Other/timeline.json", "other"},
                                           {"file-vs-folder/x", "a folder"},
                                       }));
    // The timeline clashes, and a file cannot merge with a folder of the same name, so both stay
    // in a .fenwary that now lies inside the current folder.
    EXPECT_EQ(tree(to + "/.fenwary"), (std::map<std::string, std::string>{
                                          {"Take/timeline.json", "former timeline"},
                                          {"file-vs-folder", "a file"},
                                      }));
    EXPECT_FALSE(QFileInfo::exists(from));
}

TEST(LegacyRename, AFormerPathThatIsAFileIsLeftAlone)
{
    QTemporaryDir dir;
    put(dir.filePath("Fenwary"), "not a folder");
    // A plain file at the former path is not a recordings folder. It is not renamed, and no
    // destination folder is made for it.
    EXPECT_EQ(text(LegacyRename::moveRecordings(dir.filePath("Fenwary"), dir.filePath("Kestrine"))), "");
    EXPECT_EQ(contents(dir.filePath("Fenwary")), "not a folder");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Kestrine")));
    EXPECT_EQ(text(LegacyRename::moveRecordings(dir.filePath("missing"), dir.filePath("Kestrine"))), "");
}

TEST_F(LegacyRenameHome, AFailedMoveOfTheFolderIsNotedAndTheLooksStillMove)
{
    put(oldRecordings() + "/a.mov", "a");
    put(oldSupport() + "/presets.json", "looks");
    FaultyFileManager fm;
    // The fixture has cleared the current folder, so the migration tries to move the former one as
    // a whole, which is the very move that fails here.
    fm.unmovable = {oldRecordings()};

    // The error becomes a note and does not leave migrateAll, so the looks, which come after the
    // recordings, are still moved. The text names the folder by its last component.
    EXPECT_EQ(text(LegacyRename::migrateAll(fm)),
              "could not move recordings: Cannot move “Fenwary”: Permission denied | moved saved looks");
    EXPECT_EQ(tree(oldRecordings()), (std::map<std::string, std::string>{{"a.mov", "a"}}));
    EXPECT_EQ(contents(PresetLibrary::standardURL()), "looks");
}

TEST(LegacyRename, MoveFileNeverReplacesAndMakesTheFolder)
{
    QTemporaryDir dir;
    put(dir.filePath("old/presets.json"), "old");
    EXPECT_FALSE(LegacyRename::moveFile(dir.filePath("old/missing.json"), dir.filePath("new/a/presets.json")));
    // With no source there is nothing to do, so the destination's folders must not be created
    // either.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("new")));

    put(dir.filePath("taken/presets.json"), "taken");
    // An occupied destination gives false and keeps its contents. The source has to survive as
    // well, because the successful move below uses it.
    EXPECT_FALSE(LegacyRename::moveFile(dir.filePath("old/presets.json"), dir.filePath("taken/presets.json")));
    EXPECT_EQ(contents(dir.filePath("taken/presets.json")), "taken");

    // Both levels of new/a are missing and are made on the way.
    EXPECT_TRUE(LegacyRename::moveFile(dir.filePath("old/presets.json"), dir.filePath("new/a/presets.json")));
    EXPECT_EQ(contents(dir.filePath("new/a/presets.json")), "old");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("old/presets.json")));

    // Spelled out literally, because the migration finds former folders by these exact names and a
    // changed constant would stop it finding them.
    EXPECT_EQ(LegacyRename::oldName, "Fenwary");
    EXPECT_EQ(LegacyRename::oldProjectFolder, ".fenwary");
    EXPECT_EQ(LegacyRename::oldBundleID, "com.fenwary.app");
}
