/*
 * Drives GIFWriter with pictures made in memory or with small generated movies, reads the
 * resulting file back through test::readGif, and compares size, delays, loop count and colours
 * with worked values. The frame callback numbers the pictures it returns, so a stored colour tells
 * which request it came from, while a second callback collects progress fractions and a stop token
 * carries cancellation. The failure test sends several failing exports to one destination path, so
 * its steps depend on the file written at its start staying intact until the last export replaces
 * it.
 */
#include "core/project/GIFWriter.h"

#include "core/render/EditorError.h"
#include "platform/media/MediaError.h"

#include "support/ExportFixtures.h"
#include "support/GifReadback.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <stdexcept>

using namespace kestrine;
namespace media = kestrine::platform::media;
using platform::image::Bitmap;

namespace {

// Both ends are held in ticks of 1/600 s. The rates used here divide 600 evenly (10, 15 and 24 per
// second are 60, 40 and 25 ticks), so frame times land on whole ticks.
media::MediaTimeRange secondsRange(double start, double end)
{
    return media::MediaTimeRange::fromStartEnd(media::MediaTime::fromSeconds(start, 600),
                                               media::MediaTime::fromSeconds(end, 600));
}

// A 32 × 16 picture whose red says which request it answers.
Bitmap numbered(int n)
{
    std::vector<std::uint8_t> px(32 * 16 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // The cast wraps at 256, so the red repeats after 32 pictures: number 31 gives 248, number
        // 32 gives 0 and number 33 gives 8 again. Checks on long exports must apply the same
        // modulus.
        px[i] = std::uint8_t(n * 8);
        px[i + 1] = 80;
        px[i + 2] = 160;
        px[i + 3] = 255;
    }
    return Bitmap(32, 16, std::move(px));
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty. That still fails the comparisons below, because
    // the text they expect is not empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(GIFWriter, FrameTimesFollowTheRangeAndRate)
{
    // 2 s at 10 per second: 20 frames 0.1 s apart, the last at start + 1.9 s.
    const auto times = GIFWriter::frameTimes(secondsRange(3, 5), 10);
    // The count is asserted, not merely expected, because front() and back() on an empty vector
    // would be undefined.
    ASSERT_EQ(times.size(), 20u);
    EXPECT_DOUBLE_EQ(times.front(), 3);
    EXPECT_NEAR(times.back(), 4.9, 1e-9);
    // Fewer than two whole steps give one frame at the start.
    EXPECT_EQ(GIFWriter::frameTimes(secondsRange(1, 1.05), 15), std::vector<double>{1});
    // 0.1 s at 15 per second is 1.5 steps, which is cut down to one frame; rounding up would give
    // two. The 0.05 s above is only 0.75 of a step and still gives one frame.
    EXPECT_EQ(GIFWriter::frameTimes(secondsRange(1, 1.1), 15), std::vector<double>{1});
    EXPECT_EQ(GIFWriter::frameTimes(secondsRange(0, 4), 24).size(), 96u);
    // A rate of zero has no frame spacing, so it is refused with an exception and not answered
    // with an empty list.
    EXPECT_THROW(GIFWriter::frameTimes(secondsRange(0, 4), 0), std::invalid_argument);
    // The width option becomes the width limit, and the height limit here is four times that: 4 ×
    // 480 = 1920.
    EXPECT_EQ(GIFWriter::maximumSize(GIFOptions{480, 10, true}), QSizeF(480, 1920));
}

// Each row is a full export. Since a GIF delay is a whole number of hundredths, the rows check
// that rounding does not pile up: the delays must add up to the length of the frames' stretch.
TEST(GIFWriter, WritesFramesDelaysAndLoopCountReadBackByGiflib)
{
    QTemporaryDir dir;
    const struct {
        int rate;
        bool loops;
        double seconds;
        int frames;
        int lasts; // hundredths, as the GIF stores its delays: as long as its frames' stretch
        int loopCount;
    } rows[] = {
        {15, true, 2, 30, 200, 0},    // 1/15 s is 6.67 hundredths: 7, 7, 6, … carried forward
        {10, false, 2, 20, 200, 1},   // plays once: loop count 1
        {24, true, 0.5, 12, 50, 0},   // 1/24 s: 4, 4, 4, 5, … (12.5 rounds up)
        {15, false, 0.05, 1, 7, 1},
        {15, true, 10, 150, 1000, 0}, // ten seconds, not 10.5 as 7 each would make it
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rate << " fps, " << r.seconds << " s");
        // Rate and length together name the file, because three rows share the rate 15 and would
        // otherwise write over one another.
        const QString path = dir.filePath(QStringLiteral("out-%1-%2.gif").arg(r.rate).arg(r.seconds));
        std::vector<double> asked;
        std::vector<double> progress;
        GIFWriter::write(
            [&](const media::MediaTime& t) {
                EXPECT_EQ(t.timescale, 600);
                // The time is recorded before the picture is made, so the first request gets
                // number 1, not 0. The colour check below therefore uses i + 1.
                asked.push_back(t.seconds());
                return numbered(int(asked.size()));
            },
            secondsRange(10, 10 + r.seconds), GIFOptions{640, r.rate, r.loops}, path,
            [&](double f) { progress.push_back(f); });

        const auto gif = test::readGif(path);
        EXPECT_EQ(gif.width, 32);
        EXPECT_EQ(gif.height, 16);
        EXPECT_EQ(gif.loopCount, r.loopCount);
        // The loop below indexes gif.frames up to r.frames, so a wrong count has to end the test
        // here.
        ASSERT_EQ(int(gif.frames.size()), r.frames);
        // Sum of the delays read so far, which is the moment frame i begins. At 15 per second the
        // starts are 0, 7, 13 and 20, giving delays of 7, 6 and 7; at 24 they are 0, 4, 8 and 13,
        // as 12.5 rounds up.
        int startsAt = 0;
        for (int i = 0; i < r.frames; ++i) {
            // Frame i starts at round(i × 100 / rate) hundredths.
            EXPECT_EQ(startsAt, std::lround(i * 100.0 / r.rate)) << "frame " << i;
            EXPECT_EQ(gif.frames[i].delay, GIFWriter::frameDelayHundredths(std::size_t(i), r.rate));
            // Added after the start has been checked, so that after the loop the sum also covers
            // the last frame's delay and can be held against r.lasts.
            startsAt += gif.frames[i].delay;
            // Frames are stored in the order they were asked for.
            EXPECT_NEAR(gif.frames[i].colour(5, 5).value()[0], ((i + 1) * 8) % 256, 2);
        }
        EXPECT_EQ(startsAt, r.lasts);
        ASSERT_EQ(int(asked.size()), r.frames);
        for (int i = 0; i < r.frames; ++i) {
            // 1/1200 s is half a tick at timescale 600, the largest error that rounding a time to
            // its nearest tick can bring.
            EXPECT_NEAR(asked[i], 10 + double(i) / r.rate, 1.0 / 1200);
            EXPECT_DOUBLE_EQ(progress[i], double(i + 1) / r.frames);
        }
    }
}

TEST(GIFWriter, ReportsProgressForEveryFrame)
{
    QTemporaryDir dir;
    std::vector<double> progress;
    GIFWriter::write([](const media::MediaTime&) { return numbered(1); }, secondsRange(0, 4),
                     GIFOptions{480, 24, true}, dir.filePath("p.gif"), [&](double f) { progress.push_back(f); });
    // 4 s at 24 per second is 96 frames. The exact count rules out an extra report before the
    // first frame or after the last, and the last fraction is exactly 1.
    ASSERT_EQ(progress.size(), 96u);
    for (std::size_t i = 0; i < progress.size(); ++i)
        EXPECT_DOUBLE_EQ(progress[i], double(i + 1) / 96);
}

TEST(GIFWriter, FailureOrCancelKeepsTheEarlierFileAndLeavesNoPartialOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.gif");
    const QByteArray earlier("an earlier export");
    {
        // The inner block closes the file, which flushes the text to disk before the first export
        // looks at the path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    const auto onlyTheEarlierFile = [&] {
        EXPECT_EQ(contents(path), earlier);
        // Hidden entries are listed too, so a temporary file with a leading dot would show up here
        // as a leftover.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"clip.gif"});
    };

    // A frame that cannot be made ends the writing with its own error.
    int calls = 0;
    try {
        GIFWriter::write(
            [&](const media::MediaTime&) {
                // Failing on the fourth request means some frames have already been handed over,
                // so there is partial output for the writer to discard.
                if (++calls == 4)
                    throw media::MediaError(media::MediaError::Code::decodeFailed, "bad frame");
                return numbered(calls);
            },
            secondsRange(0, 1), GIFOptions{}, path);
        // Reached only when write returns normally. Without it, an export that wrongly succeeded
        // would skip the catch block and pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const media::MediaError& e) {
        EXPECT_EQ(e.code(), media::MediaError::Code::decodeFailed);
    }
    onlyTheEarlierFile();

    // A cancel between frames stops with the cancellation error.
    std::stop_source stop;
    int made = 0;
    try {
        GIFWriter::write(
            [&](const media::MediaTime&) { return numbered(++made); }, secondsRange(0, 1), GIFOptions{}, path,
            [&](double f) {
                // The stop is requested from inside the progress callback, at the first report of
                // half or more, so it arrives while the export is under way.
                if (f >= 0.5)
                    stop.request_stop();
            },
            stop.get_token());
        ADD_FAILURE() << "no error";
    } catch (const media::MediaError& e) {
        EXPECT_EQ(e.code(), media::MediaError::Code::cancelled);
    }
    EXPECT_LT(made, 15);
    onlyTheEarlierFile();

    // A frame of another size cannot join the file.
    int n = 0;
    try {
        GIFWriter::write(
            [&](const media::MediaTime&) {
                // The first two pictures are 32 × 16 and the third is 8 × 8. Its buffer has the
                // right length for its own size (256 bytes), so the mismatch between frames is the
                // sole reason to fail.
                return ++n == 3 ? Bitmap(8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)) : numbered(n);
            },
            secondsRange(0, 1), GIFOptions{}, path);
        ADD_FAILURE() << "no error";
    } catch (const EditorError& e) {
        EXPECT_EQ(e, EditorError::cannotExport("the GIF couldn't be saved"));
    }
    onlyTheEarlierFile();

    // Anything else thrown while the GIF is made, memory running out included, fails the export
    // with its own error.
    const std::function<void()> failures[] = {
        [] { throw std::bad_alloc(); },
        [] { throw std::runtime_error("something underneath"); },
        [] { throw 42; },
    };
    // The int is no std::exception, so a writer that caught just that family would let it through.
    // Here it would also slip past the EditorError handler and fail the test.
    for (const auto& fail : failures) {
        int k = 0;
        try {
            GIFWriter::write(
                [&](const media::MediaTime&) {
                    if (++k == 3)
                        fail();
                    return numbered(k);
                },
                secondsRange(0, 1), GIFOptions{}, path);
            ADD_FAILURE() << "no error";
        } catch (const EditorError& e) {
            EXPECT_EQ(e, EditorError::cannotExport("the GIF couldn't be saved"));
        }
        onlyTheEarlierFile();
    }

    // A successful writing replaces the earlier file.
    GIFWriter::write([](const media::MediaTime&) { return numbered(2); }, secondsRange(0, 0.2), GIFOptions{}, path);
    // 0.2 s holds three frames at 15 per second. Being able to read them shows that the old text
    // is gone and a complete GIF stands in its place.
    EXPECT_EQ(test::readGif(path).frames.size(), 3u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"clip.gif"});
}

TEST(GIFWriter, UnwritableFolderCannotCreateTheFile)
{
    try {
        // The parent folders do not exist, and the writer has to report that as its own error, not
        // create them.
        GIFWriter::write([](const media::MediaTime&) { return numbered(1); }, secondsRange(0, 1), GIFOptions{},
                         QStringLiteral("/nonexistent-folder/x/out.gif"));
        ADD_FAILURE() << "no error";
    } catch (const EditorError& e) {
        EXPECT_EQ(e.message(), "Export failed: can't create the GIF file");
    }
}

TEST(GIFWriter, WritesAMoviesPicturesFittedToTheWidth)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("pattern.mov");
    test::TestMovie pattern;
    pattern.width = 640;
    pattern.height = 360;
    pattern.frames = 60;
    test::writeTestMovie(movie, pattern);

    const QString path = dir.filePath("pattern.gif");
    GIFWriter::write(media::Asset::make(movie), nullptr, secondsRange(0.5, 1.5), GIFOptions{480, 10, false}, path);
    const auto gif = test::readGif(path);
    EXPECT_EQ(gif.width, 480);
    // The 640 × 360 movie is scaled by 480 / 640 = 0.75, so its height becomes 270 and the
    // proportions hold.
    EXPECT_EQ(gif.height, 270);
    EXPECT_EQ(gif.frames.size(), 10u);
    EXPECT_EQ(gif.loopCount, 1);
    // The third colour field of the pattern (blue) sits in the third quarter.
    const auto c = gif.frames[4].colour(300, 200).value();
    EXPECT_LT(c[0], 90);
    EXPECT_GT(c[2], 170);
}

// The matrices use the factor 32767, so a writer that applied it as a scale would ask for enormous
// pictures. A quarter turn just swaps the sides, 320 × 240 to 240 × 320, and neither result is
// enlarged to the 480 allowed.
TEST(GIFWriter, AMoviesTrackMatrixTurnsItsPicturesButNeverScalesThem)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QTransform matrix;
        int width, height; // of the GIF; 0: the movie's pictures can't be made
    };
    const Case cases[] = {
        { "scale", QTransform(32767, 0, 0, 32767, 0, 0), 320, 240 },
        { "turn", QTransform(0, 32767, -32767, 0, 0, 0), 240, 320 },
        { "zero", QTransform(0, 0, 0, 0, 0, 0), 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString movie = dir.filePath(QString::fromLatin1(c.name) + ".mov");
        test::PatternMovie m;
        m.endFrame = 15;
        m.transform = c.matrix;
        test::writePatternMovie(movie, m);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".gif");
        // Kept as a lambda so that the same export can be run inside EXPECT_THROW for the zero
        // matrix and plainly for the others.
        const auto write = [&] {
            GIFWriter::write(media::Asset::make(movie), nullptr, secondsRange(0, 0.5), GIFOptions{ 480, 10, true }, path);
        };
        if (c.width == 0) {
            EXPECT_THROW(write(), media::MediaError);
            // The failure must not leave an empty or partial file, and with no GIF to read the
            // case ends here.
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        write();
        const auto gif = test::readGif(path);
        EXPECT_EQ(gif.width, c.width);
        EXPECT_EQ(gif.height, c.height);
        EXPECT_EQ(gif.frames.size(), 5u);
    }
}
