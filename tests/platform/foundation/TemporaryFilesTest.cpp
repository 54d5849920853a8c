// Our own temporaries: the private folder in the temporary folder, and the sweep of what a crash
// left behind.
#include "platform/foundation/TemporaryFiles.h"

#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "support/FileAge.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace TemporaryFiles = kestrine::platform::TemporaryFiles;
namespace FileOps = kestrine::platform::FileOps;
namespace FileNames = kestrine::platform::FileNames;
using namespace kestrine::test;

namespace {

// Looks at the entry itself, not at a link's target, and keeps the permission, setuid, setgid and
// sticky bits without the file type.
mode_t modeOf(const QString& path)
{
    // Zeroed, so that a failed lstat yields mode 0 and not leftover stack contents.
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// The same UUID in both spellings, because case decides: the swept kestrine- names carry it in
// upper case, the swept .export- names in lower case.
const char* upperUuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const char* lowerUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

enum class Kind { file, folder, link };

// One entry to create before the sweep, with the age it is given and whether the sweep is expected
// to remove it.
struct Leftover {
    QString name;
    Kind kind;
    std::chrono::seconds age;
    bool swept;
};

// Every kind of name the sweep meets, old and new, ours and not.
std::vector<Leftover> leftovers()
{
    const QString up = QString::fromLatin1(upperUuid);
    const QString low = QString::fromLatin1(lowerUuid);
    // Many rows differ from a swept one in a single point. .presets.json.0a1b2c3d.tmp is only
    // younger than .timeline.json.0a1b2c3d.tmp, notes.0a1b2c3d.tmp lacks the leading dot, and
    // .notes.0A1B2C3D.tmp has its hex digits in upper case.
    return {
        // Ours, old: swept.
        { ".timeline.json.0a1b2c3d.tmp", Kind::file, longAgo, true },
        { ".take (trimmed).gif.ffffffff.tmp", Kind::file, longAgo, true },
        { ".take (trimmed).mp4.export-" + low, Kind::file, longAgo, true },
        { ".kestrine-video-" + up + ".mp4", Kind::file, longAgo, true },
        { ".kestrine-audio-" + up + ".m4a", Kind::file, longAgo, true },
        { ".kestrine-voice-" + up + ".caf", Kind::file, longAgo, true },
        { "kestrine-asr-" + up + ".caf", Kind::file, longAgo, true },
        // Ours, but maybe still in use: kept.
        { ".presets.json.0a1b2c3d.tmp", Kind::file, lately, false },
        { ".take.mp4.export-" + low, Kind::file, lately, false },
        { ".kestrine-video-" + up + ".mov", Kind::file, longAgo, false },
        // The recovery's own files and folders, and temporaries made for them: never touched.
        { ".recovering-take.mov", Kind::file, longAgo, false },
        { ".recovering-" + up, Kind::folder, longAgo, false },
        { ".interrupted-take.mov", Kind::file, longAgo, false },
        { "..recovering-take.mov.0a1b2c3d.tmp", Kind::file, longAgo, false },
        { "..interrupted-take.mov.export-" + low, Kind::file, longAgo, false },
        // Takes and the user's files, however old and whatever they look like.
        { "take.mov", Kind::file, longAgo, false },
        { ".take.mixing.mov", Kind::file, longAgo, false },
        { "anim.gif.backup", Kind::file, longAgo, false },
        { "notes.0a1b2c3d.tmp", Kind::file, longAgo, false },
        { ".notes.0A1B2C3D.tmp", Kind::file, longAgo, false },
        { ".kestrine-video-" + low + ".mp4", Kind::file, longAgo, false },
        // Our names on what is not a file of ours: kept.
        { ".folder.0a1b2c3d.tmp", Kind::folder, longAgo, false },
        { ".link.0a1b2c3d.tmp", Kind::link, longAgo, false },
    };
}

} // namespace

TEST(TemporaryFiles, SweepRemovesOnlyOurOldLeftovers)
{
    QTemporaryDir dir;
    // The link's target lies outside the swept folder, so its loss could only come from following
    // the link.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("kept.json");
    writeAgedFile(target, longAgo, "the link's target");
    for (const Leftover& l : leftovers()) {
        const QString path = dir.filePath(l.name);
        switch (l.kind) {
        case Kind::file:
            writeAgedFile(path, l.age);
            break;
        case Kind::folder:
            ASSERT_TRUE(QDir().mkdir(path));
            writeAgedFile(QDir(path).filePath("inside"), l.age);
            // Set after the file inside is written, because adding an entry renews the folder's
            // own modification time.
            setAge(path, l.age);
            break;
        case Kind::link:
            ASSERT_TRUE(QFile::link(target, path));
            setAge(path, l.age);
            break;
        }
    }

    TemporaryFiles::sweep(dir.path());

    for (const Leftover& l : leftovers()) {
        SCOPED_TRACE(l.name.toStdString());
        const QFileInfo info(dir.filePath(l.name));
        // exists() follows a link and is false when the target is gone; isSymLink() still finds
        // the link itself.
        EXPECT_EQ(info.exists() || info.isSymLink(), !l.swept);
        if (l.kind == Kind::folder) {
            // A kept folder must also keep its contents, not merely remain as an empty shell.
            EXPECT_EQ(QFileInfo::exists(QDir(info.filePath()).filePath("inside")), !l.swept);
        }
    }
    EXPECT_TRUE(QFileInfo::exists(target));
    // A folder that can't be read is no error.
    EXPECT_NO_THROW(TemporaryFiles::sweep(dir.filePath("missing")));
}

TEST(TemporaryFiles, SweepReachesLeftoversWhoseNamesAreNotUtf8)
{
    ScratchDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    // The byte \xff can't occur in UTF-8, while the rest of the name has the shape of an atomic
    // write's temporary.
    const QByteArray old = folder + ".take \xff.mov.0a1b2c3d.tmp";
    const QByteArray recent = folder + ".take \xfe.mov.0a1b2c3d.tmp";
    makeFile(old, "old");
    makeFile(recent, "recent");
    // Only this file is aged. The other keeps the time of its creation just now and so counts as
    // still in use.
    setAge(FileNames::decode(old), longAgo);

    TemporaryFiles::sweep(dir.path());

    // Asked through FileNames::status, since Qt's own classes miss such names and would report
    // both files as gone.
    EXPECT_FALSE(FileNames::status(FileNames::decode(old)));
    EXPECT_TRUE(FileNames::status(FileNames::decode(recent)));
}

TEST(TemporaryFiles, SweepEmptiesOnlyOurOwnOldPrivateFolders)
{
    QTemporaryDir dir;
    // The age of the folder and of its file are set apart, as either one alone may show that the
    // folder is still in use.
    struct Folder {
        const char* name;
        mode_t mode;
        std::chrono::seconds folderAge, fileAge;
        bool folderSwept, fileSwept;
    };
    // The first row meets every condition; each later row breaks one. The last has four characters
    // after the prefix instead of six.
    const Folder folders[] = {
        { "kestrine-asr-Ab12Cd", 0700, longAgo, longAgo, true, true },
        { "kestrine-asr-Ef34Gh", 0700, lately, longAgo, false, false },   // in use
        { "kestrine-asr-Ij56Kl", 0700, longAgo, lately, false, false },   // its file is in use
        { "kestrine-asr-Mn78Op", 0755, longAgo, longAgo, false, false },  // not made by us
        { "kestrine-asr-Qr90", 0700, longAgo, longAgo, false, false },    // not our name
    };
    for (const Folder& f : folders) {
        const QString path = dir.filePath(f.name);
        ASSERT_TRUE(QDir().mkdir(path));
        // The mode mkdir gives depends on the umask, so it is set outright: 0700 or 0755 is what
        // tells the rows apart.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), f.mode), 0);
        writeAgedFile(QDir(path).filePath(QStringLiteral("kestrine-asr-%1.caf").arg(upperUuid)), f.fileAge);
        // Has to come last, as writing the file renews the folder's modification time.
        setAge(path, f.folderAge);
    }
    // An old private folder that holds a folder keeps it, and stays.
    const QString nested = dir.filePath("kestrine-asr-St12Uv");
    ASSERT_TRUE(QDir().mkpath(nested + "/inner"));
    ASSERT_EQ(::chmod(QFile::encodeName(nested).constData(), 0700), 0);
    writeAgedFile(nested + "/old.caf", longAgo);
    setAge(nested, longAgo);

    TemporaryFiles::sweep(dir.path());

    for (const Folder& f : folders) {
        SCOPED_TRACE(f.name);
        const QString path = dir.filePath(f.name);
        EXPECT_EQ(QFileInfo::exists(path), !f.folderSwept);
        // In kestrine-asr-Ef34Gh the file is old but the folder is recent, and the file must stay:
        // a folder in use protects what it holds.
        EXPECT_EQ(QFileInfo::exists(QDir(path).filePath(QStringLiteral("kestrine-asr-%1.caf").arg(upperUuid))), !f.fileSwept);
    }
    EXPECT_TRUE(QFileInfo::exists(nested + "/inner"));
    // Unlike in the rows above, file and folder part ways here: the old file goes although its
    // folder stays.
    EXPECT_FALSE(QFileInfo::exists(nested + "/old.caf"));
}

TEST(TemporaryFiles, PrivateFolderIsOursAloneAndGoesWithEverythingInIt)
{
    QTemporaryDir dir;
    // Has to outlive the PrivateFolder below, which is expected to be made inside this path, next
    // to the two old files.
    const PrivateTemporaryFolder temporary(dir.filePath("tmp"));
    const QString old = QDir(temporary.path()).filePath(QStringLiteral("kestrine-asr-%1.caf").arg(upperUuid));
    writeAgedFile(old, longAgo);
    const QString unrelated = QDir(temporary.path()).filePath("someone-else.caf");
    writeAgedFile(unrelated, longAgo);

    // Declared outside the block so that the folder's path can still be checked after its object
    // is destroyed.
    QString folderPath, filePath;
    {
        // The umask belongs to the whole process, so it is put back as soon as the folder and the
        // file are made.
        const ::mode_t umaskWas = ::umask(0); // the most open umask: the modes must not depend on it
        TemporaryFiles::PrivateFolder folder(QStringLiteral("asr"));
        filePath = folder.createFile("sound.caf");
        ::umask(umaskWas);
        folderPath = folder.path();
        EXPECT_EQ(QFileInfo(folderPath).absolutePath(), QFileInfo(temporary.path()).absoluteFilePath());
        // Six letters or digits after the prefix, the same shape as the folder names the sweep
        // recognises.
        EXPECT_TRUE(QRegularExpression("^kestrine-asr-[A-Za-z0-9]{6}$").match(QFileInfo(folderPath).fileName()).hasMatch())
            << folderPath.toStdString();
        EXPECT_EQ(modeOf(folderPath), 0700u);
        EXPECT_EQ(modeOf(filePath), 0600u);
        EXPECT_EQ(QFileInfo(filePath).absolutePath(), QFileInfo(folderPath).absoluteFilePath());
        EXPECT_EQ(QFileInfo(filePath).size(), 0);
        // Making the folder swept the temporary folder of our old leftover only.
        EXPECT_FALSE(QFileInfo::exists(old));
        // As old as the swept file and also a .caf; only its name keeps it.
        EXPECT_TRUE(QFileInfo::exists(unrelated));
        // A name taken is an error, not a file opened again.
        EXPECT_THROW(folder.createFile("sound.caf"), FileOps::FileError);
    }
    // The destructor removed the folder although sound.caf was still in it.
    EXPECT_FALSE(QFileInfo::exists(folderPath));
}

TEST(TemporaryFiles, AnAtomicWriteSweepsItsFolder)
{
    QTemporaryDir dir;
    // Both names fit the pattern of an atomic write's temporary, eight lower-case hex digits
    // before .tmp, so age alone decides between them.
    const QString old = dir.filePath(".timeline.json.12345678.tmp");
    const QString recent = dir.filePath(".timeline.json.9abcdef0.tmp");
    writeAgedFile(old, longAgo);
    writeAgedFile(recent, lately);
    FileOps::writeAtomically(dir.filePath("timeline.json"), "{}");
    // Comparing the whole listing also shows that the write left no temporary of its own behind.
    EXPECT_EQ(FileOps::list(dir.path(), true), (QStringList{ ".timeline.json.9abcdef0.tmp", "timeline.json" }));
}
