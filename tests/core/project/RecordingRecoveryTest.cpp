#include "core/project/RecordingRecovery.h"

#include "platform/foundation/FileOps.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/MediaError.h"
#include "support/InterruptedTake.h"
#include "support/MediaFixtures.h"
#include "support/RecordingTrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace kestrine;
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
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
    const std::vector<int> numbers = frameNumbers(movie);
    ASSERT_FALSE(numbers.empty());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], int(i)) << "frame " << i;

    // Players no one here wrote read it and decode it to the end without an error.
    QJsonObject probe;
    const test::ToolRun run = test::ffprobe(movie, &probe);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.trimmed().isEmpty()) << run.err.toStdString();
    EXPECT_EQ(probe["streams"].toArray().size(), 2);
    EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), readable, 0.05);
    const test::ToolRun decode = test::runTool("ffmpeg", {"-v", "error", "-i", movie, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_TRUE(decode.err.trimmed().isEmpty()) << decode.err.toStdString();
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

    // The repaired copy cannot move in: the original comes back, the copy is kept.
    failMovesFrom({"/.recovering-"});
    Recovery::beginMarker(movie);
    Recovery::Outcome o = Recovery::recover(movie);
    EXPECT_EQ(contents(movie), original);
    ASSERT_EQ(hidden(".recovering-").size(), 1);
    EXPECT_EQ(describe(o), "failed take.mov: Cannot move “" + QFileInfo(hidden(".recovering-")[0]).fileName().toStdString()
                               + "”: Input/output error");
    EXPECT_EQ(frameNumbers(hidden(".recovering-")[0]).size(), 30u); // the repaired copy, intact
    EXPECT_TRUE(hidden(".interrupted-").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Recovery::markerURL(movie)));
    QFile::remove(hidden(".recovering-")[0]);

    // Neither the copy nor the original can move back: both are kept where they are.
    failMovesFrom({"/.recovering-", "/.interrupted-"});
    o = Recovery::recover(movie);
    EXPECT_TRUE(std::holds_alternative<Recovery::Failed>(o)) << describe(o);
    EXPECT_FALSE(QFileInfo::exists(movie));
    ASSERT_EQ(hidden(".recovering-").size(), 1);
    ASSERT_EQ(hidden(".interrupted-").size(), 1);
    EXPECT_EQ(contents(hidden(".interrupted-")[0] + "/take.mov"), original);
    EXPECT_EQ(frameNumbers(hidden(".recovering-")[0]).size(), 30u);
    EXPECT_TRUE(trash->trashed().isEmpty());
    EXPECT_EQ(FileOps::list(d, true).size(), 2);
    FileOps::moveWithoutOverwrite(hidden(".interrupted-")[0] + "/take.mov", movie);
    QDir(hidden(".interrupted-")[0]).removeRecursively();
    QFile::remove(hidden(".recovering-")[0]);

    // The original cannot be set aside: it stays, and the copy (not the only one) goes.
    failMovesFrom({movie});
    o = Recovery::recover(movie);
    EXPECT_EQ(describe(o), "failed take.mov: Cannot move “take.mov”: Input/output error");
    EXPECT_EQ(contents(movie), original);
    EXPECT_EQ(listing(d), "take.mov");

    // The Trash refuses the original: the take is repaired anyway and the original kept aside.
    Recovery::detail::setMove(nullptr);
    trash->setFailing(true);
    o = Recovery::recover(movie);
    EXPECT_TRUE(std::holds_alternative<Recovery::Recovered>(o)) << describe(o);
    EXPECT_EQ(frameNumbers(movie).size(), 30u);
    ASSERT_EQ(hidden(".interrupted-").size(), 1);
    EXPECT_EQ(contents(hidden(".interrupted-")[0] + "/take.mov"), original);
    EXPECT_TRUE(hidden(".recovering-").isEmpty());
}
