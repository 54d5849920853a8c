#include "core/project/EditComposition.h"

#include "core/project/AudioSources.h"
#include "platform/media/ImageGenerator.h"

#include "support/MediaFixtures.h"
#include "support/StudioFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kestrine;
namespace media = kestrine::platform::media;

namespace {

// A 2 s movie at 30 frames a second, frame-numbered, with a microphone and a computer-audio track.
class EditCompositionTest : public testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.filePath("take.mov");
        test::TestMovie movie;
        movie.width = 160;
        movie.height = 120;
        movie.frames = 60;
        movie.audioTracks = {test::TestTrack{"Computer audio", true, 660}, test::TestTrack{"Microphone", true, 440}};
        test::writeTestMovie(path_, movie);
        asset_ = media::Asset::make(path_);
    }

    std::vector<media::Track> video() const { return asset_->tracks(media::MediaType::video); }

    QTemporaryDir dir_;
    QString path_;
    std::shared_ptr<media::FileAsset> asset_;
};

SpeedRange speed(double start, double end, double rate)
{
    return SpeedRange{QUuid::createUuid(), start, end, rate};
}

double seconds(const media::MediaTime& t)
{
    return t.seconds();
}

} // namespace

TEST_F(EditCompositionTest, OutputDurationFollowsThePlanAtEveryRate)
{
    // The sound tracks are found by their titles, whatever their order in the file.
    const AudioSources::Sources sources = AudioSources::load(*asset_);
    ASSERT_TRUE(sources.mic && sources.system);
    for (double rate : {0.25, 1.0, 8.0}) {
        SCOPED_TRACE(rate);
        const std::vector<SpeedRange> speeds{speed(0, 2, rate)};
        const EditPlan plan(0, 2, {}, speeds);
        ASSERT_NEAR(plan.outputDuration(), 2 / rate, 1e-9);

        const EditComposition::Composed composed =
            EditComposition::compose(plan, *asset_, video(), {*sources.mic, *sources.system});
        EXPECT_NEAR(seconds(composed.composition->duration()), 2 / rate, 1.0 / 6000);
        const auto tracks = composed.composition->tracks();
        ASSERT_EQ(tracks.size(), 3u);
        EXPECT_EQ(tracks[0].mediaType, media::MediaType::video);
        for (const auto& track : tracks)
            EXPECT_NEAR(seconds(track.timeRange.duration), 2 / rate, 1.0 / 6000);

        // The video track is in the id map; the audio list keeps the order given: mic, then system.
        ASSERT_EQ(composed.ids.size(), 1u);
        EXPECT_EQ(composed.ids.at(video()[0].trackID), tracks[0].trackID);
        ASSERT_EQ(composed.audioTracks.size(), 2u);
        EXPECT_EQ(composed.audioTracks[0]->trackID(), tracks[1].trackID);
        EXPECT_EQ(composed.audioTracks[1]->trackID(), tracks[2].trackID);
        // Each audio track's pieces come from the right source track.
        const auto micSegments = composed.audioTracks[0]->segments();
        ASSERT_FALSE(micSegments.empty());
        EXPECT_EQ(micSegments[0].track.trackID, sources.mic->trackID);
        EXPECT_EQ(composed.audioTracks[1]->segments()[0].track.trackID, sources.system->trackID);
        // A rate of exactly 1 is inserted without scaling.
        if (rate == 1)
            EXPECT_EQ(micSegments[0].rate(), 1);
        else
            EXPECT_NEAR(micSegments[0].rate(), rate, 1e-9);
    }
}

TEST_F(EditCompositionTest, OutputFramesShowThePlansSourceTimes)
{
    // Keep 0.2 … 1.9 s, cut 0.5 … 1.0 s, play 1.2 … 1.9 s at twice the speed.
    const std::vector<CutRange> cuts{CutRange{QUuid::createUuid(), 0.5, 1.0}};
    const std::vector<SpeedRange> speeds{speed(1.2, 1.9, 2)};
    const EditPlan plan(0.2, 1.9, cuts, speeds);
    const EditComposition::Composed composed = EditComposition::compose(plan, *asset_, video(), {});
    EXPECT_TRUE(composed.audioTracks.empty());
    ASSERT_EQ(composed.composition->tracks().size(), 1u);
    EXPECT_NEAR(seconds(composed.composition->duration()), plan.outputDuration(), 1.0 / 6000);

    media::ImageGenerator generator(composed.composition);
    generator.setRequestedTimeToleranceBefore(media::MediaTime::zero());
    generator.setRequestedTimeToleranceAfter(media::MediaTime::zero());
    for (double T = 0.01; T < plan.outputDuration() - 0.02; T += 0.07) {
        const double source = plan.sourceTime(T);
        const int expected = int(std::floor(source * 30 + 1e-6));
        const int shown = test::frameNumberOf(generator.image(media::MediaTime::fromSeconds(T, 600)));
        EXPECT_EQ(shown, expected) << "output " << T << " s, source " << source << " s";
    }
}

TEST_F(EditCompositionTest, EmptyPlansMissingKindsAndOverhangingPieces)
{
    const auto audio = asset_->tracks(media::MediaType::audio);

    // No pieces: one empty track per source track; video still gets its map entry.
    const EditComposition::Composed empty = EditComposition::compose(EditPlan(), *asset_, video(), audio);
    ASSERT_EQ(empty.composition->tracks().size(), 3u);
    EXPECT_EQ(seconds(empty.composition->duration()), 0);
    EXPECT_EQ(empty.ids.size(), 1u);
    EXPECT_EQ(empty.audioTracks.size(), 2u);

    // No video: only audio, no map.
    const EditPlan whole(0, 2, {}, {});
    const EditComposition::Composed soundOnly = EditComposition::compose(whole, *asset_, {}, audio);
    EXPECT_TRUE(soundOnly.ids.empty());
    ASSERT_EQ(soundOnly.composition->tracks().size(), 2u);
    EXPECT_EQ(soundOnly.composition->tracks()[0].mediaType, media::MediaType::audio);

    // A trim past the movie's end is clipped to each track's own media.
    const EditPlan longer(0.5, 5, {}, {});
    const EditComposition::Composed clipped = EditComposition::compose(longer, *asset_, video(), {});
    EXPECT_NEAR(seconds(clipped.composition->duration()), 1.5, 1.0 / 6000);

    // A piece wholly outside a track is skipped: lay a 1 s sound file with a plan that keeps
    // only 1.2 … 1.8 s and then 0.2 … 0.8 s at half speed.
    test::TestMovie shortSound;
    shortSound.video = false;
    shortSound.frames = 30;
    shortSound.audioTracks = {test::TestTrack{}};
    const QString soundPath = dir_.filePath("short.mov");
    test::writeTestMovie(soundPath, shortSound);
    const auto soundAsset = media::Asset::make(soundPath);
    const auto soundTrack = soundAsset->tracks(media::MediaType::audio).at(0);
    ASSERT_LE(seconds(soundTrack.timeRange.end()), 1.01);

    const std::vector<CutRange> cut{CutRange{QUuid::createUuid(), 0.8, 1.2}};
    const std::vector<SpeedRange> slow{speed(0.2, 0.8, 0.5)};
    const EditPlan plan(0.2, 1.8, cut, slow);
    ASSERT_EQ(plan.pieces().size(), 2u);
    auto into = media::Composition::make();
    media::CompositionTrack* laid =
        EditComposition::lay(plan, *soundAsset, soundTrack, *into, media::MediaType::audio);
    ASSERT_NE(laid, nullptr);
    EXPECT_EQ(laid->mediaType(), media::MediaType::audio);
    // Only the first piece has sound: 0.6 s played at half speed.
    EXPECT_NEAR(seconds(laid->timeRange().duration), 1.2, 1.0 / 6000);
    // An empty plan lays an empty track.
    EXPECT_EQ(seconds(EditComposition::lay(EditPlan(), *soundAsset, soundTrack, *into, media::MediaType::audio)
                          ->timeRange()
                          .duration),
              0);
}

namespace {

// What laying out a plan gave when every piece was inserted on its own, reading the source
// track's segments again each time: the reference the faster layout must equal exactly.
std::vector<std::vector<media::TrackSegment>> layPieceByPiece(const EditPlan& plan, const media::Asset& asset,
                                                              const std::vector<media::Track>& tracks)
{
    const auto editTime = [](double s) { return media::MediaTime::fromSeconds(s, media::editTimescale); };
    auto composition = media::Composition::make();
    std::vector<std::vector<media::TrackSegment>> out;
    for (const media::Track& track : tracks) {
        media::CompositionTrack* into = composition->addMutableTrack(track.mediaType);
        for (const EditPlan::Piece& piece : plan.pieces()) {
            const media::MediaTimeRange range =
                media::MediaTimeRange::fromStartEnd(editTime(piece.sourceStart), editTime(piece.sourceEnd))
                    .intersection(track.timeRange);
            if (!range.isValid() || !(range.duration.seconds() > 0))
                continue;
            const double offset = (range.start.seconds() - piece.sourceStart) / piece.rate;
            const media::MediaTime at = editTime(piece.outputStart) + editTime(offset);
            into->insertTimeRange(range, asset, track, at);
            if (piece.rate != 1)
                into->scaleTimeRange(media::MediaTimeRange(at, range.duration),
                                     editTime(range.duration.seconds() / piece.rate));
        }
        out.push_back(into->segments());
    }
    return out;
}

std::string describe(const std::vector<media::TrackSegment>& segments)
{
    std::string out;
    for (const media::TrackSegment& s : segments)
        out += QStringLiteral("  [%1/%2 +%3/%4] %5 track %6 [%7/%8 +%9/%10]\n")
                   .arg(s.target.start.value).arg(s.target.start.timescale)
                   .arg(s.target.duration.value).arg(s.target.duration.timescale)
                   .arg(s.file ? "file" : "empty").arg(s.track.trackID)
                   .arg(s.source.start.value).arg(s.source.start.timescale)
                   .arg(s.source.duration.value).arg(s.source.duration.timescale)
                   .toStdString();
    return out;
}

// Segment by segment, the empty ones by where they lie alone (their source is no time, and an
// invalid time equals nothing, itself included).
bool sameSegments(const std::vector<media::TrackSegment>& a, const std::vector<media::TrackSegment>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const media::TrackSegment& x, const media::TrackSegment& y) {
        return x.isEmpty() || y.isEmpty() ? x.isEmpty() && y.isEmpty() && x.target == y.target : x == y;
    });
}

} // namespace

// The layout reads each source track once and makes room for its pieces up front; its segments
// must be the very ones inserting piece by piece gives, over plans of many small pieces, odd
// rates, pieces past the source's end, and a source that is itself pieces with gaps between.
TEST_F(EditCompositionTest, LayoutEqualsInsertingEveryPieceOnItsOwn)
{
    // A source of several file stretches with empty stretches between, as a recording's redrawn
    // composition can be.
    auto pieced = media::Composition::make();
    std::vector<media::Track> piecedTracks;
    for (const media::Track& track : asset_->tracks()) {
        media::CompositionTrack* into = pieced->addMutableTrack(track.mediaType);
        const auto t = [](double s) { return media::MediaTime::fromSeconds(s, media::editTimescale); };
        into->insertTimeRange(media::MediaTimeRange::fromStartEnd(t(0), t(0.7)), *asset_, track, t(0));
        into->insertTimeRange(media::MediaTimeRange::fromStartEnd(t(1.1), t(1.6)), *asset_, track, t(0.9));
        into->insertTimeRange(media::MediaTimeRange::fromStartEnd(t(0.2), t(0.5)), *asset_, track, t(1.7));
    }
    for (const media::Track& track : pieced->tracks())
        piecedTracks.push_back(track);

    std::vector<CutRange> manyCuts;
    std::vector<SpeedRange> manySpeeds;
    for (int i = 0; i < 20; ++i) {
        const double t = i * 0.1;
        manyCuts.push_back(CutRange{QUuid::createUuid(), t + 0.02, t + 0.045});
        manySpeeds.push_back(speed(t + 0.05, t + 0.08, i % 3 == 0 ? 3.0 : i % 3 == 1 ? 0.3 : 1.7));
    }
    struct Case {
        const char* name;
        double start, end;
        std::vector<CutRange> cuts;
        std::vector<SpeedRange> speeds;
    };
    const std::vector<Case> cases{
        {"plain trim", 0.1, 1.9, {}, {}},
        {"one cut", 0, 2, {CutRange{QUuid::createUuid(), 0.5, 0.8}}, {}},
        {"cuts and speeds", 0.05, 2, {CutRange{QUuid::createUuid(), 0.3, 0.4}}, {speed(0.6, 1.3, 2.5), speed(1.5, 1.9, 0.4)}},
        {"twenty cuts and twenty speeds", 0, 2, manyCuts, manySpeeds},
        {"thirds", 0, 2, {}, {speed(0, 2.0 / 3, 1.0 / 3), speed(2.0 / 3, 4.0 / 3, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditPlan plan(c.start, c.end, c.cuts, c.speeds);
        ASSERT_GE(plan.pieces().size(), c.cuts.size() + c.speeds.size());
        for (const bool fromPieces : {false, true}) {
            SCOPED_TRACE(fromPieces ? "a source of pieces" : "a movie file");
            const media::Asset& source = fromPieces ? static_cast<const media::Asset&>(*pieced) : *asset_;
            const std::vector<media::Track> all = fromPieces ? piecedTracks : asset_->tracks();
            std::vector<media::Track> video, audio;
            for (const media::Track& track : all)
                (track.mediaType == media::MediaType::video ? video : audio).push_back(track);
            std::vector<media::Track> ordered = video;
            ordered.insert(ordered.end(), audio.begin(), audio.end());

            const EditComposition::Composed composed = EditComposition::compose(plan, source, video, audio);
            const auto expected = layPieceByPiece(plan, source, ordered);
            const auto tracks = composed.composition->tracks();
            ASSERT_EQ(tracks.size(), expected.size());
            for (std::size_t i = 0; i < tracks.size(); ++i) {
                const std::vector<media::TrackSegment> got = composed.composition->segments(tracks[i].trackID);
                ASSERT_GT(got.size(), 0u);
                EXPECT_TRUE(sameSegments(got, expected[i])) << "track " << i << ":\n" << describe(got) << "against\n" << describe(expected[i]);
            }
        }
    }
}
