// Pictures of a movie at chosen times.
#include "platform/media/Asset.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/Composition.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/MediaError.h"
#include "support/ExportFixtures.h"
#include "support/MediaFixtures.h"

#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace kestrine::platform::media;
using namespace kestrine::test;

// Frames last 20 ticks of 1/600 s, and each request falls 5 ticks into its frame, so a zero
// tolerance must still find the frame on show. For frame 7 the request is 145/600, inside 140/600
// to 160/600.
TEST(ImageGenerator, PictureAtATimeExactlyOrWithinTolerance)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("take.mov");
    TestMovie m;
    m.frames = 90; // key frames at 0 and 2 s
    writeTestMovie(path, m);
    // The decoder on every core (the default), on one, on two: the same pictures.
    for (int threads : { 1, 2 }) {
        ImageGenerator generator(Asset::make(path));
        generator.setDecoderThreadCount(threads);
        generator.setRequestedTimeToleranceBefore(MediaTime::zero());
        generator.setRequestedTimeToleranceAfter(MediaTime::zero());
        // The order matters. 40 to 12 goes back in time, and 89 lies behind the second key frame
        // (frame 60), so one generator has to decode onwards, seek back and cross a key frame.
        for (int frame : { 0, 7, 40, 12, 89 })
            EXPECT_EQ(readFrameNumber(generator.image(MediaTime(frame * 20 + 5, 600))), frame) << threads << " threads";
    }
    ImageGenerator generator(Asset::make(path));
    generator.setRequestedTimeToleranceBefore(MediaTime::zero());
    generator.setRequestedTimeToleranceAfter(MediaTime::zero());
    // In rising order (decoding on), then back (a seek), then the last frame.
    for (int frame : { 0, 7, 8, 40, 65, 12, 89 }) {
        MediaTime actual;
        const auto picture = generator.image(MediaTime(frame * 20 + 5, 600), &actual);
        EXPECT_EQ(readFrameNumber(picture), frame);
        // The reported time is the start of the frame, not the time asked for: a request at
        // 145/600 reports 7/30, which is 140/600.
        EXPECT_EQ(actual, MediaTime(frame, 30));
    }
    // With a wide tolerance the key frame before the time will do.
    generator.setRequestedTimeToleranceBefore(MediaTime(2, 1));
    MediaTime actual;
    // The request is for frame 50, and 2 s before it reaches past the start of the movie, so any
    // frame from 0 to 50 is allowed. The tolerance after is still zero, hence the upper bound on
    // the reported time.
    const auto loose = generator.image(MediaTime(50, 30), &actual);
    EXPECT_LE(actual, MediaTime(50, 30));
    EXPECT_GE(actual, MediaTime::zero());
    // Which frame comes back is left open, but the picture and the reported time must agree: the
    // time multiplied by 30 gives the number read from the picture.
    EXPECT_EQ(readFrameNumber(loose), int(std::lround(actual.seconds() * 30)));
}

// One generator is used throughout. The two failing requests come before the good one, so a
// failure that left the generator unusable would show in the picture that follows.
TEST(ImageGenerator, EachFailedRequestFailsAloneAndTransformAndSizeApply)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("portrait.mov");
    {
        AssetWriter writer(path, FileType::quickTimeMovie);
        VideoSettings vs;
        vs.width = 320;
        vs.height = 240;
        auto& video = writer.addVideoInput(vs);
        // Maps (x, y) to (240 - y, x). The shift of 240 brings the turned picture back to
        // coordinates from zero up, covering 240 × 320.
        video.setTransform(QTransform(0, 1, -1, 0, 240, 0)); // a quarter turn clockwise
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(MediaTime::zero());
        for (int f = 0; f < 10; ++f) {
            // Each append waits for the input to be ready. The limit of 10 s turns a stalled
            // writer into a failed test instead of a hang.
            ASSERT_TRUE(video.waitUntilReady(std::chrono::seconds(10)));
            ASSERT_TRUE(video.append(testPattern(320, 240, f), MediaTime(f, 30)));
        }
        ASSERT_TRUE(writer.finishWriting());
    }
    auto asset = Asset::make(path);
    EXPECT_EQ(asset->tracks(MediaType::video)[0].preferredTransform, QTransform(0, 1, -1, 0, 240, 0));

    ImageGenerator generator(asset);
    generator.setAppliesPreferredTrackTransform(true);
    generator.setMaximumSize(QSizeF(120, 120));
    generator.setRequestedTimeToleranceBefore(MediaTime::zero());
    generator.setRequestedTimeToleranceAfter(MediaTime::zero());
    // The movie holds 10 frames at 30 per second, a third of a second, so 20 s is far past its
    // end.
    EXPECT_THROW(generator.image(MediaTime(20, 1)), MediaError);
    EXPECT_THROW(generator.image(MediaTime::invalid()), MediaError);
    const auto picture = generator.image(MediaTime(3, 30));
    // Upright it is 240 × 320; fitted into 120 × 120 it is 90 × 120.
    EXPECT_EQ(picture.width(), 90);
    EXPECT_EQ(picture.height(), 120);
    // The top band of the pattern (black and white blocks) now runs down the right side.
    const std::uint8_t* right = picture.pixel(85, 60);
    // With the turn, x in the picture runs against y in the pattern. At a scale of 0.375, x = 85
    // comes from about row 12, inside the top band, and x = 10 from about row 212, in the lower
    // part.
    const std::uint8_t* left = picture.pixel(10, 60);
    // Counts as grey when the largest and smallest of the three channels differ by less than 16,
    // so black and white pass whatever their brightness.
    auto grey = [](const std::uint8_t* p) { return std::max({ p[0], p[1], p[2] }) - std::min({ p[0], p[1], p[2] }) < 16; };
    EXPECT_TRUE(grey(right)) << int(right[0]) << "," << int(right[1]) << "," << int(right[2]);
    EXPECT_FALSE(grey(left));
}

namespace {

// Where the test pattern shows upright: turned and flipped only, fitted into 120 × 120.
struct TrackMatrixCase {
    const char* name;
    QTransform matrix;                // the track header's matrix
    std::optional<QTransform> upright; // the turn and flip it stands for; none: an error
};

// Scale, shear and translation must drop out, so no expected matrix has a translation and the
// stretched and sheared case comes out as the identity. The last three have a zero determinant,
// for instance 1·1 - 1·1, so no turn can be read from them and an error is expected.
const TrackMatrixCase trackMatrixCases[] = {
    { "a scale of 32767", QTransform(32767, 0, 0, 32767, 0, 0), QTransform() },
    { "a scale of 1/65536", QTransform(1.0 / 65536, 0, 0, 1.0 / 65536, 0, 0), QTransform() },
    { "a mirror", QTransform(-1, 0, 0, 1, 320, 0), QTransform(-1, 0, 0, 1, 0, 0) },
    { "a quarter turn clockwise", QTransform(0, 1, -1, 0, 240, 0), QTransform(0, 1, -1, 0, 0, 0) },
    { "a quarter turn back, 32767 times larger", QTransform(0, -32767, 32767, 0, 0, 0), QTransform(0, -1, 1, 0, 0, 0) },
    { "a half turn", QTransform(-1, 0, 0, -1, 320, 240), QTransform(-1, 0, 0, -1, 0, 0) },
    { "a quarter turn and a mirror", QTransform(0, 1, 1, 0, 0, 0), QTransform(0, 1, 1, 0, 0, 0) },
    { "stretched and sheared", QTransform(2, 0.5, 0, 3, 0, 0), QTransform() },
    { "a zero matrix", QTransform(0, 0, 0, 0, 0, 0), std::nullopt },
    { "a matrix onto a line", QTransform(1, 1, 1, 1, 0, 0), std::nullopt },
    { "a matrix onto one axis", QTransform(32767, 0, 0, 0, 0, 0), std::nullopt },
};

// The picture shows the pattern as `upright` turns it: its three coloured fields in their order
// and the frame-number band (black here) on the side the turn puts the top on.
void expectPatternTurned(const kestrine::platform::image::Bitmap& picture, const QTransform& upright)
{
    // A quarter turn swaps the sides, giving 240 × 320, and the fit is then 90 × 120. Without one
    // the picture is 120 × 90.
    const QSizeF natural = upright.mapRect(QRectF(0, 0, 320, 240)).size();
    const double scale = std::min(120 / natural.width(), 120 / natural.height());
    // A failed ASSERT leaves only this helper. The points below are fractions of the picture's
    // size, so they mean little once that is wrong.
    ASSERT_EQ(picture.width(), int(std::lround(natural.width() * scale)));
    ASSERT_EQ(picture.height(), int(std::lround(natural.height() * scale)));
    // A point of the unturned pattern (fractions of its width and height), in the picture.
    auto at = [&](double u, double v) {
        // Coordinates are taken about the centre, so a turn or flip maps the unit square onto
        // itself and needs no translation. Under a clockwise quarter turn the band point (0.5,
        // 0.1) becomes (0, -0.4), then (0.4, 0), and lands at (0.9, 0.5), on the right side.
        const QPointF p = upright.map(QPointF(u - 0.5, v - 0.5));
        const int x = std::clamp(int((p.x() + 0.5) * picture.width()), 0, picture.width() - 1);
        const int y = std::clamp(int((p.y() + 0.5) * picture.height()), 0, picture.height() - 1);
        return picture.pixel(x, y);
    };
    for (int field = 0; field < 3; ++field) {
        // Samples the middle of the first three quarters of the width, at 0.125, 0.375 and 0.625,
        // well away from the field edges where scaling blends neighbouring colours.
        const std::uint8_t* p = at((field + 0.5) / 4, 0.65);
        const PatternColour& c = patternColours[field];
        EXPECT_NEAR(p[0], c.r, 40) << "field " << field;
        EXPECT_NEAR(p[1], c.g, 40) << "field " << field;
        EXPECT_NEAR(p[2], c.b, 40) << "field " << field;
    }
    const std::uint8_t* band = at(0.5, 0.1);
    EXPECT_LT(std::max({ band[0], band[1], band[2] }), 40) << "the band of frame 0 is black";
}

} // namespace

TEST(ImageGenerator, OnlyTheTrackMatrixTurnAndFlipApplyWithinTheLimit)
{
    QTemporaryDir dir;
    int n = 0;
    for (const TrackMatrixCase& c : trackMatrixCases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case its own file in the shared directory.
        const QString path = dir.filePath(QString::number(n++) + ".mov");
        PatternMovie m;
        m.endFrame = 3;
        m.transform = c.matrix;
        writePatternMovie(path, m);
        const auto file = Asset::make(path);
        const Track track = file->tracks(MediaType::video).at(0);
        // Compared exactly. If the matrix did not survive writing and reading, the checks below
        // would be testing some other matrix, so the whole test stops here.
        ASSERT_EQ(track.preferredTransform, c.matrix) << "the file holds the matrix";

        // The file itself, and a composition showing its track with that transform.
        auto composition = Composition::make();
        CompositionTrack* shown = composition->addMutableTrack(MediaType::video);
        shown->insertTimeRange(track.timeRange, *file, track, MediaTime::zero());
        // Set explicitly, so both assets carry the same matrix and must give the same picture.
        shown->setPreferredTransform(c.matrix);
        const std::shared_ptr<const Asset> assets[] = { file, composition };
        for (const std::shared_ptr<const Asset>& asset : assets) {
            SCOPED_TRACE(asset == file ? "file" : "composition");
            ImageGenerator generator(asset);
            generator.setAppliesPreferredTrackTransform(true);
            generator.setMaximumSize(QSizeF(120, 120));
            if (!c.upright) {
                try {
                    generator.image(MediaTime::zero());
                    ADD_FAILURE() << "a picture";
                } catch (const MediaError& e) {
                    // Only a MediaError is caught. An exception of another type leaves the test
                    // body and is reported by the test framework as a failure.
                    EXPECT_EQ(e.code(), MediaError::Code::unreadable);
                }
                // Skips the picture checks, which also keeps the dereference of c.upright below
                // from reaching an empty optional.
                continue;
            }
            expectPatternTurned(generator.image(MediaTime::zero()), *c.upright);
            // Not applied, the matrix changes nothing.
            ImageGenerator plain(asset);
            plain.setMaximumSize(QSizeF(120, 120));
            // This generator never sets the transform option, so the check also pins its default
            // to off: the mirror case would come out flipped otherwise.
            expectPatternTurned(plain.image(MediaTime::zero()), QTransform());
        }
    }
}

namespace {

class FailingFactory {
public:
    explicit FailingFactory(int kind) : kind_(kind) {}
    // Never returns. Kind 0 throws a standard exception with no text of ours, kind 1 one with a
    // known message, and any other kind an int, which a handler for std::exception does not catch.
    std::shared_ptr<VideoCompositor> operator()() const
    {
        if (kind_ == 0)
            throw std::bad_alloc();
        if (kind_ == 1)
            throw std::runtime_error("the compositor broke");
        throw 42;
    }

private:
    int kind_;
};

} // namespace

// The factory throws while a picture is being requested, and each of its three kinds must reach
// the caller as the same MediaError code.
TEST(ImageGenerator, AnyFailureUnderneathIsAMediaError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("take.mov");
    PatternMovie m;
    m.endFrame = 3;
    writePatternMovie(path, m);
    const auto asset = Asset::make(path);
    for (int kind : { 0, 1, 2 }) {
        SCOPED_TRACE(kind);
        auto vc = std::make_shared<VideoComposition>(*VideoComposition::plain(*asset));
        // Copying the composition copies only pointers to its instructions, so the instruction is
        // copied too before it is changed.
        auto instruction = std::make_shared<VideoCompositionInstruction>(*vc->instructions.front());
        // Changed so that the picture has to come from the compositor, whose factory is what
        // throws.
        instruction->passthroughTrackID = 0;
        vc->instructions = { instruction };
        vc->customVideoCompositor = FailingFactory(kind);
        ImageGenerator generator(asset);
        generator.setVideoComposition(vc);
        try {
            generator.image(MediaTime::zero());
            ADD_FAILURE() << "a picture";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), MediaError::Code::decodeFailed);
            // Only this kind has a text the test can rely on: the wording of bad_alloc depends on
            // the library, and an int has none.
            if (kind == 1) {
                EXPECT_TRUE(e.message().contains("the compositor broke")) << e.what();
            }
        }
    }
}
