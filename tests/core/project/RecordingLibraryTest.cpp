/*
 * Tests recording names, disk-space checks, the recent list and PNG screenshots against real
 * files, mostly in temporary folders. touch() lays down a file with a chosen modification date,
 * filled from one movie that movieBytes() makes and caches, and names() turns path lists into one
 * text, so order and content are compared together. Two pieces of process-wide state are swapped
 * by scoped objects, the free-space probe by FixedFreeSpace and the locale and time zone by
 * ForeignLocale, so each object has to outlive the calls that depend on it.
 */
#include "core/project/RecordingLibrary.h"

#include "core/capture/RecorderError.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "support/ForeignLocale.h"
#include "support/MediaFixtures.h"
#include "support/ScratchDir.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrine;
namespace FileOps = kestrine::platform::FileOps;
using kestrine::platform::image::PixelBuffer;
using kestrine::platform::image::PixelFormat;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// The bytes of a short movie that opens, made once.
const QByteArray& movieBytes()
{
    // The static runs the lambda on the first call only. The movie file goes with its temporary
    // folder when the lambda returns, so the bytes are read out before that; a file that cannot be
    // opened gives an empty array.
    static const QByteArray bytes = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath("made.mov");
        test::TestMovie movie;
        movie.frames = 3;
        movie.width = 64;
        movie.height = 48;
        test::writeTestMovie(path, movie);
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return bytes;
}

// A file at `path` with the given modification date: a movie that opens when the name ends in
// ".mov" (in any case), else one byte.
void touch(const QString& path, const QDateTime& modified = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(path.endsWith(".mov", Qt::CaseInsensitive) ? movieBytes() : QByteArray("x"));
    f.flush(); // written before the date is set, or the write would move it
    if (modified.isValid()) {
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

// The file names of `paths`, one text for readable failure messages.
std::string names(const QStringList& paths)
{
    QStringList result;
    for (const QString& p : paths)
        result.append(QFileInfo(p).fileName());
    return result.join(" | ").toStdString();
}

std::string names(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* n : list)
        result.append(QString::fromUtf8(n));
    return result.join(" | ").toStdString();
}

// Installs a fixed free-space figure and records which paths were probed.
class FixedFreeSpace {
public:
    explicit FixedFreeSpace(std::optional<qint64> bytes)
    {
        // The lambda keeps `this`, so the object must stay in place until its destructor takes the
        // probe out. The probe is shared by the whole process, so one object has to end before the
        // next is made.
        RecordingLibrary::setFreeSpaceProbe([this, bytes](const QString& probe) {
            probed.append(probe);
            return bytes;
        });
    }
    ~FixedFreeSpace() { RecordingLibrary::setFreeSpaceProbe(nullptr); }
    QStringList probed;
};

} // namespace

TEST(RecordingLibrary, FoldersLieInTheVideosFolder)
{
    const QString movies = QDir::homePath() + "/Videos"; // the test home's videos folder
    EXPECT_EQ(RecordingLibrary::defaultDirectory(), movies + "/Kestrine");
    EXPECT_EQ(Snapshot::defaultDirectory(), movies + "/Kestrine/Screenshots");
    EXPECT_FALSE(QFileInfo::exists(RecordingLibrary::defaultDirectory())); // not created by asking
}

// The process runs in Tokyo time, which none of the cases asks for, so a name built from the
// current zone would show. 02:05:03 UTC on 2 December is 21:05:03 on the 1st in New York, five
// hours behind, so the date has to be converted along with the time. In Kolkata 08:37:09 UTC gains
// 5:30 and becomes 14:07:09.
TEST(RecordingLibrary, FileNamesUseTheGivenZoneWithWesternDigitsWhateverTheLocale)
{
    const struct {
        QDateTime date;
        const char* zone;
        const char* expected;
    } cases[] = {
        {utc(2026, 3, 5, 14, 7, 9), "UTC", "Kestrine 2026-03-05 at 14.07.09.mov"},
        {utc(2026, 12, 2, 2, 5, 3), "America/New_York", "Kestrine 2026-12-01 at 21.05.03.mov"},
        {utc(2026, 3, 5, 8, 37, 9), "Asia/Kolkata", "Kestrine 2026-03-05 at 14.07.09.mov"},
        {utc(2026, 1, 1, 0, 0, 0), "UTC", "Kestrine 2026-01-01 at 00.00.00.mov"},
    };
    for (const char* locale : {"C", "de_DE.UTF-8", "ar_EG.UTF-8", "hi_IN.UTF-8"}) {
        test::ForeignLocale foreign(locale, "Asia/Tokyo");
        for (const auto& c : cases)
            EXPECT_EQ(RecordingLibrary::fileName(c.date, QTimeZone(c.zone)).toStdString(), c.expected)
                << locale << " " << c.zone;
    }
}

TEST(RecordingLibrary, NewRecordingNamesAvoidEveryTakenName)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("a/b/Kestrine"); // made with its parents
    test::ForeignLocale foreign("de_DE.UTF-8", "Asia/Kolkata");
    const QDateTime start = utc(2026, 3, 5, 8, 37, 9); // 14:07:09 in Kolkata, the current zone

    const QString first = RecordingLibrary::newRecordingURL(folder, start);
    EXPECT_EQ(first, folder + "/Kestrine 2026-03-05 at 14.07.09.mov");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Asking for a name does not reserve it: until something exists there, the same start time
    // gives the same answer.
    EXPECT_EQ(RecordingLibrary::newRecordingURL(folder, start), first); // nothing there yet

    touch(first);
    const QString second = RecordingLibrary::newRecordingURL(folder, start);
    EXPECT_EQ(second, folder + "/Kestrine 2026-03-05 at 14.07.09 (2).mov");
    // A folder and a dangling link take names too.
    ASSERT_TRUE(QDir().mkdir(second));
    // QFileInfo::exists() follows links and says no for a dangling one, so a check built on it
    // alone would hand out (3).
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(folder + "/Kestrine 2026-03-05 at 14.07.09 (3).mov").constData()), 0);
    EXPECT_EQ(RecordingLibrary::newRecordingURL(folder, start), folder + "/Kestrine 2026-03-05 at 14.07.09 (4).mov");
}

TEST(RecordingLibrary, NewNamesThrowWhenTheFolderCannotBeMade)
{
    QTemporaryDir dir;
    touch(dir.filePath("file"));
    // A regular file stands where a parent folder is needed here, and where the folder itself is
    // needed in the next call.
    EXPECT_THROW(RecordingLibrary::newRecordingURL(dir.filePath("file/Kestrine"), utc(2026, 3, 5, 14, 7, 9)),
                 FileOps::FileError);
    EXPECT_THROW(Snapshot::newURL(dir.filePath("file"), utc(2026, 3, 5, 14, 7, 9), QTimeZone::utc()), FileOps::FileError);
}

TEST(Snapshot, NewNamesCountWithABareNumber)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Screenshots");
    test::ForeignLocale foreign("de_DE.UTF-8", "Asia/Kolkata");
    const QDateTime taken = utc(2026, 12, 2, 2, 5, 3);
    const QTimeZone newYork("America/New_York");

    QStringList made;
    for (int i = 0; i < 3; ++i) {
        // The zone passed in wins over the current one, Kolkata, where the same instant would be
        // 07.35.03 on 2 December. The file made after each call is what moves the counter on.
        made.append(Snapshot::newURL(folder, taken, newYork));
        touch(made.last());
    }
    EXPECT_EQ(names(made), names({"Screenshot 2026-12-01 at 21.05.03.png", "Screenshot 2026-12-01 at 21.05.03 2.png",
                                   "Screenshot 2026-12-01 at 21.05.03 3.png"}));
}

// The limit is inclusive: 2,000,000,000 bytes pass and one byte less throws. A probe with no
// answer passes, while an answer of 0 is a real figure and throws.
TEST(RecordingLibrary, ExactlyTheRequiredSpaceIsEnoughAndUnknownSpacePasses)
{
    QTemporaryDir dir;
    const qint64 required = RecordingLibrary::minimumFreeBytes;
    EXPECT_EQ(required, 2'000'000'000);

    const struct {
        std::optional<qint64> free;
        bool passes;
    } cases[] = {
        {2'000'000'000, true},
        {1'999'999'999, false},
        {std::nullopt, true},
        {0, false},
        {5'000'000'000, true},
    };
    for (const auto& c : cases) {
        FixedFreeSpace space(c.free);
        if (c.passes) {
            EXPECT_NO_THROW(RecordingLibrary::checkDiskSpace(dir.path(), required));
            continue;
        }
        try {
            RecordingLibrary::checkDiskSpace(dir.path(), required);
            ADD_FAILURE() << "passed with " << *c.free << " bytes free";
        } catch (const RecorderError& e) {
            EXPECT_EQ(e, RecorderError::notEnoughDiskSpace(*c.free, required));
        }
    }

    // One byte short still rounds to 2 GB in the message, so both figures read the same although
    // the check failed.
    FixedFreeSpace low(1'999'999'999);
    try {
        RecordingLibrary::checkDiskSpace(dir.path(), required);
        ADD_FAILURE();
    } catch (const RecorderError& e) {
        EXPECT_EQ(e.message().toStdString(), "Not enough disk space: 2 GB free, need at least 2 GB.");
    }
}

TEST(RecordingLibrary, FreeSpaceOfAFolderNotYetMadeIsItsParentVolumes)
{
    QTemporaryDir dir;
    {
        FixedFreeSpace space(42);
        EXPECT_EQ(RecordingLibrary::availableBytes(dir.filePath("Kestrine")), 42);
        EXPECT_EQ(RecordingLibrary::availableBytes(dir.path()), 42);
        // The missing folder was replaced by its parent before the probe ran, so both calls asked
        // about the same path.
        EXPECT_EQ(space.probed, QStringList({dir.path(), dir.path()}));
    }
    // The real volume answers for the folder and, one level up, for a folder not yet made.
    const std::optional<qint64> real = RecordingLibrary::availableBytes(dir.filePath("Kestrine"));
    ASSERT_TRUE(real);
    EXPECT_GT(*real, 0);
    // The search stops after one level: the parent /nonexistent-top/nor-this is missing too, so
    // there is no answer, though the root above it exists.
    EXPECT_EQ(RecordingLibrary::availableBytes("/nonexistent-top/nor-this/Kestrine"), std::nullopt);
}

// Offsets from `base` fix the order: +300, +120, +60, 0, then two at -60, where equal dates fall
// back to the name. Files of other types are dated +900, so one wrongly accepted would take the
// top of the list.
TEST(RecordingLibrary, RecentListsMoviesNewestFirst)
{
    QTemporaryDir dir;
    const QDateTime base = utc(2026, 3, 5, 12, 0, 0);
    touch(dir.filePath("old.mov"), base);
    touch(dir.filePath("new.MOV"), base.addSecs(300));
    touch(dir.filePath("middle.mov"), base.addSecs(60));
    touch(dir.filePath("tie-a.mov"), base.addSecs(-60));
    touch(dir.filePath("tie-b.mov"), base.addSecs(-60));
    touch(dir.filePath(".recovering-1.mov"), base.addSecs(120)); // hidden movies count
    touch(dir.filePath("export.mp4"), base.addSecs(900));
    touch(dir.filePath("export.m4v"), base.addSecs(900));
    touch(dir.filePath("Screenshot.png"), base.addSecs(900));
    touch(dir.filePath("notes.txt"), base.addSecs(900));
    // Named like movies but no files: a folder, a pipe, a link whose target is gone, a link to a
    // movie.
    const QByteArray folder = QFile::encodeName(dir.path());
    ASSERT_EQ(::mkdir((folder + "/clip.mov").constData(), 0755), 0);
    // Opening a pipe for reading waits for a writer, so this entry has to be ruled out by its type
    // before anything tries to read it as a movie.
    ASSERT_EQ(::mkfifo((folder + "/pipe.mov").constData(), 0644), 0);
    ASSERT_EQ(::symlink("/nonexistent/take.mov", (folder + "/a-broken.mov").constData()), 0);
    // Its target is a movie that opens, and listing the link too would offer the same take twice.
    ASSERT_EQ(::symlink("new.MOV", (folder + "/a-link.mov").constData()), 0);

    EXPECT_EQ(names(RecordingLibrary::recent(dir.path(), 100)),
              names({"new.MOV", ".recovering-1.mov", "middle.mov", "old.mov", "tie-a.mov", "tie-b.mov"}));
    EXPECT_EQ(names(RecordingLibrary::recent(dir.path(), 2)), names({"new.MOV", ".recovering-1.mov"}));
    EXPECT_TRUE(RecordingLibrary::recent(dir.path(), 0).isEmpty());
    EXPECT_TRUE(RecordingLibrary::recent(dir.filePath("missing"), 5).isEmpty());
    EXPECT_EQ(RecordingLibrary::recent(dir.path(), 1).join("|").toStdString(), dir.filePath("new.MOV").toStdString());
}

// Only a movie that opens is offered as a recent take: an empty file, a file that is no movie
// and a take whose writer died before its first fragment are passed over, newer as they are, and
// the list still fills up with older movies.
TEST(RecordingLibrary, RecentOffersOnlyMoviesThatOpen)
{
    QTemporaryDir dir;
    const QDateTime base = utc(2026, 3, 5, 12, 0, 0);
    touch(dir.filePath("old.mov"), base);
    touch(dir.filePath("older.mov"), base.addSecs(-60));
    const auto stamped = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.flush();
        ASSERT_TRUE(f.setFileTime(base.addSecs(600), QFileDevice::FileModificationTime));
    };
    stamped("empty.mov", {});
    stamped("garbage.mov", QByteArray(4096, 'g'));
    stamped("cut-before-any-fragment.mov", movieBytes().left(40)); // its header alone, cut short

    EXPECT_EQ(names(RecordingLibrary::recent(dir.path(), 5)), names({"old.mov", "older.mov"}));
    // The limit counts movies that open, not files looked at. Cutting the list to one before
    // opening would leave one of the three bad files and an empty result.
    EXPECT_EQ(names(RecordingLibrary::recent(dir.path(), 1)), names({"old.mov"}));
}

TEST(RecordingLibrary, RecentFindsAMovieWhoseNameIsNotUtf8)
{
    test::ScratchDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    touch(dir.filePath("plain.mov"), utc(2026, 3, 5, 12, 0, 0));
    // The byte 0xff never occurs in UTF-8, so the file is made from raw bytes and reached through
    // FileNames, whose decoded text has to turn back into the same bytes.
    test::makeFile(folder + "/take-\xff.mov", movieBytes());
    const QString odd = dir.path() + "/" + platform::FileNames::decode("take-\xff.mov");
    {
        QFile file;
        // ReadWrite opens without truncating, which WriteOnly alone would do, so the movie
        // survives the change of its date. One hour after plain.mov puts it first.
        ASSERT_TRUE(platform::FileNames::open(file, odd, QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(utc(2026, 3, 5, 13, 0, 0), QFileDevice::FileModificationTime));
    }

    const QStringList recent = RecordingLibrary::recent(dir.path(), 10);
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(platform::FileNames::encode(recent[0]), folder + "/take-\xff.mov") << "newest first, and its path reaches it";
    EXPECT_EQ(recent[1], dir.filePath("plain.mov"));
}

TEST(Snapshot, WritesAnRgbaPngTaggedSrgbAndLeavesNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Screenshot 2026-03-05 at 14.07.09.png");

    // BGRA, premultiplied: opaque orange on the left half, half-transparent blue on the right.
    auto bgra = PixelBuffer::create(PixelFormat::BGRA, 8, 4);
    for (int y = 0; y < 4; ++y) {
        // Rows are stepped by bytesPerRow(), which may exceed the 32 bytes that eight pixels take.
        std::uint8_t* row = bgra->mutableData() + y * bgra->bytesPerRow();
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = row + 4 * x;
            if (x < 4) {
                p[0] = 0; p[1] = 128; p[2] = 255; p[3] = 255;
            } else {
                // Premultiplied colour cannot exceed alpha, so blue is 100 under alpha 128. PNG
                // stores straight alpha, so the writer has to divide: 100 × 255 / 128 is about
                // 199.
                p[0] = 100; p[1] = 0; p[2] = 0; p[3] = 128;
            }
        }
    }
    Snapshot::writePNG(*bgra, path);

    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(8, 4));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(255, 128, 0, 255));
    const QColor right = image.pixelColor(6, 2);
    EXPECT_EQ(right.alpha(), 128);
    EXPECT_NEAR(right.blue(), 199, 1); // 100 premultiplied by 128/255
    EXPECT_EQ(right.red(), 0);
    EXPECT_EQ(FileOps::list(dir.path(), true), QStringList({QFileInfo(path).fileName()}));

    // NV12 from a camera: mid grey comes out mid grey, opaque.
    auto nv12 = PixelBuffer::create(PixelFormat::NV12, 6, 5);
    // NV12 halves chroma both ways, so with a height of 5 the last row has a chroma row to itself,
    // which the point (5, 4) below samples. The tolerance of 2 leaves room for rounding in the
    // colour conversion.
    nv12->fill(128, 128, 128, 255);
    const QString grey = dir.filePath("grey.png");
    Snapshot::writePNG(*nv12, grey);
    const QImage g(grey);
    ASSERT_FALSE(g.isNull());
    for (const QPoint p : {QPoint(0, 0), QPoint(5, 4), QPoint(3, 2)}) {
        const QColor c = g.pixelColor(p);
        EXPECT_NEAR(c.red(), 128, 2);
        EXPECT_NEAR(c.green(), 128, 2);
        EXPECT_NEAR(c.blue(), 128, 2);
        EXPECT_EQ(c.alpha(), 255);
    }
}

// Unlike newURL(), writePNG() does not make the parent folder. The empty listing shows that
// neither that folder nor a temporary was left behind.
TEST(Snapshot, AFailedWriteLeavesNoFile)
{
    QTemporaryDir dir;
    auto frame = PixelBuffer::create(PixelFormat::BGRA, 4, 4);
    frame->fill(10, 20, 30, 255);
    const QString path = dir.filePath("missing/Screenshot.png");
    EXPECT_THROW(Snapshot::writePNG(*frame, path), FileOps::FileError);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(FileOps::list(dir.path(), true), QStringList());
}
