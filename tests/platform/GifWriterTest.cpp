/*
 * Checks GifWriter by writing real GIFs into temporary folders and examining what is left on disk.
 * The tests that save a GIF go through open, addFrame and finish, then decode the file with
 * readGif and compare its frames, delays and colours with the source pictures; some also ask
 * ffprobe for a second opinion. The tests about failing or abandoned saves instead compare the
 * folder's listing, and where there was an earlier file its bytes, before and after. Each test
 * owns its folder, so they share no state and can run in any order.
 */
#include "platform/image/GifWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gif_lib.h>

#include <cmath>
#include <limits>
#include <optional>

#include <sys/stat.h>

#include "support/FileSizeLimit.h"
#include "support/GifReadback.h"
#include "support/TestPictures.h"

using kestrine::platform::image::Bitmap;
using kestrine::platform::image::GifWriteError;
using kestrine::platform::image::GifWriter;
using kestrine::test::GifReadback;
using kestrine::test::gradientColour;
using kestrine::test::gradientPicture;
using kestrine::test::palettePicture;
using kestrine::test::readGif;
using Dither = GifWriter::Dither;

namespace {

// What ffprobe says about a file at `-v error`: empty when it accepts it.
QString ffprobeComplaints(const QString& path)
{
    QProcess probe;
    // Errors that ffprobe prints to standard error arrive in readAll only because the channels are
    // merged; otherwise a damaged file could look accepted.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), path});
    // This is also false when the program could not be started, so a machine without ffprobe fails
    // these tests instead of skipping them.
    if (!probe.waitForFinished(30000))
        return QStringLiteral("ffprobe did not finish");
    const QString output = QString::fromUtf8(probe.readAll());
    // The exit code is reported even when nothing was printed, so a silent failure can't pass for
    // the empty string that means acceptance.
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("ffprobe exit code %1: %2").arg(probe.exitCode()).arg(output);
    return output;
}

// Gives the same empty array for a file that can't be opened and for an empty one, so comparisons
// are only telling against text that isn't empty.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT macros need a void function and leave only this helper: a caller goes on after a
// failed write, with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Hidden entries must be listed, because the writer's temporary starts with a dot and a leftover
// would otherwise go unnoticed.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Copies the picture and clears all four bytes of each pixel in the rectangle; x1 and y1 are
// exclusive. Offsets count width * 4 bytes to a row, so the source rows must have no padding:
// pixel (10, 10) of an 80-wide picture starts at (10 * 80 + 10) * 4 = 3240.
Bitmap transparentHoleIn(const Bitmap& picture, int x0, int y0, int x1, int y1)
{
    std::vector<std::uint8_t> bytes(picture.data(), picture.data() + std::size_t(picture.bytesPerRow()) * picture.height());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            std::fill_n(bytes.begin() + (std::size_t(y) * picture.width() + x) * 4, 4, 0);
    return Bitmap(picture.width(), picture.height(), std::move(bytes));
}

} // namespace

TEST(GifWriter, RoundsDelaysToTheNearestHundredth)
{
    // 1/15 s is 6.67 hundredths and becomes 7, 1/24 s is 4.17 and becomes 4, and 0.044 and 0.046
    // lie on either side of a half. The stored delay has 16 bits, so 655.35 s is the longest that
    // fits and 1000 s is capped there.
    const struct {
        double seconds;
        int hundredths;
    } cases[] = {
        {0, 0}, {1.0 / 15, 7}, {1.0 / 10, 10}, {1.0 / 24, 4}, {1.0 / 30, 3},
        {0.044, 4}, {0.046, 5}, {0.5, 50}, {2, 200}, {655.35, 65535}, {1000, 65535},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GifWriter::delayHundredths(c.seconds), c.hundredths) << c.seconds;
    // Infinity is refused, not capped like the merely long 1000 s above.
    for (const double bad : {-0.01, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(GifWriter::delayHundredths(bad), std::invalid_argument) << bad;
}

TEST(GifWriter, WritesFramesSizeDelaysAndLoopCountThatReadersAccept)
{
    QTemporaryDir dir;
    const struct {
        std::optional<int> loops;
        double delay;
        int stored;
        int frames;
    } cases[] = {
        {0, 1.0 / 15, 7, 3},             // repeat forever
        {std::nullopt, 1.0 / 10, 10, 2}, // play once: no loop extension at all
        {3, 1.0 / 24, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "loops " << c.loops.value_or(-1));
        // The -1 only labels the play-once case, where there is no number to put in the name. It
        // is never passed to open, which refuses it as a loop count.
        const QString path = dir.filePath(QStringLiteral("out-%1.gif").arg(c.loops.value_or(-1)));
        GifWriter writer;
        writer.open(path, 64, 48, c.loops);
        for (int i = 0; i < c.frames; ++i)
            writer.addFrame(palettePicture(64, 48, 20 + i, 4, unsigned(i)), c.delay);
        EXPECT_EQ(writer.frameCount(), c.frames);
        writer.finish();
        EXPECT_FALSE(writer.isOpen());

        const GifReadback gif = readGif(path);
        EXPECT_EQ(gif.width, 64);
        EXPECT_EQ(gif.height, 48);
        // Both sides can be empty, so a file that plays once is told apart from one that stores 0
        // and repeats forever.
        EXPECT_EQ(gif.loopCount, c.loops);
        ASSERT_EQ(int(gif.frames.size()), c.frames);
        for (const auto& frame : gif.frames) {
            EXPECT_EQ(frame.delay, c.stored);
            EXPECT_EQ(frame.left, 0);
            EXPECT_EQ(frame.top, 0);
            EXPECT_EQ(frame.width, 64);
            EXPECT_EQ(frame.height, 48);
            EXPECT_TRUE(frame.localPalette);
            EXPECT_FALSE(frame.transparentIndex.has_value());
        }
        // Delays and the transparent index live in the graphic control extension, which came with
        // the 89a form of GIF.
        EXPECT_EQ(contents(path).left(6), QByteArray("GIF89a"));
        EXPECT_EQ(ffprobeComplaints(path), QString());
    }
}

TEST(GifWriter, KeepsEveryFramesOwnColoursExactly)
{
    // Two frames with 256 unrelated colours each: only per-frame palettes hold both exactly.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("palettes.gif"));
    std::vector<std::array<std::uint8_t, 3>> first, second;
    const Bitmap a = palettePicture(64, 64, 256, 2, 1, &first);
    const Bitmap b = palettePicture(64, 64, 256, 4, 2, &second);
    GifWriter writer;
    // Dithering is on deliberately hard terms here: with 256 colours the palette can hold each
    // one, so there must be no rounding error for Floyd-Steinberg to spread into neighbouring
    // pixels.
    writer.open(path, 64, 64, 0, Dither::floydSteinberg);
    writer.addFrame(a, 0.1);
    writer.addFrame(b, 0.1);
    writer.finish();

    const GifReadback gif = readGif(path);
    ASSERT_EQ(gif.frames.size(), 2u);
    const Bitmap* pictures[] = {&a, &b};
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(gif.frames[f].palette.size(), 256u);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const std::uint8_t* want = pictures[f]->pixel(x, y);
                const auto got = gif.frames[f].colour(x, y);
                // An empty colour means a transparent pixel, which must be ruled out before the
                // dereference below. Both checks are ASSERTs so that one bad palette stops at its
                // first pixel and doesn't report up to 8192 of them.
                ASSERT_TRUE(got.has_value());
                ASSERT_EQ(*got, (std::array<std::uint8_t, 3>{want[0], want[1], want[2]}))
                    << "frame " << f << " at " << x << "," << y;
            }
    }
}

TEST(GifWriter, SmoothGradientStaysWithinQuantisationTolerance)
{
    const int w = 640, h = 360;
    QTemporaryDir dir;
    for (const Dither dither : {Dither::none, Dither::ordered, Dither::floydSteinberg}) {
        SCOPED_TRACE(int(dither));
        const QString path = dir.filePath(QStringLiteral("gradient-%1.gif").arg(int(dither)));
        GifWriter writer;
        writer.open(path, w, h, 0, dither);
        writer.addFrame(gradientPicture(w, h), 1.0 / 15);
        writer.finish();
        const GifReadback gif = readGif(path);
        ASSERT_EQ(gif.frames.size(), 1u);
        const auto& frame = gif.frames[0];
        // The four corners, the centre and two places off any symmetry; the corners also hold the
        // extreme colours, where dithering has least room to balance its errors.
        const int spots[][2] = {{0, 0}, {639, 0}, {0, 359}, {639, 359}, {320, 180}, {101, 257}, {517, 33}};
        for (const auto& spot : spots) {
            // Each pixel lands near its colour; the 8 × 8 area around it averages closer still.
            const auto want = gradientColour(w, h, spot[0], spot[1]);
            const auto got = frame.colour(spot[0], spot[1]);
            ASSERT_TRUE(got.has_value());
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR((*got)[c], want[c], 24) << spot[0] << "," << spot[1] << " channel " << c;
            // Keeps the 8 × 8 window inside the picture. For x = 639 the start 635 is pulled back
            // to 632, so columns 632 to 639 are read; for x = 0 the start -4 becomes 0.
            const int x0 = std::clamp(spot[0] - 4, 0, w - 8), y0 = std::clamp(spot[1] - 4, 0, h - 8);
            // Errors are summed with their sign so that dithering's overshoots and undershoots
            // cancel: 32 pixels at +16 and 32 at -16 average to 0, although each is 16 off. A
            // lasting shift in colour remains and fails the limit of 8.
            double error[3] = {0, 0, 0};
            for (int y = y0; y < y0 + 8; ++y)
                for (int x = x0; x < x0 + 8; ++x) {
                    const auto g = *frame.colour(x, y);
                    const auto e = gradientColour(w, h, x, y);
                    for (int c = 0; c < 3; ++c)
                        error[c] += double(g[c]) - e[c];
                }
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(std::abs(error[c] / 64), 8) << spot[0] << "," << spot[1] << " channel " << c;
        }
    }
}

TEST(GifWriter, MostlyTransparentPixelsUseTheTransparentIndex)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hole.gif"));
    // A gradient (more than 256 colours) and an exact-colour frame, each with a hole.
    const Bitmap gradient = transparentHoleIn(gradientPicture(80, 60), 10, 10, 30, 20);
    // The hole here is the whole right half, columns 40 to 79, so transparency reaches three edges
    // of the picture.
    const Bitmap flat = transparentHoleIn(palettePicture(80, 60, 12, 5, 3), 40, 0, 80, 60);
    GifWriter writer;
    writer.open(path, 80, 60, 0);
    writer.addFrame(gradient, 0.1);
    writer.addFrame(flat, 0.1);
    writer.finish();

    const GifReadback gif = readGif(path);
    ASSERT_EQ(gif.frames.size(), 2u);
    const Bitmap* pictures[] = {&gradient, &flat};
    for (int f = 0; f < 2; ++f) {
        const auto& frame = gif.frames[f];
        ASSERT_TRUE(frame.transparentIndex.has_value());
        // Full-frame pictures: the next frame replaces this one, holes included.
        EXPECT_EQ(frame.disposal, DISPOSE_BACKGROUND);
        // Works in both directions: a hole that got a colour fails, and so does a picture pixel
        // that was given the transparent index.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x)
                ASSERT_EQ(frame.colour(x, y).has_value(), pictures[f]->pixel(x, y)[3] != 0) << x << "," << y;
    }
    EXPECT_EQ(ffprobeComplaints(path), QString());
}

TEST(GifWriter, FailedOpenLeavesNothing)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a-folder")));
    // Taken after the blocking file and folder exist, so the final comparison shows only what the
    // failed opens added or removed.
    const QStringList before = entries(dir.path());

    const QString unwritable[] = {
        dir.filePath(QStringLiteral("missing/out.gif")),    // no such folder
        dir.filePath(QStringLiteral("plain-file/out.gif")), // a file where the folder should be
        dir.filePath(QStringLiteral("a-folder")),           // a folder where the file should be
    };
    for (const QString& path : unwritable) {
        SCOPED_TRACE(path.toStdString());
        GifWriter writer;
        try {
            writer.open(path, 16, 16, 0);
            // Records a failure without throwing, so the handler below can't swallow it.
            ADD_FAILURE() << "open succeeded";
        } catch (const GifWriteError& e) {
            EXPECT_EQ(e.kind(), GifWriteError::Kind::cannotCreate);
            EXPECT_NE(std::string(e.what()).find("can't create the GIF file"), std::string::npos);
        }
        // A failed open must leave the writer closed, not half open with a path it can't write.
        EXPECT_FALSE(writer.isOpen());
    }
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("a-folder"))).isDir());
}

TEST(GifWriter, EarlierFileStaysUntilTheNewOneIsComplete)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.gif"));
    const QByteArray earlier("an earlier export");
    writeFile(path, earlier);
    const QStringList before = entries(dir.path());
    const Bitmap frame = gradientPicture(32, 24);

    // Cancelled mid-way, explicitly or by dropping the writer: the earlier file is intact and
    // no temporary is left beside it.
    {
        GifWriter writer;
        writer.open(path, 32, 24, 0);
        writer.addFrame(frame, 0.1);
        EXPECT_EQ(contents(path), earlier);
        writer.addFrame(frame, 0.1);
        writer.cancel();
        EXPECT_FALSE(writer.isOpen());
        EXPECT_EQ(contents(path), earlier);
        EXPECT_EQ(entries(dir.path()), before);
    }
    {
        // Neither cancel nor finish is called: the closing brace destroys the writer, and that
        // alone must discard the temporary.
        GifWriter writer;
        writer.open(path, 32, 24, std::nullopt);
        writer.addFrame(frame, 0.1);
    }
    EXPECT_EQ(contents(path), earlier);
    EXPECT_EQ(entries(dir.path()), before);

    // Finishing with no frame is refused and leaves the earlier file as it was.
    {
        GifWriter writer;
        writer.open(path, 32, 24, 0);
        // Unlike a refused frame, a refused finish ends the writing: the writer is closed
        // afterwards and its temporary is gone.
        EXPECT_THROW(writer.finish(), std::logic_error);
        EXPECT_FALSE(writer.isOpen());
    }
    EXPECT_EQ(contents(path), earlier);
    EXPECT_EQ(entries(dir.path()), before);

    // A finished write replaces it in one step, keeping who may read it. Until then the frames
    // lie in a hidden temporary named as the sweep of leftovers knows it.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    GifWriter writer;
    writer.open(path, 32, 24, 0);
    writer.addFrame(frame, 0.1);
    EXPECT_EQ(contents(path), earlier);
    QStringList temporaries = entries(dir.path());
    temporaries.removeAll(QStringLiteral("clip.gif"));
    ASSERT_EQ(temporaries.size(), 1);
    // An example of a matching name is .clip.gif.0a1b2c3d.tmp: a dot, the target's full name,
    // eight lowercase hex digits and the suffix. Changing the scheme in the writer means changing
    // this pattern and the sweep together.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.clip\\.gif\\.[0-9a-f]{8}\\.tmp$")).match(temporaries.first()).hasMatch())
        << temporaries.first().toStdString();
    writer.finish();
    EXPECT_EQ(readGif(path).frames.size(), 1u);
    EXPECT_EQ(entries(dir.path()), before);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions with the setuid,
    // setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(GifWriter, AFullDiskFailsTheSaveAndKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.gif"));
    const QByteArray earlier("an earlier export");
    writeFile(path, earlier);
    // Noise hardly compresses: a few frames run far past the file size limit that stands in for
    // a full disk.
    const Bitmap noise = palettePicture(256, 256, 256, 1, 7);
    // The error is copied out so that it can be examined after the limited call has returned. By
    // the time the handler runs, unwinding has destroyed the writer, so its clean-up took place
    // under the limit too.
    std::optional<GifWriteError> failure;
    kestrine::test::withFileSizeLimit(100000, [&] {
        // Covers the whole sequence, since the limit may be hit while adding a frame or only when
        // finishing; either must give the same kind of error.
        try {
            GifWriter writer;
            writer.open(path, 256, 256, 0);
            for (int i = 0; i < 8; ++i)
                writer.addFrame(noise, 0.1);
            writer.finish();
        } catch (const GifWriteError& e) {
            failure = e;
        }
    });

    ASSERT_TRUE(failure) << "the GIF was saved";
    EXPECT_EQ(failure->kind(), GifWriteError::Kind::cannotSave);
    // This is the system's message for EFBIG, which shows that the cause reaches the user's error
    // text and not just a general failure.
    EXPECT_NE(std::string(failure->what()).find("File too large"), std::string::npos) << failure->what();
    EXPECT_EQ(contents(path), earlier);
    EXPECT_EQ(entries(dir.path()), QStringList{ QStringLiteral("clip.gif") });
}

TEST(GifWriter, RejectsMisuseWithoutSpoilingTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("misuse.gif"));
    GifWriter writer;
    // Calls made in the wrong state raise logic_error, while bad values raise invalid_argument.
    EXPECT_THROW(writer.addFrame(gradientPicture(8, 8), 0.1), std::logic_error);
    EXPECT_THROW(writer.finish(), std::logic_error);
    EXPECT_THROW(writer.open(path, 0, 8, 0), std::invalid_argument);
    // GIF stores each side in 16 bits, so 65535 is the largest and 70000 can't be written.
    EXPECT_THROW(writer.open(path, 8, 70000, 0), std::invalid_argument);
    EXPECT_THROW(writer.open(path, 8, 8, -1), std::invalid_argument);
    EXPECT_FALSE(QFile::exists(path));

    writer.open(path, 8, 8, 0);
    // The refused second open must not disturb the writing already under way, which the frames
    // added below continue.
    EXPECT_THROW(writer.open(path, 8, 8, 0), std::logic_error);
    writer.addFrame(gradientPicture(8, 8), 0.1);
    // A wrong frame is refused and the writing goes on.
    EXPECT_THROW(writer.addFrame(gradientPicture(9, 8), 0.1), std::invalid_argument);
    EXPECT_THROW(writer.addFrame(Bitmap(), 0.1), std::invalid_argument);
    EXPECT_THROW(writer.addFrame(gradientPicture(8, 8), -1), std::invalid_argument);
    EXPECT_TRUE(writer.isOpen());
    writer.addFrame(gradientPicture(8, 8), 0.2);
    writer.finish();

    const GifReadback gif = readGif(path);
    // Two of the five addFrame calls since open were valid. The delays 10 and 20 show that those
    // two were kept, in order, and that a refused call left nothing behind.
    ASSERT_EQ(gif.frames.size(), 2u);
    EXPECT_EQ(gif.frames[0].delay, 10);
    EXPECT_EQ(gif.frames[1].delay, 20);
    EXPECT_EQ(ffprobeComplaints(path), QString());
}
