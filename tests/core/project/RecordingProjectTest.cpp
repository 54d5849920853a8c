/*
 * Tests where a movie's project files lie and how its timeline is saved, loaded and put in the
 * Trash. The paths follow from the movie's own path, so save(), loadTimeline(), exists() and
 * trash() meet at the same folder when given the same movie. Most tests write real files in a
 * temporary folder and compare what is on disk afterwards. The Trash is process-wide and is
 * replaced through InstalledTrash, which has to be created before trash() is called.
 */
#include "core/project/RecordingProject.h"

#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Json.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include <sys/stat.h>

namespace RecordingProject = kestrine::RecordingProject;
namespace FileOps = kestrine::platform::FileOps;
namespace json = kestrine::platform::json;
using kestrine::RecordingTimeline;

namespace {

// Makes missing parent folders first, so a test can place a file inside a project that was never
// saved.
void write(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void touch(const QString& path)
{
    write(path, {});
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills many fields, so that a round trip has something to lose. The per-sample lists are equally
// long: three samples at 0, 1/30 and 2/30 s, the middle one with both cursor values at -1. Each
// call makes a new zoom id, so a test has to keep the object it saved for comparing and not call
// this again.
RecordingTimeline sampleTimeline(double duration)
{
    RecordingTimeline t({1920, 1080}, {2560, 1600}, {1280, 720}, 2.0);
    t.duration = duration;
    t.scenes = {{0, true}};
    t.clicks = {{1.5, 0.25, 0.75}};
    t.manualZooms = {{2, std::nullopt, QRectF(0.1, 0.1, 0.5, 0.5)}};
    for (int i = 0; i < 3; ++i) {
        t.sampleTimes.push_back(i / 30.0);
        t.cursorX.push_back(i == 1 ? -1 : 0.1 * i);
        t.cursorY.push_back(i == 1 ? -1 : 0.2 * i);
        t.bubbleX.push_back(0.7);
        t.bubbleY.push_back(0.7);
        t.bubbleW.push_back(0.2);
        t.bubbleH.push_back(0.2);
    }
    t.zooms = std::vector<kestrine::ZoomSegment>{{QUuid::createUuid(), 1, 3, 2, QPointF(0.5, 0.25)}};
    t.cursorDrawn = true;
    t.cursorStyle = kestrine::CursorStyle();
    t.cursorShapes = std::vector<kestrine::CursorShape>{{0, QSizeF(17, 23), QPointF(4, 3)}};
    t.cursorShapeIDs = std::vector<int>{0, 0, 0};
    t.pixelsPerPoint = 2;
    return t;
}

// A Trash that records what it is given and refuses when told to.
struct FakeTrash : FileOps::Trash {
    QStringList received;
    bool refuse = false;
    void moveToTrash(const QString& path) override
    {
        // Recorded before the refusal, so a refused request counts as received too.
        received << path;
        if (refuse)
            throw FileOps::FileError("move to the Trash", path, EACCES);
        QDir(path).removeRecursively();
    }
};

class InstalledTrash {
public:
    // The test keeps its own pointer to the fake, so it can flip `refuse` or read `received` while
    // the fake is installed. The destructor uninstalls it, so the next test does not inherit it.
    InstalledTrash() : trash(std::make_shared<FakeTrash>()) { FileOps::setTrash(trash); }
    ~InstalledTrash() { FileOps::setTrash(nullptr); }
    std::shared_ptr<FakeTrash> trash;
};

} // namespace

// Only the last ending is dropped, so clip.final.mp4 gives clip.final, while .hidden, whose one
// dot comes first, stays whole. Dropping .mov from "..mov" would leave ".", the projects folder
// itself. Such names are kept whole, or trash() would be handed far more than one project.
TEST(RecordingProject, NamesFollowTheMovie)
{
    const struct {
        QString movie;
        QString folder;
    } cases[] = {
        {"/x/y/Take 1.mov", "/x/y/.kestrine/Take 1"},
        {"/x/y/clip.final.mp4", "/x/y/.kestrine/clip.final"},
        {"/x/y/noextension", "/x/y/.kestrine/noextension"},
        {"/x/y/.hidden", "/x/y/.kestrine/.hidden"},
        {"/x//y/./z.mov", "/x/y/.kestrine/z"},
        {"/top.mov", "/.kestrine/top"},
        // A base of ".." would name the recordings folder itself.
        {"/x/y/...mov", "/x/y/.kestrine/...mov"},
        {"/x/y/..mov", "/x/y/.kestrine/..mov"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordingProject::folder(c.movie), c.folder) << c.movie.toStdString();

    const QString movie = "/Movies/Kestrine/Demo.mov";
    EXPECT_EQ(RecordingProject::projectsFolder("/Movies/Kestrine"), "/Movies/Kestrine/.kestrine");
    EXPECT_EQ(RecordingProject::projectsFolder("/Movies/Kestrine/"), "/Movies/Kestrine/.kestrine");
    EXPECT_EQ(RecordingProject::sourceURL(movie), "/Movies/Kestrine/.kestrine/Demo/source.mov");
    EXPECT_EQ(RecordingProject::timelineURL(movie), "/Movies/Kestrine/.kestrine/Demo/timeline.json");
    EXPECT_EQ(RecordingProject::backdropURL(movie), "/Movies/Kestrine/.kestrine/Demo/backdrop.png");
    EXPECT_EQ(RecordingProject::cursorFolder(movie), "/Movies/Kestrine/.kestrine/Demo/cursors");
    EXPECT_EQ(RecordingProject::cursorURL(movie, 12), "/Movies/Kestrine/.kestrine/Demo/cursors/12.png");
    EXPECT_EQ(RecordingProject::cursorURL(movie, 0), "/Movies/Kestrine/.kestrine/Demo/cursors/0.png");
}

// Each file is tried alone before both. Only presence counts, so a true answer does not promise a
// readable timeline: loadTimeline() throws on an empty one.
TEST(RecordingProject, ExistsNeedsSourceAndTimeline)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Take.mov");
    EXPECT_FALSE(RecordingProject::exists(movie));
    touch(RecordingProject::sourceURL(movie));
    EXPECT_FALSE(RecordingProject::exists(movie)); // source only
    QFile::remove(RecordingProject::sourceURL(movie));
    touch(RecordingProject::timelineURL(movie));
    EXPECT_FALSE(RecordingProject::exists(movie)); // timeline only
    touch(RecordingProject::sourceURL(movie));
    EXPECT_TRUE(RecordingProject::exists(movie)); // both, though empty
}

TEST(RecordingProject, SaveCreatesTheFoldersAndReadsBackEqual)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Recordings/Take 1.mov");
    // Only the recordings folder is made here, so save() has to make both levels below it,
    // .kestrine and Take 1.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Recordings")));
    const RecordingTimeline first = sampleTimeline(12);

    RecordingProject::save(first, movie);
    EXPECT_TRUE(QFileInfo(dir.filePath("Recordings/.kestrine")).isDir());
    EXPECT_EQ(RecordingProject::loadTimeline(movie), first);
    EXPECT_EQ(contents(RecordingProject::timelineURL(movie)), json::toBytes(first.toJson()));

    // Saving again replaces the file and leaves nothing else behind.
    const RecordingTimeline second = sampleTimeline(20);
    RecordingProject::save(second, movie);
    EXPECT_EQ(RecordingProject::loadTimeline(movie), second);
    EXPECT_EQ(FileOps::list(RecordingProject::folder(movie), true), QStringList{"timeline.json"});
}

// An independent reader accepts the saved file as JSON.
TEST(RecordingProject, SavedTimelineIsValidJsonForPython)
{
    const QString python = QStandardPaths::findExecutable("python3");
    ASSERT_FALSE(python.isEmpty()) << "python3 is needed to check the saved file";
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    RecordingProject::save(sampleTimeline(7.25), movie);

    QProcess tool;
    // json.tool parses the file and prints it anew with its own spacing, so the comparison below
    // is between parsed timelines, not bytes.
    tool.start(python, {"-m", "json.tool", RecordingProject::timelineURL(movie)});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QByteArray pretty = tool.readAllStandardOutput();
    // What python printed is the same document.
    EXPECT_EQ(json::fromBytes<RecordingTimeline>(pretty), RecordingProject::loadTimeline(movie));
}

TEST(RecordingProject, FailedSavesLeaveThePreviousFile)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Take.mov");
    RecordingProject::save(sampleTimeline(5), movie);
    const QByteArray before = contents(RecordingProject::timelineURL(movie));

    // JSON has no way to write infinity, so encoding fails. It has to fail before the old file is
    // touched, which the unchanged bytes and the lone timeline.json show.
    RecordingTimeline unsavable = sampleTimeline(std::numeric_limits<double>::infinity());
    EXPECT_THROW(RecordingProject::save(unsavable, movie), json::EncodingError);
    EXPECT_EQ(contents(RecordingProject::timelineURL(movie)), before);
    EXPECT_EQ(FileOps::list(RecordingProject::folder(movie), true), QStringList{"timeline.json"});

    // A file where the projects folder should be: the folder cannot be made, nothing is written.
    const QString other = dir.filePath("blocked/Take.mov");
    write(dir.filePath("blocked/.kestrine"), "in the way");
    try {
        RecordingProject::save(sampleTimeline(5), other);
        ADD_FAILURE() << "saved into a folder that cannot exist";
    } catch (const FileOps::FileError& e) {
        // The error names the project folder that was wanted, not the file blocking it one level
        // up.
        EXPECT_EQ(e.path(), RecordingProject::folder(other));
        EXPECT_NE(e.code(), 0);
    }
    EXPECT_EQ(contents(dir.filePath("blocked/.kestrine")), "in the way");
}

// A file that is not there gives a FileError, while one that is there but holds a wrong type or
// nothing gives a DecodingError. For the wrong type, the error's path names the field, `duration`,
// which holds text where a number belongs.
TEST(RecordingProject, LoadReportsMissingAndDamagedFiles)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Take.mov");
    EXPECT_THROW(RecordingProject::loadTimeline(movie), FileOps::FileError);

    write(RecordingProject::timelineURL(movie), "{\"version\": 2, \"duration\": \"long\"}");
    try {
        RecordingProject::loadTimeline(movie);
        ADD_FAILURE() << "read a damaged timeline";
    } catch (const json::DecodingError& e) {
        EXPECT_EQ(e.path(), "duration");
    }
    write(RecordingProject::timelineURL(movie), "");
    EXPECT_THROW(RecordingProject::loadTimeline(movie), json::DecodingError);
}

TEST(RecordingProject, TrashMovesOnlyAnExistingFolderAndNeverFails)
{
    InstalledTrash installed;
    QTemporaryDir dir;
    const QString movie = dir.filePath("Take.mov");
    touch(movie);

    RecordingProject::trash(movie); // no project folder: nothing happens
    EXPECT_TRUE(installed.trash->received.isEmpty());

    RecordingProject::save(sampleTimeline(5), movie);
    installed.trash->refuse = true;
    RecordingProject::trash(movie); // refused: returns normally, the folder stays
    EXPECT_TRUE(QFileInfo::exists(RecordingProject::timelineURL(movie)));

    installed.trash->refuse = false;
    RecordingProject::trash(movie);
    // The same folder twice: once for the refused call and once for the one that went through. The
    // very first call added nothing, since it found no folder.
    EXPECT_EQ(installed.trash->received,
              QStringList({RecordingProject::folder(movie), RecordingProject::folder(movie)}));
    EXPECT_FALSE(QFileInfo::exists(RecordingProject::folder(movie)));
    EXPECT_TRUE(QFileInfo::exists(movie)); // the movie is the caller's
}

TEST(RecordingProject, TrashFindsTheProjectOfAMovieWhoseNameIsNotUtf8)
{
    InstalledTrash installed;
    kestrine::test::ScratchDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // A lone 0xe9 before a dot is not valid UTF-8. The project folder is made with the same raw
    // byte, so trash() finds it only if the path derived from the movie turns back into that byte;
    // a lossy decoding would miss the folder and leave `received` empty.
    const QString movie = kestrine::platform::FileNames::decode(folder + "/caf\xe9.mov");
    kestrine::test::makeFile(folder + "/caf\xe9.mov", "movie");
    ASSERT_EQ(::mkdir(folder + "/.kestrine", 0755), 0);
    ASSERT_EQ(::mkdir(folder + "/.kestrine/caf\xe9", 0755), 0);

    RecordingProject::trash(movie);
    EXPECT_EQ(installed.trash->received, QStringList({RecordingProject::folder(movie)}));
}
