/*
 * Checks track edits, composed video and mixed sound by writing small movies to a temporary folder
 * and reading them back through the media classes. The edit tests turn a track's segments into
 * seconds and compare them with a list of expected pieces. The reading tests go on through
 * AssetReader or ImageGenerator and look at frame numbers, pixels or samples. Scale ranges and
 * insertion points are in composition time, so each edit has to allow for the lengths left by the
 * edits before it. RecordingCompositor sits between reader and test and notes which tracks had a
 * picture at each output time.
 */
#include "platform/media/AssetReader.h"
#include "platform/media/Composition.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/VideoComposition.h"

#include "platform/image/Filter.h"
#include "support/MediaFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

using namespace kestrine::platform::media;
using namespace kestrine::test;
namespace image = kestrine::platform::image;

namespace {

// Builds times in the shared edit timescale, so the expected values in equality checks are rounded
// the same way as the times handed to the edits.
MediaTime at(double seconds) { return MediaTime::fromSeconds(seconds, editTimescale); }
// Takes a start and an end, while the two-argument MediaTimeRange constructor takes a start and a
// length: span(3, 5) lasts 2 s.
MediaTimeRange span(double from, double to) { return MediaTimeRange::fromStartEnd(at(from), at(to)); }

// A 6 s frame-numbered movie with one sound track.
std::shared_ptr<FileAsset> sixSeconds(const QTemporaryDir& dir, const QString& name = "source.mov")
{
    const QString path = dir.filePath(name);
    TestMovie movie;
    // 180 frames last 6 s, which is 30 a second, so frame n shows from n / 30 s.
    movie.frames = 180;
    movie.audioTracks = { TestTrack {} };
    writeTestMovie(path, movie);
    return Asset::make(path);
}

// A segment as seconds: target start, target end, source start, source end (−1: empty).
struct Piece {
    double from, to, sourceFrom, sourceTo;
};

// Reduces segments to plain seconds. For an empty segment the source range isn't read; both source
// ends become −1, a value no real source time here can have.
std::vector<Piece> piecesOf(const std::vector<TrackSegment>& segments)
{
    std::vector<Piece> out;
    for (const auto& s : segments)
        out.push_back({ s.target.start.seconds(), s.target.end().seconds(), s.isEmpty() ? -1 : s.source.start.seconds(),
            s.isEmpty() ? -1 : s.source.end().seconds() });
    return out;
}

void expectPieces(const std::vector<TrackSegment>& segments, const std::vector<Piece>& expected)
{
    const auto got = piecesOf(segments);
    // A fatal assertion in a helper leaves the helper, not the calling test. Here it keeps the
    // loop below from indexing past the shorter list.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i].from, expected[i].from) << "piece " << i;
        EXPECT_DOUBLE_EQ(got[i].to, expected[i].to) << "piece " << i;
        EXPECT_DOUBLE_EQ(got[i].sourceFrom, expected[i].sourceFrom) << "piece " << i;
        EXPECT_DOUBLE_EQ(got[i].sourceTo, expected[i].sourceTo) << "piece " << i;
    }
}

} // namespace

// Each case runs its edits on a fresh track and lists the pieces that must result, so no case sees
// another's edits. The lambdas borrow file and video by reference; both outlive the loop that
// calls them.
TEST(Composition, InsertsScalesAndLeavesGapsAsEditsDescribe)
{
    QTemporaryDir dir;
    auto file = sixSeconds(dir);
    const Track video = file->tracks(MediaType::video).at(0);

    struct Case {
        const char* name;
        std::function<void(CompositionTrack&)> edit;
        std::vector<Piece> expected;
    };
    const std::vector<Case> cases = {
        { "cuts and speeds laid end to end",
            [&](CompositionTrack& t) {
                t.insertTimeRange(span(0, 2), *file, video, at(0));
                t.insertTimeRange(span(3, 5), *file, video, at(2));
                // The range is in composition time: 2–4 s is the piece inserted just above. Its 2
                // s of source now play in 1 s, so the track ends at 3 s, where the next insertion
                // goes.
                t.scaleTimeRange(span(2, 4), at(1));
                t.insertTimeRange(span(5, 6), *file, video, at(3));
                // Half speed: the single second of source 5–6 s takes 2 s and ends at 5 s.
                t.scaleTimeRange(span(3, 4), at(2));
            },
            { { 0, 2, 0, 2 }, { 2, 3, 3, 5 }, { 3, 5, 5, 6 } } },
        { "an insertion inside a piece splits it and moves the rest later",
            [&](CompositionTrack& t) {
                t.insertTimeRange(span(0, 4), *file, video, at(0));
                // The insertion point lies inside the first piece. Source 0–1 s stays, the new
                // second takes 1–2 s, and source 1–4 s moves to 2–5 s.
                t.insertTimeRange(span(4, 5), *file, video, at(1));
            },
            { { 0, 1, 0, 1 }, { 1, 2, 4, 5 }, { 2, 5, 1, 4 } } },
        { "an insertion beyond the end leaves an empty stretch before it",
            [&](CompositionTrack& t) { t.insertTimeRange(span(0, 1), *file, video, at(2)); },
            { { 0, 2, -1, -1 }, { 2, 3, 0, 1 } } },
        { "an empty stretch pushes what follows",
            [&](CompositionTrack& t) {
                t.insertTimeRange(span(0, 2), *file, video, at(0));
                // The gap pushes rather than overwrites: source 1–2 s is kept and starts half a
                // second later, at 1.5 s.
                t.insertEmptyTimeRange(span(1, 1.5));
            },
            { { 0, 1, 0, 1 }, { 1, 1.5, -1, -1 }, { 1.5, 2.5, 1, 2 } } },
        { "a range beyond the source's media is empty there",
            [&](CompositionTrack& t) { t.insertTimeRange(span(5, 8), *file, video, at(0)); },
            { { 0, 1, 5, 6 }, { 1, 3, -1, -1 } } },
        { "empty stretches side by side are one",
            [&](CompositionTrack& t) {
                t.insertTimeRange(span(0, 2), *file, video, at(0));
                t.insertEmptyTimeRange(span(1, 1.5));
                // This gap begins where the previous one ends, so the list must hold one empty
                // piece of 1–2 s instead of two halves.
                t.insertEmptyTimeRange(span(1.5, 2));
            },
            { { 0, 1, 0, 1 }, { 1, 2, -1, -1 }, { 2, 3, 1, 2 } } },
        { "the stretch before an insertion beyond an empty end joins it",
            [&](CompositionTrack& t) {
                t.insertEmptyTimeRange(span(0, 1));
                // The track ends at 1 s, so inserting at 3 s leaves 2 s to fill. That stretch
                // follows an empty second, and together they count as one piece of 0–3 s.
                t.insertTimeRange(span(0, 1), *file, video, at(3));
            },
            { { 0, 3, -1, -1 }, { 3, 4, 0, 1 } } },
        { "a quarter speed takes four times as long, and scaling a part of a piece splits it",
            [&](CompositionTrack& t) {
                t.insertTimeRange(span(0, 2), *file, video, at(0));
                // Just the first half of the piece is scaled. Source 0–1 s fills 0–4 s, and source
                // 1–2 s keeps its speed but moves to 4–5 s.
                t.scaleTimeRange(span(0, 1), at(4));
            },
            { { 0, 4, 0, 1 }, { 4, 5, 1, 2 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = Composition::make();
        CompositionTrack* track = composition->addMutableTrack(MediaType::video);
        ASSERT_NE(track, nullptr);
        c.edit(*track);
        expectPieces(track->segments(), c.expected);
        // The duration reaches the end of the last piece even when that piece is empty, as in the
        // case that asks for source 5–8 s of a 6 s file and ends at 3 s.
        EXPECT_EQ(composition->duration(), at(c.expected.back().to));
        EXPECT_EQ(composition->tracks().at(0).timeRange, MediaTimeRange(MediaTime::zero(), at(c.expected.back().to)));
        // The composition track was given no size of its own, so it must report that of the
        // inserted video.
        EXPECT_EQ(composition->tracks().at(0).naturalSize, QSizeF(320, 240));
    }
}

// An edit of many pieces, laid end to end as an edit plan lays them, every other one slowed to
// half speed, with a gap in the middle: each piece where it belongs.
TEST(Composition, ManyPiecesLaidEndToEnd)
{
    QTemporaryDir dir;
    auto file = sixSeconds(dir);
    const Track video = file->tracks(MediaType::video).at(0);
    auto composition = Composition::make();
    CompositionTrack* track = composition->addMutableTrack(MediaType::video);
    std::vector<Piece> expected;
    // Running end of the output, where the next piece goes. Its steps are multiples of 0.25, which
    // a double holds exactly, so 400 additions bring no rounding error.
    double out = 0;
    for (int k = 0; k < 400; ++k) {
        // No call inserts this gap. Moving the position 0.25 s past the track's end makes the next
        // insertion leave an empty stretch, which must show up as a piece of its own.
        if (k == 200) {
            expected.push_back({ out, out + 0.25, -1, -1 });
            out += 0.25;
        }
        // Source starts cycle through 0, 0.5 … 4.5 s, so the latest range ends at 5 s, inside the
        // 6 s file, and no piece runs out of media.
        const double from = (k % 10) * 0.5;
        track->insertTimeRange(span(from, from + 0.5), *file, video, at(out));
        double length = 0.5;
        if (k % 2) {
            // The piece is slowed before the next one is inserted, because the next position
            // already counts the new length. For k = 1 the piece at 0.5–1 s grows to 0.5–1.5 s.
            track->scaleTimeRange(span(out, out + 0.5), at(1));
            length = 1;
        }
        expected.push_back({ out, out + length, from, from + 0.5 });
        out += length;
    }
    expectPieces(track->segments(), expected);
}

TEST(Composition, PiecesOfACompositionFlattenToTheirFiles)
{
    QTemporaryDir dir;
    auto file = sixSeconds(dir);
    const Track video = file->tracks(MediaType::video).at(0);
    auto inner = Composition::make();
    CompositionTrack* t = inner->addMutableTrack(MediaType::video);
    t->insertTimeRange(span(0, 2), *file, video, at(0));
    t->insertTimeRange(span(3, 5), *file, video, at(2));
    t->scaleTimeRange(span(2, 4), at(1));
    // The inner track ends at 3 s, so this adds an empty second at its tail for the outer range to
    // run into.
    t->insertEmptyTimeRange(span(3, 4));

    auto outer = Composition::make();
    CompositionTrack* o = outer->addMutableTrack(MediaType::video);
    // Cuts across all three inner pieces. Inner 1–2 s is source 1–2 s, inner 2–3 s is source 3–5 s
    // at double speed, and inner 3–3.5 s is empty; each lands 1 s earlier in the outer track.
    o->insertTimeRange(span(1, 3.5), *inner, inner->tracks().at(0), at(0));
    const auto segments = o->segments();
    expectPieces(segments, { { 0, 1, 1, 2 }, { 1, 2, 3, 5 }, { 2, 2.5, -1, -1 } });
    for (const auto& s : segments) {
        if (!s.isEmpty()) {
            // The segment must name the movie file, not the inner composition it was taken
            // through.
            EXPECT_EQ(s.file, file);
        }
    }
}

TEST(Composition, TracksRefuseWrongKindsAndTakenIdentifiers)
{
    QTemporaryDir dir;
    auto file = sixSeconds(dir);
    auto composition = Composition::make();
    CompositionTrack* video = composition->addMutableTrack(MediaType::video);
    CompositionTrack* audio = composition->addMutableTrack(MediaType::audio);
    ASSERT_TRUE(video && audio);
    EXPECT_NE(video->trackID(), audio->trackID());
    EXPECT_EQ(composition->addMutableTrack(MediaType::other), nullptr);
    // Asking for an identifier already in use gives null; no other identifier is substituted.
    EXPECT_EQ(composition->addMutableTrack(MediaType::audio, audio->trackID()), nullptr);
    EXPECT_EQ(composition->mutableTrack(audio->trackID()), audio);
    EXPECT_EQ(composition->mutableTrack(99), nullptr);

    const Track sound = file->tracks(MediaType::audio).at(0);
    EXPECT_THROW(video->insertTimeRange(span(0, 1), *file, sound, at(0)), MediaError);
    EXPECT_THROW(audio->insertTimeRange(MediaTimeRange(), *file, sound, at(0)), MediaError);
    EXPECT_THROW(audio->scaleTimeRange(span(0, 1), MediaTime::zero()), MediaError);
    // A copy of a valid track with just its identifier changed. The kind still matches, so the
    // unknown identifier is what gets it refused.
    Track missing = sound;
    missing.trackID = 42;
    EXPECT_THROW(audio->insertTimeRange(span(0, 1), *file, missing, at(0)), MediaError);
    // The refused calls must leave nothing behind, not even an empty stretch.
    EXPECT_TRUE(audio->segments().empty());
    // Asking for the segments of an unknown track throws, whereas mutableTrack answers an unknown
    // identifier with null.
    EXPECT_THROW(composition->segments(99), MediaError);
}

namespace {

// Records what it was given for each output time and draws the first track's picture, or
// black where it is missing.
class RecordingCompositor : public VideoCompositor {
public:
    struct Seen {
        std::set<std::int32_t> present;
    };
    // Guards seen while requests are being recorded. The test reads seen without it, after the
    // reader has completed.
    std::mutex mutex;
    // Keyed by output time in seconds. A second request for the same time would overwrite the
    // first, so the map's size counts distinct times.
    std::map<double, Seen> seen;

    void startRequest(const std::shared_ptr<VideoCompositionRequest>& request) override
    {
        Seen s;
        // A track with nothing to show at this time yields a null frame, and its identifier stays
        // out of the set.
        for (const std::int32_t id : request->sourceTrackIDs())
            if (request->sourceFrame(id))
                s.present.insert(id);
        {
            std::lock_guard lock(mutex);
            seen[request->compositionTime().seconds()] = s;
        }
        auto out = request->renderContext().newPixelBuffer();
        // The picture drawn is that of the first identifier in the request, so the order of the
        // list matters. front() needs at least one entry.
        auto first = request->sourceFrame(request->sourceTrackIDs().front());
        if (first)
            request->finish(first);
        else {
            out->fill(0, 0, 0, 255);
            request->finish(out);
        }
    }
};

} // namespace

TEST(Composition, CompositorGetsEachTimesSourcePicturesAndTheReaderHandsFramesOutInOrder)
{
    QTemporaryDir dir;
    auto file = sixSeconds(dir);
    const Track video = file->tracks(MediaType::video).at(0);
    // Track a: 0…2 s of the file; track b: empty for 1 s, then 1…3 s of the file at double speed.
    auto composition = Composition::make();
    CompositionTrack* a = composition->addMutableTrack(MediaType::video);
    CompositionTrack* b = composition->addMutableTrack(MediaType::video);
    a->insertTimeRange(span(0, 2), *file, video, at(0));
    b->insertEmptyTimeRange(span(0, 1));
    b->insertTimeRange(span(1, 3), *file, video, at(1));
    // Squeezes source 1–3 s into output 1–2 s, so both tracks end at 2 s.
    b->scaleTimeRange(span(1, 3), at(1));

    auto compositor = std::make_shared<RecordingCompositor>();
    auto vc = std::make_shared<VideoComposition>();
    vc->renderSize = QSize(320, 240);
    auto instruction = std::make_shared<VideoCompositionInstruction>();
    instruction->timeRange = span(0, 2);
    // Track b comes first, which makes it the one the compositor draws; track a is still fetched
    // and recorded.
    instruction->requiredSourceTrackIDs = { b->trackID(), a->trackID() };
    vc->instructions = { instruction };
    // The factory hands back the same object the test holds, so what it recorded can be read
    // afterwards.
    vc->customVideoCompositor = [compositor] { return compositor; };

    AssetReader reader(composition);
    auto& out = reader.addVideoCompositionOutput(vc);
    ASSERT_TRUE(reader.startReading());
    std::vector<int> numbers;
    // Lies before any real time, so the first frame passes the ordering check too.
    MediaTime last = MediaTime::negativeInfinity();
    while (auto f = out.copyNext()) {
        EXPECT_GT(f->time, last);
        last = f->time;
        EXPECT_EQ(f->duration, frameDuration);
        numbers.push_back(readFrameNumber(*f->buffer));
    }
    EXPECT_EQ(reader.status(), AssetReader::Status::completed);
    ASSERT_EQ(numbers.size(), 60u);
    // Track b (asked for first) shows black for its first second, then file frames 30, 32, 34…
    for (int k = 0; k < 30; ++k)
        EXPECT_EQ(numbers[k], 0) << k; // black reads as all-zero bits
    // At double speed each output frame advances two source frames: output 30 shows source frame
    // 30, output 31 shows 32, and output 59 shows 88.
    for (int k = 30; k < 60; ++k)
        EXPECT_EQ(numbers[k], 30 + 2 * (k - 30)) << k;

    ASSERT_EQ(compositor->seen.size(), 60u);
    for (const auto& [time, s] : compositor->seen) {
        EXPECT_TRUE(s.present.count(a->trackID())) << time;
        // Track b must have a picture from exactly 1.0 s on, where its piece starts, and none
        // during its gap.
        EXPECT_EQ(s.present.count(b->trackID()) == 1, time >= 1.0) << time;
    }
}

TEST(Composition, FilterHandlerDrawsEachFrameAndTheImageGeneratorShowsIt)
{
    QTemporaryDir dir;
    auto file = sixSeconds(dir);
    // The picture moved up by half its height over a blue background: the top half of each
    // frame is the bottom half of the source, the bottom half is blue.
    std::atomic<int> calls { 0 };
    auto vc = VideoComposition::withFilterHandler(*file, [&](VideoCompositionFilterRequest& r) {
        ++calls;
        const image::Image blue = image::Image::constantColor({ 0, 0, 1, 1 });
        // Positive y points up here, while bitmap rows count down from the top. Moving by 120
        // brings source rows 120–239 to rows 0–119 and leaves the rows below for the blue.
        r.finish(r.sourceImage().translated(0, r.renderSize().height() / 2.0).composited(blue));
    });
    EXPECT_EQ(vc->renderSize, QSize(320, 240));
    EXPECT_EQ(vc->frameDuration, frameDuration);

    ImageGenerator generator(file);
    generator.setVideoComposition(vc);
    // With no tolerance on either side the generator must return the requested time itself; 1.5 s
    // is the start of frame 45.
    generator.setRequestedTimeToleranceBefore(MediaTime::zero());
    generator.setRequestedTimeToleranceAfter(MediaTime::zero());
    MediaTime actual;
    const image::Bitmap picture = generator.image(at(1.5), &actual);
    EXPECT_EQ(actual, at(1.5));
    ASSERT_EQ(picture.width(), 320);
    ASSERT_EQ(picture.height(), 240);
    // Row 200 lies in the uncovered lower half. Red is byte 0 and blue byte 2, so a low first and
    // a high third value mean blue.
    const std::uint8_t* bottom = picture.pixel(160, 200);
    EXPECT_LT(bottom[0], 10);
    EXPECT_GT(bottom[2], 245);
    // Field 0 of the pattern (red) now sits in the top half on the left.
    const std::uint8_t* top = picture.pixel(40, 60);
    // Row 60 shows what was source row 180. The margin of 12 levels allows for losses in
    // compression and colour conversion.
    EXPECT_NEAR(top[0], patternColours[0].r, 12);
    EXPECT_NEAR(top[1], patternColours[0].g, 12);
    EXPECT_GE(calls.load(), 1);

    // A time between frames takes the frame that shows then when the tolerance allows it.
    generator.setRequestedTimeToleranceBefore(MediaTime(1, 10));
    // 1.51 s falls between frame 45 at 1.5 s and frame 46 at about 1.533 s. Reaching back up to
    // 0.1 s finds frame 45; the tolerance after is still zero.
    generator.image(at(1.51), &actual);
    EXPECT_EQ(actual, MediaTime(45, 30));
}

TEST(Composition, ReadsScaledSoundAtItsPlaceWithItsPitch)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.mov");
    TestMovie movie;
    movie.frames = 120;
    movie.audioTracks = { TestTrack { std::nullopt, true, 1000, 0.5 } };
    writeTestMovie(path, movie);
    auto file = Asset::make(path);
    const Track sound = file->tracks(MediaType::audio).at(0);

    // 1 s of silence, 2 s of tone at double speed, 1 s at half speed: 3 s.
    auto composition = Composition::make();
    CompositionTrack* t = composition->addMutableTrack(MediaType::audio);
    t->insertEmptyTimeRange(span(0, 1));
    t->insertTimeRange(span(0, 2), *file, sound, at(1));
    // The 2 s inserted at 1 s now last 1 s, so the track ends at 2 s, where the next piece goes.
    t->scaleTimeRange(span(1, 3), at(1));
    t->insertTimeRange(span(2, 2.5), *file, sound, at(2));
    t->scaleTimeRange(span(2, 2.5), at(1));
    ASSERT_EQ(composition->duration(), at(3));

    AssetReader reader(composition);
    // The mix addresses the track by its identifier. A volume of 0.5 on a tone of peak 0.5 gives
    // the 0.25 checked below.
    auto& out = reader.addAudioMixOutput({ composition->tracks().at(0) }, AudioFormat { 48000, 1, SampleFormat::float32 },
        AudioMix { { { composition->tracks().at(0).trackID, 0.5f } } });
    ASSERT_TRUE(reader.startReading());
    std::vector<float> samples;
    // One buffer serves all reads, so its samples are appended before the next copyNext refills
    // it.
    AudioBuffer b;
    while (out.copyNext(b))
        samples.insert(samples.end(), b.floats(), b.floats() + b.sampleCount());
    ASSERT_EQ(reader.status(), AssetReader::Status::completed);
    // The leading silence has to be delivered as samples as well; otherwise the total would fall
    // short by 48000.
    ASSERT_EQ(samples.size(), 3u * 48000u);

    auto slice = [&](double from, double to) {
        return std::vector<float>(samples.begin() + std::ptrdiff_t(from * 48000), samples.begin() + std::ptrdiff_t(to * 48000));
    };
    auto peak = [](const std::vector<float>& v) {
        float p = 0;
        for (float x : v)
            p = std::max(p, std::fabs(x));
        return p;
    };
    EXPECT_LT(peak(slice(0, 0.95)), 1e-4f);
    // Sound merely played faster or slower would read 2000 Hz here and 500 Hz in the next window.
    // Both windows keep 0.1 s away from the joins.
    EXPECT_NEAR(zeroCrossingFrequency(slice(1.1, 1.9), 48000), 1000, 5);
    EXPECT_NEAR(zeroCrossingFrequency(slice(2.1, 2.9), 48000), 1000, 5);
    EXPECT_NEAR(peak(slice(1.1, 1.9)), 0.25f, 0.05f); // the mix's half volume

    // Every speed the editor offers keeps the pitch and lasts source length / rate.
    for (const double rate : { 0.25, 8.0 }) {
        SCOPED_TRACE(rate);
        auto c = Composition::make();
        CompositionTrack* track = c->addMutableTrack(MediaType::audio);
        track->insertTimeRange(span(0, 2), *file, sound, at(0));
        // Rate 0.25 stretches 2 s to 8 s, or 384000 samples; rate 8 shrinks them to 0.25 s, or
        // 12000 samples.
        track->scaleTimeRange(span(0, 2), at(2 / rate));
        AssetReader r(c);
        auto& o = r.addAudioOutput(c->tracks().at(0), AudioFormat { 48000, 1, SampleFormat::float32 });
        ASSERT_TRUE(r.startReading());
        std::vector<float> all;
        while (o.copyNext(b))
            all.insert(all.end(), b.floats(), b.floats() + b.sampleCount());
        ASSERT_EQ(all.size(), std::size_t(2 / rate * 48000));
        // Leaves out a fifth at each end, where the tone starts and stops. The shortest case keeps
        // 7200 of 12000 samples, still 150 periods of 1 kHz.
        const std::size_t margin = all.size() / 5;
        EXPECT_NEAR(zeroCrossingFrequency(std::vector<float>(all.begin() + std::ptrdiff_t(margin), all.end() - std::ptrdiff_t(margin)), 48000),
            1000, 5);
    }
}

TEST(VideoCompositionRenderContext, ConsumerBuffersAreInTheConsumersFormat)
{
    using kestrine::platform::image::PixelFormat;
    using kestrine::platform::image::YCbCrMatrix;
    // An encoder's context hands out NV12 (BT.709) at the render size beside its BGRA buffers.
    VideoCompositionRenderContext encoder(QSize(33, 17), MediaTime(1, 30), PixelFormat::NV12);
    const auto nv12 = encoder.newConsumerPixelBuffer();
    ASSERT_TRUE(nv12);
    EXPECT_EQ(nv12->format(), PixelFormat::NV12);
    EXPECT_EQ(nv12->matrix(), YCbCrMatrix::Bt709);
    EXPECT_EQ(nv12->width(), 33);
    EXPECT_EQ(nv12->height(), 17);
    EXPECT_EQ(encoder.newPixelBuffer()->format(), PixelFormat::BGRA);
    // Any other consumer gets BGRA either way.
    VideoCompositionRenderContext plain(QSize(33, 17), MediaTime(1, 30));
    EXPECT_EQ(plain.newConsumerPixelBuffer()->format(), PixelFormat::BGRA);
}
