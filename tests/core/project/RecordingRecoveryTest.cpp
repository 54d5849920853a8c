#include "core/project/RecordingRecovery.h"

#include "core/project/RecordingProject.h"

#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/MediaError.h"
#include "support/ExportFixtures.h"
#include "support/InterruptedTake.h"
#include "support/MediaFixtures.h"
#include "support/MovieBoxBytes.h"
#include "support/RecordingTrash.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrine;
namespace FileNames = kestrine::platform::FileNames;
namespace FileOps = kestrine::platform::FileOps;
namespace media = kestrine::platform::media;
namespace Recovery = kestrine::RecordingRecovery;

namespace {

void put(const QString& path, const QByteArray& bytes = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray contents(const QString& path)
{
    QFile f;
    return FileNames::open(f, path, QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Anything at `path`, by its bytes.
bool itemExistsAt(const QString& path)
{
    struct stat st;
    return ::lstat(FileNames::encode(path).constData(), &st) == 0;
}

std::string listing(const QString& folder)
{
    return FileOps::list(folder, true).join(" | ").toStdString();
}

std::string describe(const Recovery::Outcome& o)
{
    const std::string name = QFileInfo(Recovery::url(o)).fileName().toStdString();
    if (const auto* r = std::get_if<Recovery::Recovered>(&o))
        return "recovered " + name + " " + std::to_string(r->seconds);
    if (std::holds_alternative<Recovery::Empty>(o))
        return "empty " + name;
    return "failed " + name + ": " + std::get<Recovery::Failed>(o).reason.toStdString();
}

// Restores every hook of the recovery when a test ends.
struct Hooks {
    ~Hooks()
    {
        Recovery::setDiscard(nullptr);
        Recovery::setRepairCopier(nullptr);
        Recovery::detail::setMove(nullptr);
    }
};

// A finished movie of `frames` test-pattern frames at `fps`, with or without a picture track.
void finishedMovie(const QString& path, int frames, int fps, bool video = true)
{
    test::TestMovie m;
    m.frames = frames;
    m.fps = fps;
    m.video = video;
    if (!video)
        m.audioTracks.push_back({QString("Microphone")});
    test::writeTestMovie(path, m);
}

// The frame numbers the movie's picture track shows, in order.
std::vector<int> frameNumbers(const QString& path)
{
    std::vector<int> numbers;
    auto asset = media::Asset::make(path);
    media::AssetReader reader(asset);
    auto& out = reader.addVideoOutput(asset->tracks(media::MediaType::video).at(0));
    if (!reader.startReading())
        return numbers;
    while (auto f = out.copyNext())
        numbers.push_back(test::readFrameNumber(*f->buffer));
    return numbers;
}

// The movie's picture shows the test pattern's frames from the first, none left out, at least
// `atLeast` of them.
void expectEveryFrameInOrder(const QString& movie, std::size_t atLeast)
{
    const std::vector<int> numbers = frameNumbers(movie);
    ASSERT_GE(numbers.size(), atLeast);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], int(i)) << "frame " << i;
}

// Players no one here wrote read the movie (a picture and a sound track, `seconds` long) and
// decode it to the end without an error.
void expectPlayersReadIt(const QString& movie, double seconds)
{
    QJsonObject probe;
    const test::ToolRun run = test::ffprobe(movie, &probe);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.trimmed().isEmpty()) << run.err.toStdString();
    EXPECT_EQ(probe["streams"].toArray().size(), 2);
    EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), seconds, 0.05);
    const test::ToolRun decode = test::runTool("ffmpeg", {"-v", "error", "-i", movie, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_TRUE(decode.err.trimmed().isEmpty()) << decode.err.toStdString();
}

// Every track of the movie (kind and title) with its encoded samples as they are stored: times,
// length and whether each is a key frame. Read without decoding, so a trial costs little.
std::string samplesOf(const QString& path)
{
    std::string out;
    const auto asset = media::Asset::make(path);
    for (const media::Track& track : asset->tracks()) {
        out += (track.mediaType == media::MediaType::video ? "video " : "sound ") + track.title.value_or(QString()).toStdString() + ":";
        media::AssetReader reader(asset);
        auto& output = reader.addPassthroughOutput(track);
        if (!reader.startReading())
            return out + " unreadable";
        while (const auto sample = output.copyNext()) {
            out += " " + std::to_string(sample->presentationTime().value) + "/" + std::to_string(sample->presentationTime().timescale)
                + "," + std::to_string(sample->decodeTime().value) + "+" + std::to_string(sample->duration().value) + ","
                + std::to_string(sample->size()) + (sample->isKeyframe() ? "k" : "");
        }
        out += "\n";
    }
    return out;
}

} // namespace

TEST(RecordingRecovery, MarkersLieBesideTheirMovie)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Kestrine 2026-03-05 at 14.07.09.mov");
    const QString marker = dir.filePath(".Kestrine 2026-03-05 at 14.07.09.mov.recording");
    EXPECT_EQ(Recovery::markerURL(movie), marker);

    put(marker, "left over");
    Recovery::beginMarker(movie);
    EXPECT_TRUE(QFileInfo(marker).isFile());
    EXPECT_EQ(QFileInfo(marker).size(), 0); // an old marker is replaced by an empty one

    Recovery::clearMarker(movie);
    EXPECT_FALSE(QFileInfo::exists(marker));
    Recovery::clearMarker(movie); // nothing there: no complaint
    Recovery::beginMarker(dir.filePath("missing/x.mov")); // no folder: not reported
}

TEST(RecordingRecovery, InterruptedListsLiveMarkersAndDeletesTheRest)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    put(d + "/b.mov", "b");
    put(d + "/a.mov", "a");
    Recovery::beginMarker(d + "/b.mov");
    Recovery::beginMarker(d + "/a.mov");
    Recovery::beginMarker(d + "/gone.mov");     // its movie has gone
    put(d + "/.recording");                      // no movie name: the folder itself
    put(d + "/..recording");                     // "." is the folder itself
    put(d + "/...recording");                    // ".." is the folder above
    ASSERT_TRUE(QDir(d).mkpath("clips/keep"));   // a folder named by a marker
    put(d + "/clips/keep/take.mov", "inside");
    put(d + "/.clips.recording");
    put(d + "/notes.recording");                 // not hidden: not a marker
    put(d + "/.a.mov.recording.bak");            // not a marker either

    const std::vector<QString> found = Recovery::interrupted(d);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], d + "/a.mov");
    EXPECT_EQ(found[1], d + "/b.mov");
    EXPECT_EQ(listing(d), ".a.mov.recording | .a.mov.recording.bak | .b.mov.recording | a.mov | b.mov | clips | notes.recording");
    EXPECT_EQ(contents(d + "/clips/keep/take.mov"), "inside");

    EXPECT_TRUE(Recovery::interrupted(d + "/missing").empty());
    EXPECT_TRUE(Recovery::recoverAll(d + "/missing").empty());
}

TEST(RecordingRecovery, NoFolderIsEverDiscarded)
{
    QTemporaryDir dir;
    test::InstalledRecordingTrash trash;
    const QString d = dir.path();
    put(d + "/.recording");
    put(d + "/...recording");
    ASSERT_TRUE(QDir(d).mkdir("clips.mov"));
    put(d + "/.clips.mov.recording");

    EXPECT_TRUE(Recovery::recoverAll(d).empty());
    EXPECT_EQ(Recovery::recover(d + "/clips.mov"), Recovery::Outcome(Recovery::Failed{d + "/clips.mov", "cannot read the file"}));
    EXPECT_EQ(describe(Recovery::recover(d + "/")), "failed : cannot read the file");
    EXPECT_TRUE(trash->trashed().isEmpty());
    EXPECT_TRUE(QFileInfo(d + "/clips.mov").isDir());
    EXPECT_TRUE(QFileInfo(d).isDir());
    EXPECT_EQ(listing(d), "clips.mov");
}

TEST(RecordingRecovery, AnInterruptedTakeIsRepairedInPlace)
{
    QTemporaryDir dir;
    test::InstalledRecordingTrash trash;
    const QString movie = dir.filePath("Kestrine 2026-03-05 at 14.07.09.mov");
    ASSERT_TRUE(test::writeInterruptedTake(movie, 75));
    Recovery::beginMarker(movie);
    const QByteArray interrupted = contents(movie);
    const double readable = media::Asset::make(movie)->duration().seconds();
    ASSERT_GT(readable, 0.5);

    const std::vector<Recovery::Outcome> outcomes = Recovery::recoverAll(dir.path());
    ASSERT_EQ(outcomes.size(), 1u);
    const auto* recovered = std::get_if<Recovery::Recovered>(&outcomes[0]);
    ASSERT_TRUE(recovered) << describe(outcomes[0]);
    EXPECT_EQ(recovered->url, movie);

    // Only the repaired movie is left: no marker, no temporary, no set-aside original.
    EXPECT_EQ(listing(dir.path()), "Kestrine 2026-03-05 at 14.07.09.mov");
    // The interrupted file went to the Trash under its own name, unchanged.
    ASSERT_EQ(trash->trashed().size(), 1);
    EXPECT_EQ(QFileInfo(trash->trashed()[0]).fileName(), "Kestrine 2026-03-05 at 14.07.09.mov");
    EXPECT_EQ(contents(trash->trashedCopy(0)), interrupted);

    // The repaired movie holds what the interrupted one could show, tracks and titles kept.
    auto asset = media::Asset::make(movie);
    EXPECT_NEAR(asset->duration().seconds(), readable, 0.05);
    EXPECT_NEAR(recovered->seconds, asset->duration().seconds(), 1e-9);
    ASSERT_EQ(asset->tracks(media::MediaType::video).size(), 1u);
    ASSERT_EQ(asset->tracks(media::MediaType::audio).size(), 1u);
    EXPECT_EQ(asset->tracks(media::MediaType::audio)[0].title, QString("Microphone"));
    expectEveryFrameInOrder(movie, 1);
    expectPlayersReadIt(movie, readable);
}

TEST(RecordingRecovery, TakesTooShortOrWithoutPictureAreDiscarded)
{
    QTemporaryDir dir;
    Hooks hooks;
    QStringList discarded;
    Recovery::setDiscard([&](const QString& path) { discarded.append(path); });

    const QString d = dir.path();
    finishedMovie(d + "/a-exactly.mov", 6, 30);          // 0.2 s: too short
    finishedMovie(d + "/b-sound-only.mov", 60, 30, false); // 2 s of sound, no picture
    put(d + "/c-garbage.mov", "not a movie");
    finishedMovie(d + "/d-longer.mov", 21, 100);         // 0.21 s: kept
    ASSERT_EQ(media::Asset::make(d + "/a-exactly.mov")->duration(), media::MediaTime(1, 5));
    ASSERT_EQ(media::Asset::make(d + "/d-longer.mov")->duration(), media::MediaTime(21, 100));
    for (const char* name : {"a-exactly.mov", "b-sound-only.mov", "c-garbage.mov", "d-longer.mov"})
        Recovery::beginMarker(d + "/" + name);

    std::vector<std::string> outcomes;
    for (const auto& o : Recovery::recoverAll(d))
        outcomes.push_back(describe(o));
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0], "empty a-exactly.mov");
    EXPECT_EQ(outcomes[1], "empty b-sound-only.mov");
    EXPECT_EQ(outcomes[2], "empty c-garbage.mov");
    EXPECT_EQ(outcomes[3], "recovered d-longer.mov 0.210000");
    // The hook had the three empty takes and the original of the repaired one.
    ASSERT_EQ(discarded.size(), 4);
    EXPECT_EQ(discarded.mid(0, 3), QStringList({d + "/a-exactly.mov", d + "/b-sound-only.mov", d + "/c-garbage.mov"}));
    EXPECT_EQ(QFileInfo(discarded[3]).fileName(), "d-longer.mov");
    EXPECT_EQ(frameNumbers(d + "/d-longer.mov").size(), 21u);
    EXPECT_TRUE(Recovery::interrupted(d).empty());

    // A discard hook that throws changes nothing: the take is still empty.
    Recovery::setDiscard([](const QString& path) { throw FileOps::FileError("move to the Trash", path, EIO); });
    Recovery::beginMarker(d + "/a-exactly.mov");
    EXPECT_EQ(describe(Recovery::recover(d + "/a-exactly.mov")), "empty a-exactly.mov");
    EXPECT_FALSE(QFileInfo::exists(Recovery::markerURL(d + "/a-exactly.mov")));
}

// A take killed before its first frame was encoded declares a picture track that holds nothing,
// beside seconds of sound: it has no picture and goes to the discard hook like any take without
// one, however long its sound, and its project with it.
TEST(RecordingRecovery, ADeclaredPictureTrackWithoutAFrameCountsAsNoPicture)
{
    test::ScratchDir dir;
    Hooks hooks;
    QStringList discarded;
    Recovery::setDiscard([&](const QString& path) { discarded.append(path); });

    const QString movie = dir.filePath("killed early.mov");
    ASSERT_TRUE(test::writeInterruptedTake(movie, 45, /*withPicture=*/false));
    // Its project, begun with the take, goes with it.
    RecordingProject::createFolder(movie);
    put(RecordingProject::sourceURL(movie), "the first pictures, never a fragment");
    const auto asset = media::Asset::make(movie);
    ASSERT_EQ(asset->tracks(media::MediaType::video).size(), 1u); // declared
    ASSERT_GT(asset->duration().seconds(), 0.5);                   // by its sound

    Recovery::beginMarker(movie);
    const std::vector<Recovery::Outcome> outcomes = Recovery::recoverAll(dir.path());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(describe(outcomes[0]), "empty killed early.mov");
    EXPECT_EQ(discarded, (QStringList{movie, RecordingProject::folder(movie)}));
    EXPECT_FALSE(itemExistsAt(Recovery::markerURL(movie)));
}

// The project of an interrupted take comes back with it: its source movie repaired like the take
// and its timeline cut to what both movies hold. A source movie that cannot be repaired, or that
// has no timeline to go with it, is removed with one log line; nothing else of the project goes.
TEST(RecordingRecovery, TheProjectOfAnInterruptedTakeIsRepairedWithIt)
{
    enum class Source { interrupted, garbage, withoutTimeline };
    struct Case {
        const char* name;
        Source source;
    };
    for (const Case c : {Case{"interrupted", Source::interrupted}, Case{"garbage", Source::garbage},
                         Case{"withoutTimeline", Source::withoutTimeline}}) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        Hooks hooks;
        Recovery::setDiscard([](const QString& path) { QFile::remove(path); });
        const test::LogSince logged;
        const QString movie = dir.filePath("take.mov");
        ASSERT_TRUE(test::writeInterruptedTake(movie, 90));
        const QString source = RecordingProject::sourceURL(movie);
        RecordingProject::createFolder(movie);
        if (c.source == Source::garbage)
            put(source, QByteArray(100000, 'g'));
        else
            ASSERT_TRUE(test::writeInterruptedTake(source, 60));
        // A timeline saved at a checkpoint, running past what the movies hold.
        RecordingTimeline saved(QSizeF(320, 240), QSizeF(320, 240), QSizeF(1280, 720), std::nullopt);
        for (int i = 0; i < 150; ++i) {
            saved.sampleTimes.push_back(i / 30.0);
            for (auto* list : {&saved.cursorX, &saved.cursorY, &saved.bubbleX, &saved.bubbleY, &saved.bubbleW, &saved.bubbleH})
                list->push_back(0.5);
        }
        saved.clicks.push_back({4.5, 0.5, 0.5});
        saved.clicks.push_back({0.5, 0.2, 0.2});
        saved.duration = 5;
        if (c.source != Source::withoutTimeline)
            RecordingProject::save(saved, movie);
        const double sourceBefore = c.source == Source::garbage ? 0 : media::Asset::make(source)->duration().seconds();

        Recovery::beginMarker(movie);
        const std::vector<Recovery::Outcome> outcomes = Recovery::recoverAll(dir.path());
        ASSERT_EQ(outcomes.size(), 1u);
        ASSERT_TRUE(std::holds_alternative<Recovery::Recovered>(outcomes[0])) << describe(outcomes[0]);
        const double movieSeconds = std::get<Recovery::Recovered>(outcomes[0]).seconds;
        const QStringList removed = logged("recovery: removed the source movie of take.mov");

        if (c.source == Source::withoutTimeline) {
            // Killed before its first timeline: the pictures are kept, repaired, for what they hold.
            EXPECT_TRUE(removed.isEmpty());
            EXPECT_NEAR(media::Asset::make(source)->duration().seconds(), sourceBefore, 0.05);
            EXPECT_FALSE(itemExistsAt(RecordingProject::timelineURL(movie)));
        } else if (c.source == Source::interrupted) {
            EXPECT_TRUE(removed.isEmpty());
            QJsonObject probe;
            const test::ToolRun run = test::ffprobe(source, &probe);
            ASSERT_EQ(run.exitCode, 0);
            EXPECT_TRUE(run.err.trimmed().isEmpty()) << run.err.toStdString();
            const double sourceSeconds = media::Asset::make(source)->duration().seconds();
            EXPECT_NEAR(sourceSeconds, sourceBefore, 0.05);
            const RecordingTimeline cut = RecordingProject::loadTimeline(movie);
            const double end = std::min(movieSeconds, sourceSeconds);
            EXPECT_DOUBLE_EQ(cut.duration, end);
            ASSERT_FALSE(cut.sampleTimes.empty());
            EXPECT_LE(cut.sampleTimes.back(), end);
            EXPECT_GT(cut.sampleTimes.back(), end - 0.05);
            EXPECT_EQ(cut.cursorX.size(), cut.sampleTimes.size());
            EXPECT_EQ(cut.clicks, (std::vector<RecordingTimeline::Click>{{0.5, 0.2, 0.2}}));
            EXPECT_TRUE(RecordingProject::exists(movie));
        } else {
            EXPECT_EQ(removed.size(), 1) << removed.join(" | ").toStdString();
            EXPECT_FALSE(itemExistsAt(source));
            EXPECT_TRUE(itemExistsAt(RecordingProject::timelineURL(movie)));
        }
        EXPECT_EQ(FileOps::list(RecordingProject::folder(movie), true).filter(".recovering").size(), 0);
    }
}

TEST(RecordingRecovery, AFailedCopyLeavesTheMovieAndRemovesTheTemporary)
{
    QTemporaryDir dir;
    Hooks hooks;
    test::InstalledRecordingTrash trash;
    const QString movie = dir.filePath("take.mov");
    finishedMovie(movie, 30, 30);
    const QByteArray before = contents(movie);

    const struct {
        QString message;
        const char* reason;
    } cases[] = {
        {"The disk is full.", "The disk is full."},
        {"", "export failed"},
    };
    for (const auto& c : cases) {
        Recovery::setRepairCopier([&](const QString&, const QString& to) {
            put(to, "half a movie");
            throw media::MediaError(media::MediaError::Code::writeFailed, c.message);
        });
        Recovery::beginMarker(movie);
        EXPECT_EQ(describe(Recovery::recover(movie)), std::string("failed take.mov: ") + c.reason);
        EXPECT_EQ(contents(movie), before);
        EXPECT_EQ(listing(dir.path()), "take.mov"); // no temporary, no marker
    }
    EXPECT_TRUE(trash->trashed().isEmpty());
}

// A take's file cut off where a writer can stop: at a box boundary or inside any box. Whatever
// lies in complete fragments is kept, read by ffprobe; a file with no complete fragment is
// discarded. Each cut is repaired twice: once with room for the repaired copy, once on a disk
// with no room left, where a file that ends inside a fragment is cut back in place.
TEST(RecordingRecovery, ATakeCutOffAnywhereKeepsItsCompleteFragments)
{
    QTemporaryDir dir;
    Hooks hooks;
    const QString whole = dir.filePath("whole.mov");
    ASSERT_TRUE(test::writeInterruptedTake(whole, 120));
    const QByteArray bytes = contents(whole);
    const std::vector<test::FoundBox> boxes = test::boxesIn(bytes, 0, bytes.size());
    // ftyp, moov, then fragments: a moof and its mdat each. The first fragments may hold sound
    // alone (the picture encoder starts late): the cuts fall in the last fragment.
    ASSERT_GE(boxes.size(), 8u);
    ASSERT_EQ(boxes[0].type, "ftyp");
    ASSERT_EQ(boxes[1].type, "moov");
    ASSERT_EQ(boxes[2].type, "moof");
    const test::FoundBox lastMoof = boxes[boxes.size() - 2], lastMdat = boxes.back();
    ASSERT_EQ(lastMoof.type, "moof");
    ASSERT_EQ(lastMdat.type, "mdat");
    const auto start = [](const test::FoundBox& b) { return b.payload - 8; };
    // Several cuts leave the same bytes to judge (the same complete fragments, or a file cut
    // back to them): the tools read each distinct file once.
    std::map<QByteArray, double> probed;
    const auto probedOnce = [&](const QString& file) {
        const QByteArray bytes = contents(file);
        const auto found = probed.find(bytes);
        return found != probed.end() ? found->second : probed[bytes] = test::probedDuration(file);
    };
    std::set<QByteArray> readByPlayers;

    const struct {
        const char* name;
        qsizetype at;
        bool usable;     // complete fragments lie before the cut
        bool unopenable; // the demuxer refuses the file as it is
    } cuts[] = {
        {"between two fragments", start(lastMoof), true, false},
        {"inside a fragment header's size", start(lastMoof) + 5, true, false},
        {"inside a fragment header", start(lastMoof) + 40, true, true},
        {"at the end of a fragment header", lastMoof.end, true, false},
        {"inside a fragment's samples", lastMdat.payload + (lastMdat.end - lastMdat.payload) / 2, true, false},
        {"inside the first fragment header", start(boxes[2]) + 40, false, true},
        {"inside the movie header", boxes[1].payload + 40, false, false},
        {"after the file type alone", boxes[0].end, false, true},
    };
    for (const auto& cut : cuts) {
        // The complete fragments before the cut, and their length as ffprobe reads them alone.
        qsizetype complete = 0;
        for (const test::FoundBox& b : boxes)
            if (b.type == "mdat" && b.end <= cut.at)
                complete = b.end;
        double expected = 0;
        if (cut.usable) {
            const QString reference = dir.filePath("reference.mov");
            put(reference, bytes.left(complete));
            expected = probedOnce(reference);
            ASSERT_GT(expected, 0.5) << cut.name;
        }
        for (const bool room : {true, false}) {
            SCOPED_TRACE(std::string(cut.name) + (room ? ", room for a copy" : ", no room left"));
            test::InstalledRecordingTrash trash;
            const QString movie = dir.filePath("take.mov");
            put(movie, bytes.left(cut.at));
            ASSERT_EQ(probedOnce(movie) < 0, cut.unopenable);
            Recovery::setRepairCopier(room ? Recovery::RepairCopier() : [](const QString&, const QString& to) {
                put(to, "a start");
                throw media::MediaError(media::MediaError::Code::writeFailed, "No space left on device");
            });
            Recovery::beginMarker(movie);
            const Recovery::Outcome outcome = Recovery::recover(movie);
            EXPECT_FALSE(QFileInfo::exists(Recovery::markerURL(movie)));

            if (!cut.usable) {
                EXPECT_EQ(describe(outcome), "empty take.mov");
                EXPECT_EQ(trash->trashed().size(), 1);
                EXPECT_FALSE(QFileInfo::exists(movie));
                continue;
            }
            if (!room && complete == cut.at) {
                // Nothing but complete fragments: the file stays as it is.
                EXPECT_EQ(describe(outcome), "failed take.mov: No space left on device");
                EXPECT_EQ(contents(movie), bytes.left(cut.at));
                EXPECT_TRUE(trash->trashed().isEmpty());
                continue;
            }
            const auto* recovered = std::get_if<Recovery::Recovered>(&outcome);
            ASSERT_TRUE(recovered) << describe(outcome);
            EXPECT_NEAR(recovered->seconds, expected, 0.05);
            if (room) {
                // The repaired copy took the name; the file as cut went to the Trash unchanged.
                ASSERT_EQ(trash->trashed().size(), 1);
                EXPECT_EQ(contents(trash->trashedCopy(0)), bytes.left(cut.at));
            } else {
                // Cut back where it lies to its complete fragments, byte for byte.
                EXPECT_EQ(contents(movie), bytes.left(complete));
                EXPECT_TRUE(trash->trashed().isEmpty());
            }
            if (readByPlayers.insert(contents(movie)).second) {
                expectPlayersReadIt(movie, expected);
                expectEveryFrameInOrder(movie, 16);
            }
        }
    }
}

TEST(RecordingRecovery, TheOriginalGoesOnlyOnceTheRepairedCopyIsInPlace)
{
    QTemporaryDir dir;
    Hooks hooks;
    test::InstalledRecordingTrash trash;
    const QString d = dir.path();
    const QString movie = d + "/take.mov";
    finishedMovie(movie, 30, 30);
    const QByteArray original = contents(movie);

    // Moves whose source path contains one of `failing` fail.
    const auto failMovesFrom = [&](QStringList failing) {
        Recovery::detail::setMove([=](const QString& from, const QString& to) {
            for (const QString& part : failing)
                if (from.contains(part))
                    throw FileOps::FileError("move", from, EIO);
            FileOps::moveWithoutOverwrite(from, to);
        });
    };
    const auto hidden = [&](const QString& prefix) {
        QStringList found;
        for (const QString& name : FileOps::list(d, true))
            if (name.startsWith(prefix))
                found.append(d + "/" + name);
        return found;
    };

    // The repaired copy cannot move in: the original comes back, and the copy (not the only
    // one) goes.
    failMovesFrom({"/.recovering-"});
    Recovery::beginMarker(movie);
    Recovery::Outcome o = Recovery::recover(movie);
    EXPECT_EQ(contents(movie), original);
    const std::string reason = describe(o);
    EXPECT_EQ(reason.rfind("failed take.mov: Cannot move “.recovering-", 0), 0u) << reason;
    EXPECT_TRUE(QString::fromStdString(reason).endsWith(".mov”: Input/output error")) << reason;
    EXPECT_EQ(listing(d), "take.mov"); // no copy, no aside, no marker

    // Neither the copy nor the original can move back: both are kept where they are, and the
    // next launch puts the repaired copy at the name and ends the repair.
    failMovesFrom({"/.recovering-", "/.interrupted-"});
    o = Recovery::recover(movie);
    EXPECT_TRUE(std::holds_alternative<Recovery::Failed>(o)) << describe(o);
    EXPECT_FALSE(QFileInfo::exists(movie));
    ASSERT_EQ(hidden(".recovering-").size(), 1);
    ASSERT_EQ(hidden(".interrupted-").size(), 1);
    EXPECT_EQ(contents(hidden(".interrupted-")[0] + "/take/take.mov"), original);
    EXPECT_EQ(frameNumbers(hidden(".recovering-")[0]).size(), 30u);
    EXPECT_TRUE(trash->trashed().isEmpty());
    EXPECT_EQ(FileOps::list(d, true).size(), 2);
    Recovery::detail::setMove(nullptr);
    EXPECT_TRUE(Recovery::interrupted(d).empty()); // its marker went with the failed repair
    EXPECT_EQ(listing(d), "take.mov");
    EXPECT_EQ(frameNumbers(movie).size(), 30u);
    ASSERT_EQ(trash->trashed().size(), 1);
    EXPECT_EQ(contents(trash->trashedCopy(0)), original);
    FileOps::moveWithoutOverwrite(movie, d + "/repaired.mov");
    FileOps::moveWithoutOverwrite(trash->trashedCopy(0), movie);
    QFile::remove(d + "/repaired.mov");

    // The original cannot be set aside: it stays, and the copy (not the only one) goes.
    failMovesFrom({movie});
    o = Recovery::recover(movie);
    EXPECT_EQ(describe(o), "failed take.mov: Cannot move “take.mov”: Input/output error");
    EXPECT_EQ(contents(movie), original);
    EXPECT_EQ(listing(d), "take.mov");

    // The Trash refuses the original: the take is repaired anyway and the original kept aside,
    // until a launch finds the Trash willing.
    Recovery::detail::setMove(nullptr);
    trash->setFailing(true);
    o = Recovery::recover(movie);
    EXPECT_TRUE(std::holds_alternative<Recovery::Recovered>(o)) << describe(o);
    EXPECT_EQ(frameNumbers(movie).size(), 30u);
    ASSERT_EQ(hidden(".interrupted-").size(), 1);
    EXPECT_EQ(contents(hidden(".interrupted-")[0] + "/take/take.mov"), original);
    EXPECT_TRUE(hidden(".recovering-").isEmpty());
    EXPECT_TRUE(Recovery::interrupted(d).empty());
    EXPECT_EQ(hidden(".interrupted-").size(), 1);
    trash->setFailing(false);
    EXPECT_TRUE(Recovery::interrupted(d).empty());
    EXPECT_EQ(listing(d), "take.mov");
    EXPECT_EQ(contents(trash->trashedCopy(int(trash->trashed().size()) - 1)), original);
}

namespace {

// An interrupted take, made once per name: a child writes it and is killed mid-write.
struct Take {
    QByteArray name; // the file system's bytes
    mode_t mode;
    friend void PrintTo(const Take& take, std::ostream* os) { *os << take.name.toHex().toStdString() << " " << std::oct << take.mode; }
};

class RecoveryCrashTest : public ::testing::TestWithParam<Take> {
protected:
    void SetUp() override
    {
        // A short take (two fragments of pictures) keeps each trial cheap; what a crash can do to
        // the folder does not depend on the take's length.
        const QString made = scratch.filePath("made.mov");
        ASSERT_TRUE(test::writeInterruptedTake(made, 75));
        interruptedBytes = contents(made);
        ASSERT_GT(media::Asset::make(made)->duration().seconds(), 0.5);

        // What a recovery that nothing stops makes of it, checked once here by players no one
        // here wrote and by our reader: the trials compare their take's samples with its.
        Recovery::setDiscard([](const QString& path) { QFile::remove(path); });
        Recovery::beginMarker(made);
        const std::vector<Recovery::Outcome> outcomes = Recovery::recoverAll(scratch.path());
        Recovery::setDiscard(nullptr);
        ASSERT_EQ(outcomes.size(), 1u);
        const auto* recovered = std::get_if<Recovery::Recovered>(&outcomes[0]);
        ASSERT_TRUE(recovered) << describe(outcomes[0]);
        expectPlayersReadIt(made, recovered->seconds);
        EXPECT_EQ(media::Asset::make(made)->tracks(media::MediaType::audio).at(0).title, QString("Microphone"));
        expectEveryFrameInOrder(made, 15);
        repairedSamples = samplesOf(made);
        ASSERT_TRUE(QFile::remove(made));
    }

    // A fresh folder holding the interrupted take under its name, with its marker and mode,
    // and an empty Trash beside it.
    void lay(int trial)
    {
        folder = scratch.filePath(QStringLiteral("trial-%1").arg(trial));
        trashFolder = folder + "-trash";
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(trashFolder));
        movie = folder + QLatin1Char('/') + FileNames::decode(GetParam().name);
        const QByteArray native = FileNames::encode(movie);
        test::makeFile(native, interruptedBytes);
        ASSERT_EQ(::chmod(native.constData(), GetParam().mode), 0);
        Recovery::beginMarker(movie);
        ASSERT_EQ(FileOps::list(folder, true).size(), 2);
    }

    // Keeps the trial's folder and Trash as a crash left them, under `kept`.
    void keep(const QString& kept) const
    {
        namespace fs = std::filesystem;
        const fs::path to(FileNames::encode(kept).toStdString());
        fs::create_directories(to);
        fs::copy(FileNames::encode(folder).toStdString(), to / "folder", fs::copy_options::recursive);
        fs::copy(FileNames::encode(trashFolder).toStdString(), to / "trash", fs::copy_options::recursive);
    }

    // A fresh trial folder and Trash holding what `keep` kept: a crash's leavings without
    // running the crash again.
    void layAsKept(int trial, const QString& kept)
    {
        namespace fs = std::filesystem;
        folder = scratch.filePath(QStringLiteral("trial-%1").arg(trial));
        trashFolder = folder + "-trash";
        movie = folder + QLatin1Char('/') + FileNames::decode(GetParam().name);
        const fs::path from(FileNames::encode(kept).toStdString());
        fs::copy(from / "folder", FileNames::encode(folder).toStdString(), fs::copy_options::recursive);
        fs::copy(from / "trash", FileNames::encode(trashFolder).toStdString(), fs::copy_options::recursive);
    }

    // A launch's recovery in a child process that is killed with SIGKILL right after its
    // `step`-th change to the folder (or while it writes the repaired copy, for killedMidCopy);
    // true when it was killed, false when it ran to the end first.
    static constexpr int killedMidCopy = 0;
    bool launchKilledAt(int step) const
    {
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0) {
            int changes = 0;
            Recovery::detail::setStep([&] {
                if (++changes == step)
                    ::kill(::getpid(), SIGKILL);
            });
            if (step == killedMidCopy) {
                Recovery::setRepairCopier([](const QString& from, const QString& to) {
                    QFile half(to); // the folder's and the copy's names are plain
                    if (half.open(QIODevice::WriteOnly)) {
                        half.write(contents(from).left(20000));
                        half.flush();
                    }
                    ::kill(::getpid(), SIGKILL);
                });
            }
            Recovery::recoverAll(folder);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // How many changes a launch's recovery makes to the folder as it is, in a child that runs
    // to the end; -1 when the child did not end by itself.
    int launchSteps() const
    {
        const pid_t child = ::fork();
        if (child < 0)
            return -1;
        if (child == 0) {
            int changes = 0;
            Recovery::detail::setStep([&] { ++changes; });
            Recovery::recoverAll(folder);
            ::_exit(std::min(changes, 255));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // After whatever crashes the folder went through, a launch runs to the end here: the take
    // is back, and the launch reports it only when the crashes left its marker.
    void expectTheNextLaunchFinishes(const std::string& when) const
    {
        const bool markerLeft = itemExistsAt(Recovery::markerURL(movie));
        const std::vector<Recovery::Outcome> outcomes = Recovery::recoverAll(folder);
        expectRecovered(when);
        if (markerLeft) {
            ASSERT_EQ(outcomes.size(), 1u) << when;
            EXPECT_TRUE(std::holds_alternative<Recovery::Recovered>(outcomes[0])) << when << ": " << describe(outcomes[0]);
        } else {
            EXPECT_TRUE(outcomes.empty()) << when;
        }
    }

    // Whatever the crashes: the repaired take is at its name, holding the very samples a recovery
    // nothing stops copies (how the muxer lays them out may differ), with its mode; nothing of the recovery is left beside it, and the interrupted
    // file is in the Trash once.
    void expectRecovered(const std::string& when) const
    {
        SCOPED_TRACE(when);
        const QStringList left = FileOps::list(folder, true);
        ASSERT_EQ(left, QStringList{QFileInfo(movie).fileName()}) << left.join(" | ").toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(FileNames::encode(movie).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, GetParam().mode);
        EXPECT_EQ(samplesOf(movie), repairedSamples);

        const QStringList trashed = FileOps::list(trashFolder, true);
        ASSERT_EQ(trashed.size(), 1) << trashed.join(" | ").toStdString();
        EXPECT_TRUE(trashed[0].endsWith(QFileInfo(movie).fileName()));
        EXPECT_TRUE(contents(trashFolder + QLatin1Char('/') + trashed[0]) == interruptedBytes);
    }

    test::ScratchDir scratch;
    QByteArray interruptedBytes;
    std::string repairedSamples;
    QString folder;
    QString trashFolder;
    QString movie;
};

} // namespace

// A launch's recovery is killed at each of its steps in turn (and while it writes the repaired
// copy), each time on a fresh copy of the take, and the next launch runs to the end. A launch
// after such a crash first settles what the crash left, then finishes the repair or, having
// undone it, repairs afresh as the first launch does: it is killed at each of its settling steps
// too, and a third launch runs to the end. Every time the take is back at its name, repaired and
// whole.
TEST_P(RecoveryCrashTest, ACrashAtAnyStepIsFinishedOrUndoneByTheNextLaunch)
{
    Hooks hooks;
    Recovery::setDiscard([this](const QString& path) {
        FileOps::moveWithoutOverwrite(path, trashFolder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128)
                                                + QLatin1Char('-') + QFileInfo(path).fileName());
    });
    int trial = 0;
    int step = killedMidCopy;
    for (;; ++step) {
        ASSERT_LT(step, 100) << "the launch never ends";
        lay(++trial);
        if (!launchKilledAt(step)) {
            expectRecovered("the launch ran to the end");
            break;
        }
        expectTheNextLaunchFinishes("killed at step " + std::to_string(step) + ", then the next launch ran to the end");
    }
    // The repair has that many steps: every one of them was a crash above.
    EXPECT_GE(step, 10);
    const int fresh = step - 1; // the changes of a launch that nothing stops

    int settlingSteps = 0;
    for (int first = killedMidCopy; first <= fresh; ++first) {
        lay(++trial);
        ASSERT_TRUE(launchKilledAt(first));
        const QString kept = scratch.filePath(QStringLiteral("kept-%1").arg(first));
        keep(kept);
        const int steps = launchSteps();
        ASSERT_GE(steps, 0) << "the launch after a crash at step " << first << " never ends";
        const int settling = steps > fresh ? steps - fresh : steps;
        settlingSteps += settling;
        for (int second = 1; second <= settling; ++second) {
            layAsKept(++trial, kept);
            ASSERT_EQ(listing(folder), listing(kept + "/folder"));
            ASSERT_TRUE(launchKilledAt(second)) << "the launch after a crash at step " << first << " has " << steps
                                                << " steps";
            expectTheNextLaunchFinishes("killed at steps " + std::to_string(first) + " and " + std::to_string(second)
                                        + ", then the next launch ran to the end");
        }
    }
    // Crashes leave repairs half-way that the next launch settles: their steps were crashes too.
    EXPECT_GT(settlingSteps, 0);
}

INSTANTIATE_TEST_SUITE_P(RecordingRecovery, RecoveryCrashTest,
                         ::testing::Values(Take{"Kestrine 2026-03-05 at 14.07.09.mov", 0600}, Take{"take-\xff\xfe.mov", 0640}),
                         [](const auto& info) { return info.index == 0 ? "PlainName" : "NameNotUtf8"; });

// A take whose name is not valid UTF-8 is found, repaired in place and loses its marker like any
// other; the repaired take keeps the interrupted one's permissions.
TEST(RecordingRecovery, ATakeWhoseNameIsNotUtf8IsRecoveredLikeAnyOther)
{
    test::ScratchDir dir;
    test::InstalledRecordingTrash trash;
    const QByteArray native = QFile::encodeName(dir.path()) + "/take-\xff\xfe.mov";
    const QString movie = FileNames::decode(native);
    ASSERT_TRUE(test::writeInterruptedTake(movie, 75));
    ASSERT_EQ(::chmod(native.constData(), 0600), 0);
    Recovery::beginMarker(movie);
    ASSERT_EQ(FileNames::encode(Recovery::markerURL(movie)), QFile::encodeName(dir.path()) + "/.take-\xff\xfe.mov.recording");
    ASSERT_TRUE(itemExistsAt(Recovery::markerURL(movie)));

    const std::vector<QString> found = Recovery::interrupted(dir.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(FileNames::encode(found[0]), native);
    const Recovery::Outcome outcome = Recovery::recover(found[0]);
    ASSERT_TRUE(std::holds_alternative<Recovery::Recovered>(outcome)) << describe(outcome);
    EXPECT_GT(std::get<Recovery::Recovered>(outcome).seconds, 0.5);

    EXPECT_FALSE(itemExistsAt(Recovery::markerURL(movie)));
    EXPECT_EQ(FileOps::list(dir.path(), true), QStringList{QFileInfo(movie).fileName()});
    struct stat st {};
    ASSERT_EQ(::stat(native.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(media::Asset::make(movie)->tracks(media::MediaType::audio).at(0).title, QString("Microphone"));
    expectEveryFrameInOrder(movie, 16);
    const test::ToolRun run = test::ffprobe(movie, nullptr);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(trash->trashed().size(), 1);
    EXPECT_TRUE(FileNames::encode(trash->trashed()[0]).endsWith("/take-\xff\xfe.mov"));
    EXPECT_TRUE(Recovery::interrupted(dir.path()).empty());
}
