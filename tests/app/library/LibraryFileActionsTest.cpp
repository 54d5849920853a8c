// Moving library files to the Trash (the freedesktop Trash of the test home, or a stand-in),
// with their project folders and log lines, the failures, and copying files to the clipboard,
// read back by another X client.
#include "app/library/LibraryModel.h"

#include "LibraryFixtures.h"
#include "core/project/RecordingProject.h"
#include "platform/foundation/FileNames.h"
#include "platform/log/AppLog.h"
#include "support/MediaFixtures.h"
#include "support/PrivatePulse.h"
#include "support/RecordingTrash.h"
#include "support/TestFiles.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrine {
namespace {

using namespace test;

// GenericDataLocation follows XDG_DATA_HOME, or ~/.local/share when that is unset, and the
// freedesktop home Trash lies directly inside it. It holds "files" for the items and "info" for
// their records.
QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
}

// What the diagnostic log gains from here on.
class LogFromHere {
public:
    // The log's size at this moment is the mark, so lines from earlier tests stay out. Construct
    // it before the action under test, or that action's lines fall before the mark.
    LogFromHere() : start_(logBytes().size()) {}
    // Reads the log anew at each call, so one object can be asked again as the log grows.
    QByteArray bytes() const { return logBytes().mid(start_); }
    // The messages (without their time) of the new lines that hold the library's prefix.
    QStringList libraryLines() const
    {
        QStringList lines;
        // section() from field 1 drops what stands before the first space: "<time> library: x"
        // becomes "library: x". A message with a line break in it is cut in two here, so such
        // messages have to be looked for in bytes().
        for (const QByteArray& line : bytes().split('\n'))
            if (line.contains(" library: "))
                lines << QString::fromUtf8(line).section(QLatin1Char(' '), 1);
        return lines;
    }

private:
    static QByteArray logBytes()
    {
        // Flushed first, so that lines logged just before are in the file when it is read. A log
        // that cannot be opened counts as empty, which puts the mark at 0.
        AppLog::flush();
        QFile log(AppLog::url());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    // A byte offset into the log file, not a count of lines.
    qsizetype start_;
};

// Where the item that was at `original` lies in the Trash, by its .trashinfo; empty when it is
// not there. Qt 6.4 writes the path as it stands, not URL-encoded, so a line break in a name
// stays a line break there: the path is what lies between "Path=" and the date's line.
QString trashedCopyOf(const QString& original)
{
    const QDir info(trashFolder() + "/info");
    for (const QString& name : info.entryList({ "*.trashinfo" }, QDir::Files)) {
        const QByteArray bytes = test::fileBytes(info.filePath(name));
        // The line break is part of what is searched for, so "Path=" matches only at the start of
        // a line, after the "[Trash Info]" header.
        const qsizetype from = bytes.indexOf("\nPath=");
        const qsizetype to = bytes.indexOf("\nDeletionDate=", from + 1);
        // A record without both keys is passed over.
        if (from < 0 || to < 0)
            continue;
        // The 6 is the length of "\nPath=". With "[Trash Info]" (12 bytes) before it and the path
        // "/a", from is 12 and to is 20, so 2 bytes are taken from offset 18. The record
        // "a.mov.trashinfo" belongs to the item "files/a.mov", hence the chopped suffix.
        if (QFile::decodeName(QByteArray::fromPercentEncoding(bytes.mid(from + 6, to - from - 6))) == original)
            return trashFolder() + "/files/" + name.chopped(QStringLiteral(".trashinfo").size());
    }
    return {};
}

// A project folder beside the movie, with a file in it.
void makeProject(const QString& movie)
{
    // The folder's name comes from the movie's name without its extension, so "x.mov" and "x.mp4"
    // share one project folder. The tests below build on that.
    writeFile(RecordingProject::folder(movie) + "/timeline.json", "{}");
}

// Runs against the freedesktop Trash of the test home with a started model, so it covers the whole
// path: the move, the record in the Trash, the list, the open page and the log.
TEST(LibraryTrash, AMovieAndItsProjectGoToTheTrashAndTheOpenPageFollows)
{
    LibraryFolders folders;
    LibraryModel model(folders.recordings(), folders.screenshots());
    // Installed before the model starts, so that the first scan is already counted and
    // startAndSettle() can wait for it.
    ScanCounter scans(model);
    const QString movie = folders.movie("Kestrine 2026-03-05 at 14.07.09.mov");
    test::writeMovie(movie);
    makeProject(movie);
    writeFile(folders.movie("other.mov"), "o");
    test::startAndSettle(model, scans);
    ASSERT_EQ(model.items().size(), 2u);
    // Both items are taken from the model's own list, so their dates and sizes are the scanned
    // ones and the comparison with playing() holds.
    const MediaItem trashed = test::itemAt(model.items(), movie);
    const MediaItem other = test::itemAt(model.items(), folders.movie("other.mov"));

    // Another item is open: it stays open.
    const LogFromHere log;
    model.setPlaying(other);
    QSignalSpy failed(&model, &LibraryModel::trashFailed);
    model.moveToTrash(trashed);
    // The list may follow only after the event loop has turned, so it is waited for. With one item
    // left, namesOf() gives its bare name without a separator.
    ASSERT_TRUE(waitFor([&] { return namesOf(model.items()) == "other.mov"; }));
    EXPECT_EQ(model.playing(), other);
    EXPECT_EQ(failed.count(), 0);

    // Movie and project have a Trash record each, found by the place each came from. The project
    // is one item there, with its file still inside.
    EXPECT_TRUE(QFileInfo(trashedCopyOf(movie)).isFile());
    EXPECT_TRUE(QFileInfo(trashedCopyOf(RecordingProject::folder(movie)) + "/timeline.json").isFile());
    EXPECT_FALSE(QFileInfo::exists(movie));
    EXPECT_FALSE(QFileInfo::exists(RecordingProject::folder(movie)));

    // The item open in the player page: the page closes.
    QSignalSpy playing(&model, &LibraryModel::playingChanged);
    // The spy was made after setPlaying(), so it counts the closing alone. The page must be closed
    // when moveToTrash() returns, as nothing turns the event loop between the call and the check;
    // the list is waited for after that.
    model.moveToTrash(other);
    EXPECT_FALSE(model.playing());
    EXPECT_EQ(playing.count(), 1);
    ASSERT_TRUE(waitFor([&] { return model.items().empty(); }));
    EXPECT_TRUE(QFileInfo(trashedCopyOf(other.url)).isFile());

    // One line for each movie, in the order of the moves; the project folder that went along adds
    // none.
    EXPECT_EQ(log.libraryLines(),
              QStringList({ "library: moved to Trash Kestrine 2026-03-05 at 14.07.09.mov", "library: moved to Trash other.mov" }));
}

// The model is not started and the item is built by hand for a file that does not exist, so a scan
// counted here could come only from the failed move.
TEST(LibraryTrash, AFileDeletedOutsideFailsAloudAndChangesNothing)
{
    LibraryFolders folders;
    LibraryModel model(folders.recordings(), folders.screenshots());
    ScanCounter scans(model);
    const MediaItem gone(folders.movie("gone.mov"), QDateTime::currentDateTime(), 10);
    model.setPlaying(gone);
    QSignalSpy failed(&model, &LibraryModel::trashFailed);
    QSignalSpy playing(&model, &LibraryModel::playingChanged);
    const LogFromHere log;

    model.moveToTrash(gone);
    // The failure is announced before moveToTrash() returns, so no waiting is needed. The signal
    // carries the item first and the reason second.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].value<MediaItem>(), gone);
    // The system's text for ENOENT.
    EXPECT_EQ(failed[0][1].toString(), "No such file or directory");
    EXPECT_EQ(log.libraryLines(),
              QStringList({ QStringLiteral("library: trash failed Cannot move to the Trash “gone.mov”: No such file or directory") }));
    // Gives a reload that was wrongly asked for the time to start before the scans are counted.
    QTest::qWait(300);
    EXPECT_EQ(scans.started(), 0) << "no reload";
    EXPECT_EQ(model.playing(), gone);
    EXPECT_EQ(playing.count(), 0);
}

// A failed move must stop before the project folder is touched; otherwise the movie would stay
// behind without its project.
TEST(LibraryTrash, ATrashThatRefusesLeavesTheFileAndItsProjectWhereTheyAre)
{
    // Stands in for the Trash while this object lives, and once told to fail it refuses what it is
    // given.
    test::InstalledRecordingTrash trash;
    trash->setFailing(true);
    LibraryFolders folders;
    LibraryModel model(folders.recordings(), folders.screenshots());
    const QString movie = folders.movie("kept.mov");
    writeFile(movie, "movie bytes");
    makeProject(movie);
    QSignalSpy failed(&model, &LibraryModel::trashFailed);
    const LogFromHere log;

    // The model has not been started: moveToTrash() works on the item it is given, whether or not
    // the item is listed.
    model.moveToTrash(MediaItem(movie, QDateTime::currentDateTime(), 11));
    ASSERT_EQ(failed.count(), 1);
    // The system's text for EIO, which sets this refusal apart from a missing file.
    EXPECT_EQ(failed[0][1].toString(), "Input/output error");
    EXPECT_EQ(test::fileBytes(movie), "movie bytes") << "never deleted instead";
    EXPECT_TRUE(QFileInfo::exists(RecordingProject::folder(movie) + "/timeline.json"));
    EXPECT_TRUE(trash->trashed().isEmpty());
    // The count is asserted first, so a second line cannot hide behind the check of the first
    // one's beginning.
    ASSERT_EQ(log.libraryLines().size(), 1);
    EXPECT_TRUE(log.libraryLines().value(0).startsWith("library: trash failed Cannot move to the Trash “kept.mov”: "));
}

// Movies that differ only in their extension share a project folder, so the folder may go only
// when no other movie of that name is left beside it.
TEST(LibraryTrash, TheProjectGoesOnlyWithTheLastMovieOfItsName)
{
    // "x.M4V" shows that the extension's case does not matter. In the last row nothing keeps the
    // project: "x.png" and "x.txt" are not movies, "x.mov.mp4" has the name "x.mov", and "xx.mov"
    // has the name "xx".
    const struct {
        QStringList beside; // other files beside "x.mov"
        bool projectGoes;
    } cases[] = {
        { {}, true },
        { { "x.mp4" }, false },
        { { "x.M4V" }, false },
        { { "x.png", "x.txt", "x.mov.mp4", "xx.mov" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beside.join(", ").toStdString());
        test::InstalledRecordingTrash trash;
        LibraryFolders folders;
        LibraryModel model(folders.recordings(), folders.screenshots());
        const QString movie = folders.movie("x.mov");
        writeFile(movie, "m");
        for (const QString& name : c.beside)
            writeFile(folders.movie(name), "b");
        makeProject(movie);

        model.moveToTrash(MediaItem(movie, QDateTime::currentDateTime(), 1));
        // The comparison covers the order too: the movie goes first, and its project only after
        // it.
        QStringList expected { movie };
        if (c.projectGoes)
            expected << RecordingProject::folder(movie);
        EXPECT_EQ(trash->trashed(), expected);
        EXPECT_EQ(QFileInfo::exists(RecordingProject::folder(movie)), !c.projectGoes);
    }

    // Trashing the movie that shares the folder first, then the last one, takes the project
    // with the last.
    test::InstalledRecordingTrash trash;
    LibraryFolders folders;
    LibraryModel model(folders.recordings(), folders.screenshots());
    writeFile(folders.movie("x.mov"), "m");
    writeFile(folders.movie("x.mp4"), "e");
    makeProject(folders.movie("x.mov"));
    // While "x.mov" is still there the project stays, so this move adds one entry. The next move
    // finds no other movie of the name and adds two, which makes three in all with the project
    // last.
    model.moveToTrash(MediaItem(folders.movie("x.mp4"), QDateTime::currentDateTime(), 1));
    model.moveToTrash(MediaItem(folders.movie("x.mov"), QDateTime::currentDateTime(), 1));
    EXPECT_EQ(trash->trashed(), QStringList({ folders.movie("x.mp4"), folders.movie("x.mov"), RecordingProject::folder(folders.movie("x.mov")) }));
}

// An export's captions ("<name>.srt" beside it) go to the Trash with it, each recorded with
// the place it came from so both can be put back there; they stay while another movie of the
// same name is left, and a refused move of the movie leaves them too.
TEST(LibraryTrash, AnExportsCaptionsGoWithIt)
{
    // Captions belong to a movie by its name without the extension: "clip (trimmed).mp4" goes with
    // "clip (trimmed).srt". Neither "clip.srt" nor "clip (trimmed).mp4.srt" fits that, so both
    // stay where they are.
    const struct {
        const char* name;
        QStringList beside; // other files beside the export and its captions
        bool captionsGo;
    } cases[] = {
        { "alone", {}, true },
        { "another movie of its name", { "clip (trimmed).mov" }, false },
        { "other captions", { "clip.srt", "clip (trimmed).mp4.srt" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::InstalledRecordingTrash trash;
        LibraryFolders folders;
        LibraryModel model(folders.recordings(), folders.screenshots());
        const QString movie = folders.movie("clip (trimmed).mp4");
        const QString captions = folders.movie("clip (trimmed).srt");
        writeFile(movie, "m");
        writeFile(captions, "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
        for (const QString& name : c.beside)
            writeFile(folders.movie(name), "b");

        model.moveToTrash(MediaItem(movie, QDateTime::currentDateTime(), 1));
        QStringList expected { movie };
        if (c.captionsGo)
            expected << captions;
        EXPECT_EQ(trash->trashed(), expected);
        EXPECT_EQ(QFileInfo::exists(captions), !c.captionsGo);
        // Index 1 is the second item trashed: the movie is 0 and its captions follow.
        if (c.captionsGo)
            EXPECT_EQ(test::fileBytes(trash->trashedCopy(1)), "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
        // Whatever the row decided for the captions, the neighbouring files must still be there.
        for (const QString& name : c.beside)
            EXPECT_TRUE(QFileInfo::exists(folders.movie(name))) << name.toStdString();
    }

    // A Trash that refuses the movie: the captions stay with it.
    {
        test::InstalledRecordingTrash trash;
        trash->setFailing(true);
        LibraryFolders folders;
        LibraryModel model(folders.recordings(), folders.screenshots());
        writeFile(folders.movie("kept.mp4"), "m");
        writeFile(folders.movie("kept.srt"), "s");
        model.moveToTrash(MediaItem(folders.movie("kept.mp4"), QDateTime::currentDateTime(), 1));
        EXPECT_TRUE(QFileInfo::exists(folders.movie("kept.mp4")));
        EXPECT_TRUE(QFileInfo::exists(folders.movie("kept.srt")));
    }

    // The freedesktop Trash of the test home: both lie there, each recorded with its own place.
    LibraryFolders folders;
    LibraryModel model(folders.recordings(), folders.screenshots());
    const QString movie = folders.movie("talk (trimmed).mp4");
    const QString captions = folders.movie("talk (trimmed).srt");
    writeFile(movie, "m");
    writeFile(captions, "s");
    // Nothing is waited for afterwards: both moves are done when the call returns.
    model.moveToTrash(MediaItem(movie, QDateTime::currentDateTime(), 1));
    EXPECT_FALSE(QFileInfo::exists(movie));
    EXPECT_FALSE(QFileInfo::exists(captions));
    // The two files have different contents, so a record that pointed at the wrong copy would show
    // here.
    EXPECT_EQ(test::fileBytes(trashedCopyOf(movie)), "m");
    EXPECT_EQ(test::fileBytes(trashedCopyOf(captions)), "s");
}

// Names a text conversion could damage: a line break, quotes with an ampersand, and a byte that is
// not UTF-8. The files are made and checked by their bytes, while the log and the Trash are
// checked by the readable form.
TEST(LibraryTrash, OddNamesAreTrashedByTheirRealPathAndLoggedAsTheyStand)
{
    LibraryFolders folders;
    LibraryModel model(folders.recordings(), folders.screenshots());
    ScanCounter scans(model);
    // Kept as bytes, because a file name on Linux is a byte string and need not be valid UTF-8.
    const QByteArray folder = platform::FileNames::encode(folders.recordings());
    const struct {
        QByteArray name;
        QString shown; // in the log and in the Trash
        QString project;
    } cases[] = {
        { "line\nbreak.mov", "line\nbreak.mov", "line\nbreak" },
        { "say \"hi\" & 'bye'.mov", "say \"hi\" & 'bye'.mov", "say \"hi\" & 'bye'" },
        { "caf\xff.mov", QStringLiteral("caf\uFFFD.mov"), QStringLiteral("caf\uFFFD") },
    };
    for (const auto& c : cases) {
        test::makeFile(folder + '/' + c.name, "movie");
        // Decoding the path, asking for its project folder and encoding the answer must give back
        // the odd bytes, or mkdir below would make a folder of another name.
        const QByteArray project = platform::FileNames::encode(RecordingProject::folder(platform::FileNames::decode(folder + '/' + c.name)));
        // mkdir() makes one level only, so the parent has to exist first. mkpath() also succeeds
        // when an earlier round has made it.
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder + "/.kestrine")));
        ASSERT_EQ(::mkdir(project.constData(), 0755), 0) << project.constData();
        test::makeFile(project + "/timeline.json", "{}");
    }
    test::startAndSettle(model, scans);
    ASSERT_EQ(model.items().size(), 3u);
    // A copy, because the model's own list changes as its items go to the Trash.
    const std::vector<MediaItem> items = model.items();
    const LogFromHere log;
    for (const MediaItem& item : items)
        model.moveToTrash(item);
    ASSERT_TRUE(waitFor([&] { return model.items().empty(); }));

    // Read as raw bytes: libraryLines() would cut the name with the line break in two.
    const QByteArray logged = log.bytes();
    for (const auto& c : cases) {
        const QString movie = platform::FileNames::decode(folder + '/' + c.name);
        EXPECT_FALSE(platform::FileNames::status(movie)) << c.name.constData();
        EXPECT_FALSE(platform::FileNames::status(RecordingProject::folder(movie))) << c.name.constData();
        // The name the user reads, where the Trash keeps it.
        EXPECT_TRUE(QFileInfo(trashedCopyOf(folders.recordings() + "/" + c.shown)).isFile()) << c.name.constData();
        EXPECT_TRUE(QFileInfo(trashedCopyOf(folders.recordings() + "/.kestrine/" + c.project) + "/timeline.json").isFile())
            << c.name.constData();
        // The line break at the end makes sure that the name is logged whole and nothing follows
        // it.
        EXPECT_TRUE(logged.contains("library: moved to Trash " + c.shown.toUtf8() + "\n")) << c.name.constData();
    }
}

// Checked inside this process: a picture is offered both as an image and as its file, anything
// else as its file alone.
TEST(LibraryCopy, APictureIsCopiedAsItselfAndAsItsFile)
{
    LibraryFolders folders;
    LibraryModel model(folders.recordings(), folders.screenshots());
    const QString shot = folders.screenshots() + "/Screenshot & \"quote\".png";
    writeFile(shot, test::pngBytes(300, 200));
    const QString movie = folders.movie("clip.mov");
    test::writeMovie(movie);
    const QString gone = folders.screenshots() + "/gone.png";
    // Put together as bytes, since 0xff cannot occur in UTF-8 and the file must really carry it in
    // its name.
    const QByteArray badBytes = platform::FileNames::encode(folders.screenshots()) + "/shot \xff.png";
    test::makeFile(badBytes, test::pngBytes(30, 20));

    const struct {
        QString path;
        QSize picture; // empty: none
    } cases[] = {
        { shot, QSize(300, 200) },
        { platform::FileNames::decode(badBytes), QSize(30, 20) },
        { movie, QSize() },
        { gone, QSize() }, // removed since it was listed: its URL alone
    };
    for (const auto& c : cases) {
        model.copy(MediaItem(c.path, QDateTime::currentDateTime(), 1));
        // Fetched again in each round, because every copy replaces what the clipboard held.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data) << c.path.toStdString();
        EXPECT_EQ(data->hasImage(), !c.picture.isEmpty()) << c.path.toStdString();
        if (data->hasImage()) {
            EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).size(), c.picture);
        }
        const QUrl url = platform::FileNames::url(c.path);
        EXPECT_EQ(data->urls(), QList<QUrl>({ url }));
        // File managers read this format as the verb on the first line and then the URLs. The
        // comparison is exact, so a line break at the end would fail it.
        EXPECT_EQ(data->data("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    }
}

// Runs `program` while the event loop turns, so this process can answer for its clipboard.
test::ToolRun runBeside(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    test::ToolRun run;
    // A program that has not started within ten seconds gives a default ToolRun.
    if (!p.waitForStarted(10000))
        return run;
    // The program asks this process for the clipboard's contents, and the answer is given from the
    // event loop. A blocking waitForFinished() here would leave each waiting for the other until
    // the time ran out.
    const bool ended = waitFor([&] { return p.state() == QProcess::NotRunning; }, 20000);
    if (!ended) {
        // Reaped after the kill, so that the process has ended before its output is read and it is
        // destroyed.
        p.kill();
        p.waitForFinished();
    }
    // exitCode() means something only after a normal end; a crash or a kill is reported as -1.
    run.exitCode = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// The target names the format to convert the clipboard to. The special target "TARGETS" asks the
// owner for the list of formats it offers.
test::ToolRun readClipboard(const char* target)
{
    return runBeside("xclip", { "-selection", "clipboard", "-t", target, "-o" });
}

// Another X client, xclip, reads what was copied. The test runs itself again on the X server
// (this program's own platform is offscreen) and checks there.
TEST(LibraryCopy, AnotherClientReadsThePictureAndTheFile)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        // The child run has this variable set. If it still came up on another platform it stops
        // here instead of starting a child of its own, and so on without end.
        ASSERT_TRUE(qEnvironmentVariableIsEmpty("KESTRINE_COPY_ON_X")) << "the X run did not get the xcb platform";
        // Each entry is empty when its requirement is met, so the loop stops at the first one
        // missing.
        for (const QString& missing : { qEnvironmentVariable("DISPLAY").isEmpty() ? QStringLiteral("an X display (DISPLAY)") : QString(),
                                        QStandardPaths::findExecutable("xclip").isEmpty() ? QStringLiteral("xclip") : QString() }) {
            if (missing.isEmpty())
                continue;
            // The test setup decides whether a missing requirement is a failure or a skip.
            if (test::missingComponentFails())
                FAIL() << missing.toStdString() << " is missing";
            GTEST_SKIP() << missing.toStdString() << " is missing";
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("KESTRINE_COPY_ON_X", "1");
        child.setProcessEnvironment(env);
        // One channel for both, so that a failed child's whole report appears in the message here.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter must name this very test, so renaming the test means changing it here too.
        child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=LibraryCopy.AnotherClientReadsThePictureAndTheFile" });
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        // The exit code alone is not enough, as a skipped test also ends with 0. This line of the
        // report shows that one test really ran and passed.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
        return;
    }

    // From here on the code runs in the child, on the X server.
    LibraryFolders folders;
    LibraryModel model(folders.recordings(), folders.screenshots());
    const QString shot = folders.screenshots() + "/Screenshot 2026-03-05 at 14.07.09.png";
    writeFile(shot, test::pngBytes(300, 200));
    model.copy(MediaItem(shot, QDateTime::currentDateTime(), 1));

    const test::ToolRun targets = readClipboard("TARGETS");
    ASSERT_EQ(targets.exitCode, 0) << targets.err.constData();
    // xclip prints one format to a line.
    const QList<QByteArray> offered = targets.out.split('\n');
    for (const char* target : { "image/png", "text/uri-list", "x-special/gnome-copied-files" })
        EXPECT_TRUE(offered.contains(target)) << target << " not in " << targets.out.constData();
    const test::ToolRun picture = readClipboard("image/png");
    ASSERT_EQ(picture.exitCode, 0) << picture.err.constData();
    EXPECT_EQ(QImage::fromData(picture.out, "PNG").size(), QSize(300, 200));
    const QByteArray url = platform::FileNames::url(shot).toEncoded();
    // Lines of a text/uri-list end in CR LF, which trimmed() takes off; the other format is
    // compared byte for byte.
    EXPECT_EQ(readClipboard("text/uri-list").out.trimmed(), url);
    EXPECT_EQ(readClipboard("x-special/gnome-copied-files").out, "copy\n" + url);

    const QString movie = folders.movie("clip.mov");
    test::writeMovie(movie);
    // Replaces the picture from above, so an "image/png" still on offer would be left over from
    // the earlier copy.
    model.copy(MediaItem(movie, QDateTime::currentDateTime(), 1));
    const test::ToolRun movieTargets = readClipboard("TARGETS");
    ASSERT_EQ(movieTargets.exitCode, 0) << movieTargets.err.constData();
    EXPECT_FALSE(movieTargets.out.split('\n').contains("image/png")) << movieTargets.out.constData();
    EXPECT_EQ(readClipboard("text/uri-list").out.trimmed(), platform::FileNames::url(movie).toEncoded());
}

} // namespace
} // namespace kestrine
