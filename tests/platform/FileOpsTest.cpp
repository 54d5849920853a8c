/*
 * Exercises the file operations on real files: atomic writes, replacements, moves, keeping damaged
 * files aside, the Trash, permissions, listing and free space. The fixture gives a test its own
 * temporary folder, put() and contents() write and read files, and errorCode() turns an expected
 * FileError into its errno value. Many failure checks look at the code first and then at the
 * files, which must be as they were. The Trash tests depend on the data folder lying in a
 * temporary home, and one test swaps the installed Trash, which it has to put back.
 */
#include "platform/foundation/FileOps.h"
#include "support/FileSizeLimit.h"

#include "platform/foundation/FileNames.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileNames = kestrine::platform::FileNames;
namespace FileOps = kestrine::platform::FileOps;
using FileOps::FileError;

namespace {

// An assertion that fails here ends put() but not the test that called it. Opening for writing
// empties an existing file and keeps its permissions, which the tests on modes depend on.
void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The marker keeps a missing file apart from an empty one, which gives an empty array.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Also checks that the error carries a reason and that its text begins with "Cannot ". When
// nothing is thrown it records a failure and returns 0, which equals none of the errno values
// expected; an exception of another type passes through to the test.
int errorCode(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const FileError& e) {
        EXPECT_FALSE(e.reason().isEmpty());
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Cannot ")) << e.what();
        return e.code();
    }
    ADD_FAILURE() << "no FileError";
    return 0;
}

// Masks off the file type bits so that the result compares with plain octal modes. The struct
// starts zeroed, so a failed stat gives 0.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

class FileOpsTest : public ::testing::Test {
protected:
    QString at(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(FileOpsTest, WriteAtomicallyCreatesAndReplacesKeepingPermissionsAndNoTemporaries)
{
    const QString path = at("timeline.json");
    FileOps::writeAtomically(path, "first");
    EXPECT_EQ(contents(path), "first");
    // The umask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t umaskNow = ::umask(0);
    ::umask(umaskNow);
    EXPECT_EQ(modeOf(path), 0666 & ~umaskNow) << "a new file gets the usual permissions, not the temporary's";

    ::chmod(QFile::encodeName(path).constData(), 0640);
    FileOps::writeAtomically(path, QByteArray(100000, 'x'));
    EXPECT_EQ(contents(path), QByteArray(100000, 'x'));
    EXPECT_EQ(modeOf(path), 0640u);
    FileOps::writeAtomically(path, {});
    EXPECT_EQ(contents(path), "");
    // Hidden names are listed too, since a leftover temporary would begin with a dot.
    EXPECT_EQ(FileOps::list(dir.path(), true), QStringList{"timeline.json"});
}

TEST_F(FileOpsTest, WriteAtomicallyLeavesTheOldFileOnEveryFailure)
{
    // Missing folder.
    EXPECT_EQ(errorCode([&] { FileOps::writeAtomically(at("missing/f.json"), "x"); }), ENOENT);
    EXPECT_FALSE(QFileInfo::exists(at("missing")));

    // The target is a folder: the rename fails after the bytes were written.
    QDir(dir.path()).mkdir("folder");
    put(at("folder/inside"), "kept");
    EXPECT_EQ(errorCode([&] { FileOps::writeAtomically(at("folder"), "x"); }), EISDIR);
    EXPECT_EQ(contents(at("folder/inside")), "kept");

    // The write itself fails part way (the file size limit stands in for a full disk).
    const QString path = at("presets.json");
    put(path, "old contents");
    int code = 0;
    // 20000 bytes against a limit of 4096, so part of the data may reach the disk before the
    // failure. The code is carried out in a variable and checked once the call has returned.
    kestrine::test::withFileSizeLimit(4096, [&] { code = errorCode([&] { FileOps::writeAtomically(path, QByteArray(20000, 'n')); }); });
    EXPECT_EQ(code, EFBIG);
    EXPECT_EQ(contents(path), "old contents");

    EXPECT_EQ(FileOps::list(dir.path(), true), (QStringList{"folder", "presets.json"})) << "no temporary file is left";
}

TEST_F(FileOpsTest, WriteAtomicallyInAReadOnlyFolderFailsWithoutTouchingTheFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may write into read-only folders";
    const QString path = at("f.json");
    put(path, "old");
    ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    // Replacing needs a new entry in the folder, which mode 0555 forbids even though the file
    // itself is writable. The code is kept and tested later so that the folder is writable again
    // before any check, and can be removed at the end.
    const int code = errorCode([&] { FileOps::writeAtomically(path, "new"); });
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(code, EACCES);
    EXPECT_EQ(contents(path), "old");
}

TEST_F(FileOpsTest, AReplacementTakesThePlaceOnlyWhenItIsReplaced)
{
    const QString path = at("movie.srt");
    put(path, "old words");
    ::chmod(QFile::encodeName(path).constData(), 0600);

    // Dropped unreplaced: the file stays, nothing is left beside it.
    {
        // The block ends this object's life without replace(), so its destructor has to remove the
        // temporary file.
        FileOps::Replacement replacement(path);
        replacement.write("new words");
        const QStringList names = FileOps::list(dir.path(), true);
        ASSERT_EQ(names.size(), 2);
        // The temporary sorts first because of its leading dot. It is named after the target with
        // eight hex digits added, and lies in the same folder, as a rename into place needs one
        // file system.
        EXPECT_TRUE(QRegularExpression("^\\.movie\\.srt\\.[0-9a-f]{8}\\.tmp$").match(names.first()).hasMatch())
            << names.first().toStdString();
        EXPECT_EQ(modeOf(at(names.first())), 0600u) << "the new words are never more open than the old ones";
        EXPECT_EQ(contents(path), "old words");
    }
    EXPECT_EQ(contents(path), "old words");
    EXPECT_EQ(FileOps::list(dir.path(), true), QStringList{"movie.srt"});

    // Replaced: the new bytes with the old permissions, in one step.
    FileOps::Replacement replacement(path);
    replacement.write("new ");
    replacement.write(QByteArray("words"));
    EXPECT_EQ(contents(path), "old words");
    replacement.replace();
    EXPECT_EQ(contents(path), "new words");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(FileOps::list(dir.path(), true), QStringList{"movie.srt"});
    // It replaces once.
    EXPECT_EQ(errorCode([&] { replacement.replace(); }), EBADF);
    EXPECT_EQ(errorCode([&] { replacement.write("more"); }), EBADF);
    EXPECT_EQ(contents(path), "new words");

    // A folder can't be replaced: refused before anything is written.
    QDir(dir.path()).mkdir("folder");
    // The constructor itself throws, so no object exists and there is no temporary to clean up.
    EXPECT_EQ(errorCode([&] { FileOps::Replacement{at("folder")}; }), EISDIR);
    EXPECT_EQ(FileOps::list(dir.path(), true), (QStringList{"folder", "movie.srt"}));
}

// Both ways of moving: the no-replace rename, and the link-based one used where the file
// system lacks it.
class MoveTest : public FileOpsTest, public ::testing::WithParamInterface<bool> {
protected:
    // The parameter picks the way: true for links, false for the rename. The test body is the
    // same, so both must give the same results and error codes.
    void move(const QString& from, const QString& to)
    {
        if (GetParam())
            FileOps::detail::moveByLink(from, to);
        else
            FileOps::moveWithoutOverwrite(from, to);
    }
};

TEST_P(MoveTest, MovesFilesAndFoldersButNeverReplaces)
{
    put(at("a.mov"), "movie");
    move(at("a.mov"), at("b.mov"));
    EXPECT_FALSE(QFileInfo::exists(at("a.mov")));
    EXPECT_EQ(contents(at("b.mov")), "movie");

    put(at("c.mov"), "other");
    EXPECT_EQ(errorCode([&] { move(at("c.mov"), at("b.mov")); }), EEXIST);
    EXPECT_EQ(contents(at("b.mov")), "movie");
    EXPECT_EQ(contents(at("c.mov")), "other");

    // Folders take part in both ways although Linux does not allow hard links to folders, so the
    // link-based way has to handle them by other means.
    QDir(dir.path()).mkpath("old/.hidden");
    put(at("old/.hidden/x"), "x");
    move(at("old"), at("new"));
    EXPECT_EQ(contents(at("new/.hidden/x")), "x");
    EXPECT_FALSE(QFileInfo::exists(at("old")));

    QDir(dir.path()).mkdir("other");
    // A plain rename of a file onto a folder would give EISDIR; here EEXIST is expected whatever
    // the kinds are, so callers can test one code for a taken name.
    EXPECT_EQ(errorCode([&] { move(at("other"), at("new")); }), EEXIST) << "a folder is not moved onto a folder";
    EXPECT_EQ(errorCode([&] { move(at("c.mov"), at("new")); }), EEXIST) << "a file is not moved onto a folder";
    EXPECT_EQ(contents(at("new/.hidden/x")), "x");

    EXPECT_EQ(errorCode([&] { move(at("nothing"), at("d.mov")); }), ENOENT);
    EXPECT_EQ(errorCode([&] { move(at("c.mov"), at("missing/c.mov")); }), ENOENT);
    EXPECT_EQ(contents(at("c.mov")), "other");
}

INSTANTIATE_TEST_SUITE_P(FileOps, MoveTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByLink" : "NoReplaceRename"; });

TEST_F(FileOpsTest, KeepAsideMovesAFileToTheFirstFreeDamagedName)
{
    put(at("edits.json"), "first");
    EXPECT_EQ(FileOps::keepAside(at("edits.json")), "edits.damaged.json");
    put(at("edits.json"), "second");
    EXPECT_EQ(FileOps::keepAside(at("edits.json")), "edits.damaged 2.json");
    EXPECT_FALSE(QFileInfo::exists(at("edits.json")));
    EXPECT_EQ(contents(at("edits.damaged.json")), "first");
    EXPECT_EQ(contents(at("edits.damaged 2.json")), "second");
    // Only the last extension stays at the end; a name without one gets none.
    put(at("take.final.json"), "x");
    EXPECT_EQ(FileOps::keepAside(at("take.final.json")), "take.final.damaged.json");
    put(at("notes"), "y");
    EXPECT_EQ(FileOps::keepAside(at("notes")), "notes.damaged");
    EXPECT_EQ(errorCode([&] { FileOps::keepAside(at("missing.json")); }), ENOENT);
}

TEST_F(FileOpsTest, DefaultTrashUsesTheFreedesktopTrashOfTheHomeFolder)
{
    // The test main points XDG_DATA_HOME into a temporary home, so this is not the user's Trash.
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Stops the test before anything is trashed if the data folder is not under the temporary
    // path.
    ASSERT_TRUE(home.startsWith(QDir::tempPath())) << home.toStdString();
    QTemporaryDir local(home + "/trash-test-XXXXXX");
    const QString path = local.filePath("Demo");
    QDir().mkpath(path);
    put(path + "/timeline.json", "{}");

    FileOps::moveToTrash(path);
    EXPECT_FALSE(QFileInfo::exists(path));
    const QStringList trashed = FileOps::list(home + "/Trash/files", true).filter("Demo");
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_EQ(contents(home + "/Trash/files/" + trashed[0] + "/timeline.json"), "{}");
    EXPECT_TRUE(QFileInfo::exists(home + "/Trash/info/" + trashed[0] + ".trashinfo"));

    EXPECT_EQ(errorCode([&] { FileOps::moveToTrash(local.filePath("gone")); }), ENOENT);
}

TEST_F(FileOpsTest, TheTrashRecordsWhereAnOddlyNamedItemCameFromSoItCanGoBack)
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QTemporaryDir local(home + "/trash-test-XXXXXX");
    // A raw line break would split the Path line of the record, and a bare percent sign would be
    // taken for an escape, so both have to be percent-encoded.
    for (const QString name : { QStringLiteral("line\nbreak.mov"), QStringLiteral("100% #1 \u00e9t\u00e9.mov"),
                                QStringLiteral("plain.mov") }) {
        SCOPED_TRACE(name.toStdString());
        const QString path = local.filePath(name);
        put(path, "take");
        FileOps::moveToTrash(path);

        const QStringList infos = FileOps::list(home + "/Trash/info", true).filter(QFileInfo(name).completeBaseName().left(4));
        ASSERT_EQ(infos.size(), 1);
        QFile info(home + "/Trash/info/" + infos[0]);
        ASSERT_TRUE(info.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = info.readAll().split('\n');
        info.close();
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], "[Trash Info]");
        ASSERT_TRUE(lines[1].startsWith("Path="));
        // mid(5) drops "Path=", and decoding the rest must give back the full path, line break
        // included.
        EXPECT_EQ(QUrl::fromPercentEncoding(lines[1].mid(5)).toStdString(), QFileInfo(path).absoluteFilePath().toStdString());
        EXPECT_TRUE(lines[2].startsWith("DeletionDate="));
        QFile::remove(info.fileName());
    }
}

TEST_F(FileOpsTest, ANameThatIsNotUtf8IsMovedAndTrashedByItsBytes)
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    kestrine::test::ScratchDir local(home + "/trash-test-XXXXXX");
    const QByteArray folder = QFile::encodeName(local.path());
    // The byte 0xff cannot occur in UTF-8. decode() gives a QString that the file operations turn
    // back into the same byte, which the moves below show in both directions.
    const QString name = FileNames::decode("take-\xff.mov");
    const QString path = local.path() + "/" + name;
    kestrine::test::makeFile(folder + "/take-\xff.mov", "take");
    ASSERT_EQ(FileOps::list(local.path(), true), QStringList{name});

    FileOps::moveWithoutOverwrite(path, local.filePath("plain.mov"));
    EXPECT_EQ(contents(local.filePath("plain.mov")), "take");
    FileOps::moveWithoutOverwrite(local.filePath("plain.mov"), path);
    EXPECT_EQ(FileOps::list(local.path(), true), QStringList{name});

    // The Trash takes it under the name the user sees.
    FileOps::moveToTrash(path);
    EXPECT_TRUE(FileOps::list(local.path(), true).isEmpty());
    const QStringList trashed = FileOps::list(home + "/Trash/files", true).filter("take-");
    // The bad byte becomes U+FFFD, written here as ef bf bd, so the trashed name is valid UTF-8.
    ASSERT_EQ(trashed, QStringList{QString::fromUtf8("take-\xef\xbf\xbd.mov")});
    EXPECT_EQ(contents(home + "/Trash/files/" + trashed[0]), "take");
    QFile::remove(home + "/Trash/files/" + trashed[0]);
    QFile::remove(home + "/Trash/info/" + trashed[0] + ".trashinfo");

    // A message names it as the user sees it too.
    try {
        FileOps::moveToTrash(path);
        ADD_FAILURE() << "no FileError";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_TRUE(e.message().contains(QString::fromUtf8("\xe2\x80\x9ctake-\xef\xbf\xbd.mov\xe2\x80\x9d"))) << e.what();
    }
}

TEST_F(FileOpsTest, KeepPermissionsGivesTheReplacementTheReplacedFilesBits)
{
    const mode_t umaskNow = ::umask(0);
    ::umask(umaskNow);
    for (const mode_t mode : {0600u, 0640u, 0755u}) {
        SCOPED_TRACE(mode);
        put(at("take.mov"), "old");
        ::chmod(QFile::encodeName(at("take.mov")).constData(), mode);
        put(at(".take.new.mov"), "new");
        // Shows that the new file starts with default bits, so the mode found afterwards comes
        // from keepPermissions().
        ASSERT_EQ(modeOf(at(".take.new.mov")), 0666 & ~umaskNow);
        FileOps::keepPermissions(at("take.mov"), at(".take.new.mov"));
        EXPECT_EQ(modeOf(at(".take.new.mov")), mode);
        // Without the removal the next round would open the same files and inherit their modes
        // instead of starting from the default.
        QFile::remove(at("take.mov"));
        QFile::remove(at(".take.new.mov"));
    }
    put(at("new.mov"), "new");
    EXPECT_EQ(errorCode([&] { FileOps::keepPermissions(at("missing.mov"), at("new.mov")); }), ENOENT);
    EXPECT_EQ(errorCode([&] { FileOps::keepPermissions(at("new.mov"), at("missing.mov")); }), ENOENT);
}

TEST_F(FileOpsTest, AnInstalledTrashReceivesEveryCall)
{
    struct RecordingTrash : FileOps::Trash {
        QStringList calls;
        void moveToTrash(const QString& path) override
        {
            // Recorded before the throw, so a refused call is in the list as well.
            calls.append(path);
            if (path.endsWith("locked"))
                throw FileError("move to the Trash", path, EACCES);
        }
    };
    auto recorder = std::make_shared<RecordingTrash>();
    FileOps::setTrash(recorder);
    put(at("a"), "a");
    FileOps::moveToTrash(at("a"));
    EXPECT_EQ(errorCode([&] { FileOps::moveToTrash(at("locked")); }), EACCES);
    // The installed Trash outlives this test, so it is reset before the checks; the test's own
    // pointer keeps the recorder alive.
    FileOps::setTrash(nullptr);
    EXPECT_EQ(recorder->calls, (QStringList{at("a"), at("locked")}));
    EXPECT_TRUE(QFileInfo::exists(at("a"))) << "the installed Trash decides what happens";
    EXPECT_NE(FileOps::trash(), recorder) << "nullptr restores the default";
}

TEST_F(FileOpsTest, ListGivesNamesWithOrWithoutHiddenEntries)
{
    put(at("b.mov"), "");
    put(at(".a.mov"), "");
    put(at(".DS_Store"), "");
    QDir(dir.path()).mkdir(".kestrine");
    QDir(dir.path()).mkdir("clip.mov");
    ::symlink("nowhere", QFile::encodeName(at("dangling")).constData());
    // Sorted by character code, so "D" comes before "a" and dots before letters. The link is
    // listed although its target does not exist.
    EXPECT_EQ(FileOps::list(dir.path(), true), (QStringList{".DS_Store", ".a.mov", ".kestrine", "b.mov", "clip.mov", "dangling"}));
    EXPECT_EQ(FileOps::list(dir.path(), false), (QStringList{"b.mov", "clip.mov", "dangling"}));
    EXPECT_EQ(FileOps::list(at(".kestrine"), true), QStringList{});

    EXPECT_EQ(errorCode([&] { FileOps::list(at("missing"), true); }), ENOENT);
    EXPECT_EQ(errorCode([&] { FileOps::list(at("b.mov"), true); }), ENOTDIR);
}

TEST_F(FileOpsTest, FreeBytesOfTheVolume)
{
    const std::optional<qint64> free = FileOps::freeBytes(dir.path());
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0);
    // Other programs write while this runs: agree with Qt's own reading to within 1 GB.
    EXPECT_NEAR(double(*free), double(QStorageInfo(dir.path()).bytesAvailable()), 1e9);
    // No value rather than an exception when the path does not exist.
    EXPECT_EQ(FileOps::freeBytes(at("missing/deeper")), std::nullopt);
}
