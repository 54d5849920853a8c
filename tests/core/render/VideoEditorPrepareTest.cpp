// Preparing an edit for playing and exporting, and exporting its picture.
#include "core/render/VideoEditorPrepare.h"

#include "core/render/EditorError.h"
#include "platform/media/FileAsset.h"
#include "platform/media/MediaError.h"
#include "support/ExportFixtures.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>
#include <mutex>

using namespace kestrine;
using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

QUuid newID() { return QUuid::createUuid(); }

// Names in `folder` other than `keep`, hidden ones included.
QStringList strays(const QString& folder, const QStringList& keep)
{
    // Reports extra names only: a name in `keep` that is absent from the folder makes no
    // difference, so the callers check the files they expect by digest or content.
    QStringList found;
    for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        if (!keep.contains(n))
            found << n;
    return found;
}

// A 4 s movie: 30 frames a second, a "Microphone" tone at 440 Hz and a "Computer audio" tone at
// 1000 Hz, both enabled.
class PrepareTest : public testing::Test {
protected:
    // Runs once for the whole suite, so the tests share one movie. It has to stay as written: a
    // test that moves, removes or exports over its source works on a copy in a folder of its own.
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        PatternMovie m;
        // 120 frames at 30 a second make the 4 s that the expected times below are worked out
        // from.
        m.endFrame = 120;
        m.audio = { SoundTrack{ QString("Microphone"), true, { SoundStretch{ 4, 440, 0.25 } } },
            SoundTrack{ QString("Computer audio"), true, { SoundStretch{ 4, 1000, 0.25 } } } };
        writePatternMovie(dir_->filePath("take.mov"), m);
    }
    // Deleting the QTemporaryDir also removes the folder and the movie in it.
    static void TearDownTestSuite() { delete dir_; }
    static QString take() { return dir_->filePath("take.mov"); }
    static QTemporaryDir* dir_;
};
QTemporaryDir* PrepareTest::dir_ = nullptr;

} // namespace

TEST_F(PrepareTest, ATrimTooShortOrOutsideTheMovieIsEmpty)
{
    struct Case {
        double start;
        // No value means that the trim runs to the end of the movie.
        std::optional<double> end;
        bool empty;
    };
    // The first two rows hold the limit from both sides: a trim of 0.05 s still counts as empty,
    // one of 0.06 s does not.
    const Case cases[] = {
        { 0.0, 0.05, true },          // exactly 0.05 s
        { 0.0, 0.06, false },         // 0.06 s
        { 5.0, std::nullopt, true },  // starts after the end
        { -3.0, 0.5, false },         // a negative start counts as 0
    };
    for (const Case& c : cases) {
        EditSettings s;
        s.start = c.start;
        s.end = c.end;
        if (c.empty) {
            try {
                VideoEditor::prepare(take(), s, nullptr);
                ADD_FAILURE() << "start " << c.start << " is not empty";
            } catch (const EditorError& e) {
                // The kind matters too: an empty trim must be told apart from an export that can't
                // be made.
                EXPECT_EQ(e.kind(), EditorError::Kind::emptyRange);
            }
        } else {
            const auto p = VideoEditor::prepare(take(), s, nullptr);
            // For the row that starts at -3 this shows that the start was raised to 0 and not
            // passed on as a negative time.
            EXPECT_GE(p.timeRange.start, MediaTime::zero());
        }
    }
    // Cuts over everything trimmed leave no piece.
    EditSettings s;
    s.start = 1;
    s.end = 2;
    // The cut reaches past the trim on both sides, [0.5, 2.5) over [1, 2), so the trim itself is
    // long enough and only the lack of any kept piece makes it fail.
    s.cuts = { CutRange{ newID(), 0.5, 2.5 } };
    EXPECT_THROW(VideoEditor::prepare(take(), s, nullptr), EditorError);
}

TEST_F(PrepareTest, APlainTrimIsTheMovieItself)
{
    EditSettings s;
    s.start = 1;
    s.end = 9; // past the end: clamped
    // Cuts and speed ranges outside the trimmed part change nothing.
    s.cuts = { CutRange{ newID(), 0.2, 0.8 } };
    s.speeds = { SpeedRange{ newID(), 0, 0.5, 2 } };
    const auto p = VideoEditor::prepare(take(), s, nullptr);
    EXPECT_FALSE(p.isEditedCopy);
    EXPECT_FALSE(p.audioMix.has_value());
    EXPECT_FALSE(p.videoComposition); // nothing to draw: the picture passes through
    // The second value is a duration, not an end: 600/600 is the start at 1 s and 1800/600 the 3 s
    // from there to the movie's end at 4 s, not to the 9 s asked for.
    EXPECT_EQ(p.timeRange, MediaTimeRange(MediaTime(600, 600), MediaTime(1800, 600)));
    // The asset is the file itself and not a composition built from it.
    auto file = std::dynamic_pointer_cast<const FileAsset>(p.asset);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path(), take());
    // The speed range at 2× ends at 0.5, before the trim, so it neither splits the piece nor
    // changes its rate.
    ASSERT_EQ(p.plan.pieces().size(), 1u);
    EXPECT_EQ(p.plan.pieces().front().rate, 1.0);
    // A plain trim keeps source times; the captions still move to the trim's start.
    EXPECT_EQ(p.assetTime(0.5), 0.5);
    EXPECT_EQ(p.sourceTime(2.25), 2.25);
}

TEST_F(PrepareTest, AnyOtherEditIsACopyOnTheOutputTimeLine)
{
    EditSettings s;
    s.start = 1;
    s.end = 3;
    // A volume just below 1 is enough to turn the plain trim into an edited copy.
    s.micVolume = 0.99f;
    const auto p = VideoEditor::prepare(take(), s, nullptr);
    EXPECT_TRUE(p.isEditedCopy);
    // An edited copy starts at zero whatever the trim start: source 1 to 3 s becomes 0 to 2 s
    // (1200/600).
    EXPECT_EQ(p.timeRange, MediaTimeRange(MediaTime::zero(), MediaTime(1200, 600)));
    ASSERT_TRUE(p.audioMix.has_value());
    EXPECT_TRUE(std::dynamic_pointer_cast<const Composition>(p.asset));

    // A cut: its inside has no asset time; times around it map through the plan.
    s.micVolume = 1;
    s.cuts = { CutRange{ newID(), 1.5, 2.0 } };
    const auto cut = VideoEditor::prepare(take(), s, nullptr);
    EXPECT_TRUE(cut.isEditedCopy);
    EXPECT_FALSE(cut.assetTime(1.75).has_value());
    ASSERT_TRUE(cut.assetTime(2.5).has_value());
    // Kept before 2.5 are [1, 1.5) and [2, 2.5), 0.5 s each, so source 2.5 plays at 1.0; the next
    // line maps it back.
    EXPECT_NEAR(*cut.assetTime(2.5), 1.0, 1e-9);
    EXPECT_NEAR(cut.sourceTime(1.0), 2.5, 1e-9);
    // 2 s trimmed less 0.5 s cut leaves 1.5 s, which is 900/600.
    EXPECT_EQ(cut.timeRange.duration, MediaTime(900, 600));
}

// Given the movie already opened, preparing reads nothing of the file again: it prepares even
// when the file is no longer where it was.
TEST_F(PrepareTest, AnOpenedMovieIsNotOpenedAgain)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("moving.mov");
    ASSERT_TRUE(QFile::copy(take(), movie));
    const std::shared_ptr<const Asset> opened = Asset::make(movie);
    // The duration is asked for while the file is still in its place.
    ASSERT_GT(opened->duration().seconds(), 3.9);
    ASSERT_TRUE(QFile::rename(movie, dir.filePath("moved.mov")));

    EditSettings s;
    s.cuts = { CutRange{ newID(), 1, 2 } };
    s.micVolume = 0.5f;
    const VideoEditor::Prepared edited = VideoEditor::prepare(movie, s, nullptr, opened);
    EXPECT_TRUE(edited.isEditedCopy);
    EXPECT_NEAR(edited.plan.outputDuration(), 3, 1e-9);
    // A changed microphone volume keeps the two sound tracks apart, so the mix holds parameters
    // for each of them.
    EXPECT_EQ(edited.audioMix->inputParameters.size(), 2u);
    const VideoEditor::Prepared trimmed = VideoEditor::prepare(movie, EditSettings(), nullptr, opened);
    // The same object comes back, not an equal one opened anew.
    EXPECT_EQ(trimmed.asset, opened);
    // Without the opened movie the path has to be read, and nothing is there any more. This shows
    // that the calls above really did without the file.
    EXPECT_THROW(VideoEditor::prepare(movie, s, nullptr), MediaError);
}

TEST_F(PrepareTest, VolumesChooseTheMixOrTheSeparateTracks)
{
    struct Case {
        float mic, system;
        std::vector<float> volumes; // of the composition's audio tracks, in order
    };
    const Case cases[] = {
        { 1.0f, 1.0f, { 1.0f } },        // untouched: the first enabled track alone
        { 0.5f, 1.0f, { 0.5f, 1.0f } },  // microphone and computer audio apart
        { 1.0f, 0.0f, { 1.0f, 0.0f } },
    };
    for (const Case& c : cases) {
        EditSettings s;
        s.micVolume = c.mic;
        s.systemVolume = c.system;
        // Without the speed range the untouched row would be a plain trim, which has no audio mix
        // at all.
        s.speeds = { SpeedRange{ newID(), 1, 2, 2 } }; // always an edited copy
        const auto p = VideoEditor::prepare(take(), s, nullptr);
        ASSERT_TRUE(p.audioMix.has_value());
        const auto tracks = p.asset->tracks(MediaType::audio);
        // The third row expects two tracks as well: a silenced track stays in the composition at
        // volume 0 and is not left out.
        ASSERT_EQ(tracks.size(), c.volumes.size()) << c.mic << " " << c.system;
        std::vector<float> volumes;
        for (const Track& t : tracks)
            volumes.push_back(p.audioMix->volume(t.trackID));
        EXPECT_EQ(volumes, c.volumes);
    }
}

TEST_F(PrepareTest, CaptionsMoveToTheOutputTimeLine)
{
    EditSettings s;
    s.start = 0.5;
    s.end = 3.5;
    s.cuts = { CutRange{ newID(), 1.0, 1.5 } };
    s.speeds = { SpeedRange{ newID(), 2.0, 3.0, 2 } };
    // Pieces: [0.5, 1.0) → 0, [1.5, 2.0) → 0.5, [2.0, 3.0) at 2× → 1.0, [3.0, 3.5) → 1.5; 2.0 long.
    const auto p = VideoEditor::prepare(take(), s, nullptr);
    const std::vector<Caption> in = {
        { 0.6, 0.9, "plain" },
        { 1.2, 1.8, "starts in the cut" },   // moves to where the material resumes
        { 0.7, 1.2, "ends in the cut" },     // dropped
        { 2.2, 2.6, "sped up" },
        { 3.2, 9.0, "past the end" },        // clipped
        { 0.1, 0.4, "before the trim" },     // moves to 0 and ends in a removed part: dropped
        { 4.0, 5.0, "after the edit" },      // nothing kept after it: dropped
    };
    const auto out = p.captions(in);
    // Four of the seven captions are left, in the order they were given.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NEAR(out[0].start, 0.1, 1e-9);
    EXPECT_NEAR(out[0].end, 0.4, 1e-9);
    EXPECT_EQ(out[1].text, "starts in the cut");
    // The start at 1.2 moves to 1.5, where the material resumes at output 0.5; the end at 1.8 lies
    // 0.3 s further on, at 0.8.
    EXPECT_NEAR(out[1].start, 0.5, 1e-9);
    EXPECT_NEAR(out[1].end, 0.8, 1e-9);
    EXPECT_EQ(out[2].text, "sped up");
    // At 2× the distance from 2.0 is halved: 2.2 gives 1.0 + 0.1 and 2.6 gives 1.0 + 0.3.
    EXPECT_NEAR(out[2].start, 1.1, 1e-9);
    EXPECT_NEAR(out[2].end, 1.3, 1e-9);
    EXPECT_EQ(out[3].text, "past the end");
    // 3.2 lies 0.2 s into the piece that starts at 1.5; the end at 9.0 stops at the output's
    // length of 2.0.
    EXPECT_NEAR(out[3].start, 1.7, 1e-9);
    EXPECT_NEAR(out[3].end, 2.0, 1e-9);
}

TEST_F(PrepareTest, PictureExportReplacesOnlyWhenDone)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.mov");
    ASSERT_TRUE(QFile::copy(take(), source));
    const QByteArray sourceDigest = fileDigest(source);
    const QString output = dir.filePath("out.mp4");
    {
        // The inner block closes the file, so its content is on the disk before the export starts.
        QFile earlier(output);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier export");
    }

    // Success: the earlier file is replaced, and the last progress is 1.
    EditSettings s;
    s.start = 1;
    s.end = 2;
    s.cuts = { CutRange{ newID(), 1.4, 1.6 } };
    std::vector<double> reported;
    std::mutex m;
    const auto material = VideoEditor::prepare(source, s, nullptr);
    EXPECT_EQ(VideoEditor::exportPicture(material, output, [&](double v) {
        // The lock lets progress arrive on another thread. The checks below read the list without
        // it because the export has returned by then.
        std::lock_guard lock(m);
        reported.push_back(v);
    }), output);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 1.0);
    // 1 s trimmed less the 0.2 s cut, to within one frame.
    EXPECT_NEAR(probedDuration(output), 0.8, 1.0 / 30);
    EXPECT_EQ(fileDigest(source), sourceDigest);
    EXPECT_EQ(strays(dir.path(), { "source.mov", "out.mp4" }), QStringList());

    // Failure mid-way (the source vanished after preparing): the earlier file stays, no
    // temporary is left and progress never reaches 1.
    const QByteArray previous = fileDigest(output);
    // Prepared before the source is removed, since preparing from a missing file would already
    // throw and the export would never be reached.
    const auto doomed = VideoEditor::prepare(source, s, nullptr);
    ASSERT_TRUE(QFile::remove(source));
    // The 1.0 of the successful export must not count for the failing one.
    reported.clear();
    try {
        VideoEditor::exportPicture(doomed, output, [&](double v) {
            std::lock_guard lock(m);
            reported.push_back(v);
        });
        FAIL() << "exported from a missing file";
    } catch (const EditorError& e) {
        // A source that can't be read while exporting comes out as an EditorError with a reason,
        // whereas a stopped export throws a MediaError.
        EXPECT_EQ(e.kind(), EditorError::Kind::cannotExport);
        EXPECT_FALSE(e.reason().isEmpty());
    }
    // The failure may come before any progress is reported, so an empty list is accepted too.
    EXPECT_TRUE(reported.empty() || reported.back() < 1.0);
    EXPECT_EQ(fileDigest(output), previous);
    EXPECT_EQ(strays(dir.path(), { "out.mp4" }), QStringList());
}

TEST_F(PrepareTest, ACancelledPictureExportLeavesTheEarlierFile)
{
    QTemporaryDir dir;
    const QString output = dir.filePath("out.mp4");
    {
        QFile earlier(output);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier export");
    }
    EditSettings s;
    s.speeds = { SpeedRange{ newID(), 0, 4, 0.25 } }; // 16 s to encode: long enough to stop
    const auto material = VideoEditor::prepare(take(), s, nullptr);
    std::stop_source stop;
    // Requested before the export begins, so the first run meets a token that is already stopped.
    stop.request_stop();
    try {
        VideoEditor::exportPicture(material, output, {}, stop.get_token());
        FAIL() << "a stopped export completed";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.code(), MediaError::Code::cancelled);
    }
    // Stopped while it runs.
    std::stop_source later;
    std::atomic<int> ticks = 0;
    // A stop request can't be taken back, so this run needs a stop source of its own. The first
    // report triggers it, which proves that the export was under way.
    EXPECT_THROW(VideoEditor::exportPicture(material, output, [&](double) {
        if (++ticks == 1)
            later.request_stop();
    }, later.get_token()), MediaError);
    QFile f(output);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Checked once for both runs: neither the one stopped at the start nor the one stopped on the
    // way may touch the earlier file.
    EXPECT_EQ(f.readAll(), "an earlier export");
    EXPECT_EQ(strays(dir.path(), { "out.mp4" }), QStringList());
}

TEST_F(PrepareTest, APictureExportNeverReplacesItsOwnSource)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.mov");
    ASSERT_TRUE(QFile::copy(take(), source));
    ASSERT_TRUE(QFile::link(source, dir.filePath("alias.mp4")));
    // A hard link is the same file under a second name with nothing in its path to show it, so
    // comparing or resolving paths would miss it; the symbolic link above can be resolved.
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(dir.filePath("hard.mp4")).constData()), 0);
    const QByteArray before = fileDigest(source);
    EditSettings s;
    s.start = 1;
    s.end = 2;
    // The volume makes this an edited copy, whose asset is a composition and not the file, so the
    // source must be recognised through the composition.
    s.micVolume = 0.5f;
    const auto material = VideoEditor::prepare(source, s, nullptr);
    // The last target is the source's own path spelled differently, which a plain comparison of
    // strings would let through.
    for (const QString& target : { source, dir.filePath("alias.mp4"), dir.filePath("hard.mp4"), dir.filePath("./source.mov") }) {
        try {
            VideoEditor::exportPicture(material, target);
            ADD_FAILURE() << "exported over its source as " << target.toStdString();
        } catch (const EditorError& e) {
            EXPECT_EQ(e.kind(), EditorError::Kind::cannotExport);
            EXPECT_TRUE(e.reason().contains("source.mov") || e.reason().contains("reads")) << e.reason().toStdString();
        }
    }
    // One digest after all four attempts is enough, because the links share the source's content
    // and a write through any of them would change it.
    EXPECT_EQ(fileDigest(source), before);
    EXPECT_EQ(strays(dir.path(), { "source.mov", "alias.mp4", "hard.mp4" }), QStringList());
}
