// The source movie's writer: raw screen and camera frames at explicit movie times, every movie
// checked with ffprobe and read back with our reader.
#include "core/capture/SourceWriter.h"
#include "core/render/FrameRenderer.h"
#include "platform/image/Nv12Conversion.h"
#include "platform/media/Asset.h"
#include "support/MediaFixtures.h"
#include "support/TestFrames.h"
#include "support/WriterFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine;
using namespace kestrine::test;
using kestrine::platform::image::PixelBuffer;

namespace {

// The renderer is built on the first call and then shared by every test that asks for it, so its
// setup is paid for once. It is handed out as const because the writers of several tests hold the
// same object.
std::shared_ptr<const FrameRenderer> renderer()
{
    static const auto shared = std::make_shared<const FrameRenderer>();
    return shared;
}

// Compares the four colour fields of a decoded frame with the colours the pattern was drawn in.
// The margin of 12 steps per channel leaves room for the loss of H.264 and of the trip through
// YUV, while a swapped channel or a shifted picture should still fall outside it.
void expectPatternFields(const PixelBuffer& frame)
{
    for (int field = 0; field < 4; ++field) {
        const PatternColour got = fieldColour(frame, field);
        EXPECT_NEAR(got.r, patternColours[field].r, 12) << "field " << field;
        EXPECT_NEAR(got.g, patternColours[field].g, 12) << "field " << field;
        EXPECT_NEAR(got.b, patternColours[field].b, 12) << "field " << field;
    }
}

// GoogleTest makes a new fixture for each test, so each has its own temporary folder and can reuse
// the default file name. The folder goes with the fixture, including whatever movie a test left in
// it.
class SourceWriterTest : public ::testing::Test {
protected:
    QString path(const char* name = "source.mov") const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(SourceWriterTest, FramesCloserThanEightTenthsOfAFrameOrBeforeZeroAreRefused)
{
    // With frames a thirtieth of a second apart, eight tenths of one is 26.7 ms. A gap of 1/60 s
    // is 16.7 ms and is refused; 1/30 s is 33.3 ms and is accepted.
    struct Case {
        double spacing;
        bool second;
    } cases[] = {{1 / 60.0, false}, {1 / 30.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        const QString file = path(c.second ? "thirtieth.mov" : "sixtieth.mov");
        SourceWriter writer(file, QSizeF(320, 240), QSizeF(320, 240), true, renderer());
        // This comes before the first good frame, so it also shows that a refusal does not keep
        // the writer from taking the frame at 1.0.
        EXPECT_FALSE(writer.appendScreen(testPattern(320, 240, 9), -0.01)) << "a negative time";
        EXPECT_TRUE(writer.appendScreen(testPattern(320, 240, 0), 1.0));
        EXPECT_EQ(writer.appendScreen(testPattern(320, 240, 1), 1.0 + c.spacing), c.second);
        // Refused frames are left out of the count: the one at -0.01 in both cases, and the one
        // 1/60 s after the first in the first case.
        EXPECT_EQ(writer.screenFrames(), c.second ? 2 : 1);
        EXPECT_EQ(writer.cameraFrames(), 0);
        ASSERT_EQ(writer.finish(1.2), file);

        std::vector<double> want{1.0};
        if (c.second)
            want.push_back(1.0 + c.spacing);
        // Track 0 is the screen and track 1 the camera. The first packet must stand at 1.0 and not
        // be moved to zero.
        const auto got = ffprobePacketTimes(file, 0);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 0.001);
        EXPECT_TRUE(ffprobePacketTimes(file, 1).empty()) << "the camera got no frame";
    }
}

TEST_F(SourceWriterTest, TheSessionStartsAtZeroWhicheverTrackGetsTheFirstFrame)
{
    SourceWriter writer(path(), QSizeF(320, 240), QSizeF(320, 240), true, renderer());
    // The camera begins alone at 2.5 and the screen follows at 2.6. If the session began at
    // whichever frame came first, the camera would start at 0 and the screen at 0.1.
    ASSERT_TRUE(writer.appendCamera(testPattern(320, 240, 1), 2.5));
    ASSERT_TRUE(writer.appendCamera(testPattern(320, 240, 2), 2.5 + 1 / 30.0));
    ASSERT_TRUE(writer.appendScreen(testPattern(320, 240, 3), 2.6));
    ASSERT_EQ(writer.finish(3.0), path());

    EXPECT_EQ(ffprobeStreams(path()).size(), 2);
    // The length is the time given to finish(), counted from zero. Counted from the first frame it
    // would be 0.5 s.
    EXPECT_EQ(platform::media::Asset::make(path())->duration(), platform::media::MediaTime(3, 1));
    const auto camera = ffprobePacketTimes(path(), 1);
    ASSERT_EQ(camera.size(), 2u);
    EXPECT_NEAR(camera[0], 2.5, 0.001);
    // Our reader must give the decoded frame the same time as ffprobe gives its packet, so both
    // agree on where the movie's zero is.
    const auto frames = readFrames(path(), 1);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NEAR(frames[0].time, 2.5, 0.001);
    EXPECT_EQ(readFrameNumber(*frames[0].buffer), 1);
    const auto screen = readFrames(path(), 0);
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_NEAR(screen[0].time, 2.6, 0.001);
}

// The screen matches its track and goes in as it is; the camera is fitted into its own.
TEST_F(SourceWriterTest, TheScreenIsWrittenAsItIsAndTheCameraRedrawnToItsTrack)
{
    SourceWriter writer(path(), QSizeF(2560, 1600), QSizeF(1280, 720), true, renderer());
    EXPECT_EQ(writer.screenSize(), QSizeF(2560, 1600));
    EXPECT_EQ(writer.cameraSize(), QSizeF(1280, 720));
    ASSERT_TRUE(writer.appendScreen(testPattern(2560, 1600, 21), 0));
    // 1920x1080 and 1280x720 are both 16:9, so the picture shrinks to two thirds without bars and
    // the pattern's fields keep their relative places for the check below.
    ASSERT_TRUE(writer.appendCamera(testPattern(1920, 1080, 22), 0));
    ASSERT_EQ(writer.finish(1 / 30.0), path());

    const QJsonArray streams = ffprobeStreams(path());
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0].toObject().value("width").toInt(), 2560);
    EXPECT_EQ(streams[0].toObject().value("height").toInt(), 1600);
    EXPECT_EQ(streams[1].toObject().value("width").toInt(), 1280);
    EXPECT_EQ(streams[1].toObject().value("height").toInt(), 720);
    // Screen and Camera have six letters each, so a size of 7 would mean that an extra byte was
    // stored with the name.
    EXPECT_EQ(ffprobeTrackNameSizes(path()), (std::vector<int>{6, 6}));
    const auto tracks = platform::media::Asset::make(path())->tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].title, QString("Screen"));
    EXPECT_EQ(tracks[1].title, QString("Camera"));

    const auto screen = readFrames(path(), 0);
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_EQ(readFrameNumber(*screen[0].buffer), 21);
    expectPatternFields(*screen[0].buffer);
    const auto camera = readFrames(path(), 1);
    ASSERT_EQ(camera.size(), 1u);
    EXPECT_EQ(camera[0].buffer->width(), 1280);
    EXPECT_EQ(readFrameNumber(*camera[0].buffer), 22);
    expectPatternFields(*camera[0].buffer);
}

// The encoder writes its settings into each track's first picture: the screen at 6 Mbit/s and
// the camera at 2.5 Mbit/s on average, a key frame at most every 30 frames, with the options
// chosen over each preset.
TEST_F(SourceWriterTest, TheTracksAreEncodedAtTheirAverageBitRates)
{
    SourceWriter writer(path(), QSizeF(640, 400), QSizeF(1280, 720), true, renderer());
    ASSERT_TRUE(writer.appendScreen(testPattern(640, 400, 1), 0));
    ASSERT_TRUE(writer.appendCamera(testPattern(1280, 720, 2), 0));
    ASSERT_EQ(writer.finish(1 / 30.0), path());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Latin-1 turns each byte into exactly one character, so the binary movie, zero bytes
    // included, can be searched as text. UTF-8 decoding would replace the bytes that are not
    // valid.
    const QString bytes = QString::fromLatin1(file.readAll());
    QStringList options;
    auto it = QRegularExpression(R"(x264 - core \d+.*? options: ([^\x00]*))").globalMatch(bytes);
    while (it.hasNext())
        options << it.next().captured(1);
    // One match per track is expected. Matches come in the order of the file, and the checks below
    // take the first as the screen's and the second as the camera's.
    ASSERT_EQ(options.size(), 2);
    // A key has to stand at the start or after a space and be followed directly by the equals
    // sign, so keyint does not pick up keyint_min. A missing key gives an empty string, which
    // fails the comparisons.
    const auto value = [](const QString& o, const char* key) {
        return QRegularExpression(QString(R"((?:^| )%1=([^ ]+))").arg(key)).match(o).captured(1);
    };
    EXPECT_EQ(value(options[0], "bitrate"), "6000") << options[0].toStdString();
    EXPECT_EQ(value(options[1], "bitrate"), "2500") << options[1].toStdString();
    EXPECT_EQ(value(options[0], "keyint"), "30");
    EXPECT_EQ(value(options[1], "keyint"), "30");
    // The screen keeps the macroblock tree, without which a busy screen loses much of its picture
    // at this bit rate; the work that buys it nothing is left out.
    EXPECT_EQ(value(options[0], "mbtree"), "1");
    EXPECT_EQ(value(options[0], "weightp"), "0");
    EXPECT_EQ(value(options[1], "weightp"), "0");
}

TEST_F(SourceWriterTest, FramesOfATracksSizeInEitherFormatGoInAsTheyAre)
{
    // Without a renderer nothing can be redrawn: a frame that needed it would be refused.
    SourceWriter writer(path(), QSizeF(320, 240), QSizeF(160, 120), true, nullptr);
    auto nv12 = PixelBuffer::create(platform::image::PixelFormat::NV12, 160, 120);
    // One flat colour lets a single pixel in the middle stand for the whole frame, away from any
    // edge the encoder could blur.
    nv12->fill(40, 200, 60, 255);
    EXPECT_TRUE(writer.appendScreen(testPattern(320, 240, 3), 0));
    EXPECT_TRUE(writer.appendCamera(nv12, 0));
    // The time is a full thirtieth after the first camera frame, so spacing is no reason to refuse
    // it. Its size is: 320x240 does not match the 160x120 track, and there is no renderer to fit
    // it.
    EXPECT_FALSE(writer.appendCamera(testPattern(320, 240, 4), 1 / 30.0));
    EXPECT_EQ(writer.cameraFrames(), 1);
    ASSERT_EQ(writer.finish(2 / 30.0), path());
    const auto camera = readFrames(path(), 1);
    ASSERT_EQ(camera.size(), 1u);
    const auto pixel = bufferPixel(*camera[0].buffer, 80, 60);
    EXPECT_NEAR(pixel[0], 40, 12);
    EXPECT_NEAR(pixel[1], 200, 12);
    EXPECT_NEAR(pixel[2], 60, 12);
}

// The take hands the screen over in NV12, converted beside the drawing in the track's matrix; the
// writer used to convert the BGRA screen itself. The movie must declare the same colours either
// way, and hold the same picture.
TEST_F(SourceWriterTest, AScreenConvertedToNv12BeforehandMakesTheSameMovieAsItsBgra)
{
    for (const QSize size : {QSize(640, 400), QSize(1280, 720)}) {
        SCOPED_TRACE(size.width());
        const auto screen = testPattern(size.width(), size.height(), 9);
        // A ramp over the lowest sixth, so colours between the pattern's fields are compared too.
        for (int y = size.height() * 5 / 6; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                // Rows may be padded beyond four bytes a pixel, so the row's start is found
                // through bytesPerRow. The fourth byte, alpha, is left as it was.
                std::uint8_t* p = screen->mutableData() + std::size_t(y) * screen->bytesPerRow() + std::size_t(x) * 4;
                // Across the width blue climbs from 0 to 255 while red falls from 255 to 0. Green
                // follows the height: at 400 rows the ramp starts at row 333 with 255 * 333 / 399
                // = 212 and ends at row 399 with 255.
                p[0] = std::uint8_t(255 * x / (size.width() - 1));
                p[1] = std::uint8_t(255 * y / (size.height() - 1));
                p[2] = std::uint8_t(255 - 255 * x / (size.width() - 1));
            }
        const QString bgraPath = path("bgra.mov"), nv12Path = path("nv12.mov");
        {
            SourceWriter writer(bgraPath, QSizeF(size), QSizeF(320, 240), true, renderer());
            ASSERT_TRUE(writer.appendScreen(screen, 0));
            ASSERT_EQ(writer.finish(1 / 30.0), bgraPath);
        }
        {
            SourceWriter writer(nv12Path, QSizeF(size), QSizeF(320, 240), true, renderer());
            auto nv12 = PixelBuffer::create(platform::image::PixelFormat::NV12, size.width(), size.height());
            // The matrix is taken from the writer and set before converting, since the movie
            // declares the track's matrix. Samples made with another one would be decoded to
            // shifted colours.
            nv12->setMatrix(writer.screenTrackMatrix());
            ASSERT_TRUE(platform::image::convertToNv12(*screen, *nv12));
            ASSERT_TRUE(writer.appendScreen(nv12, 0));
            ASSERT_EQ(writer.finish(1 / 30.0), nv12Path);
        }
        const QJsonObject a = ffprobeStreams(bgraPath)[0].toObject(), b = ffprobeStreams(nv12Path)[0].toObject();
        for (const char* key : {"pix_fmt", "color_range", "color_space", "color_primaries", "color_transfer"})
            EXPECT_EQ(a.value(key).toString().toStdString(), b.value(key).toString().toStdString()) << key;
        // Two movies that both lacked a value would still compare equal above, so the pixel format
        // is also held to a fixed one.
        EXPECT_EQ(b.value("pix_fmt").toString().toStdString(), "yuv420p");

        const auto fromBgra = readFrames(bgraPath, 0), fromNv12 = readFrames(nv12Path, 0);
        ASSERT_EQ(fromBgra.size(), 1u);
        ASSERT_EQ(fromNv12.size(), 1u);
        EXPECT_EQ(readFrameNumber(*fromNv12[0].buffer), 9);
        expectPatternFields(*fromNv12[0].buffer);
        // Each movie's picture against the screen it was made from: the encoder's own loss is in
        // both, so ours must be as close as the former conversion's, give or take half a decibel.
        const auto psnr = [&](const PixelBuffer& decoded) {
            // The loops below index the decoded frame by the screen's size, so the two sizes have
            // to agree for the sum to mean anything.
            EXPECT_EQ(decoded.width(), screen->width());
            EXPECT_EQ(decoded.height(), screen->height());
            double squares = 0;
            for (int j = 0; j < screen->height(); ++j)
                for (int i = 0; i < screen->width() * 4; ++i)
                    if (i % 4 != 3) {
                        // Each buffer is stepped by its own bytesPerRow, as a decoded frame may be
                        // padded differently from the pattern.
                        const double e = double(decoded.data()[std::size_t(j) * decoded.bytesPerRow() + std::size_t(i)])
                            - screen->data()[std::size_t(j) * screen->bytesPerRow() + std::size_t(i)];
                        squares += e * e;
                    }
            // The sum is averaged over three channels, matching the alpha bytes skipped above.
            // Identical pictures would divide by zero; the lower bound of 1e-9 caps them at about
            // 138 dB instead.
            return 10 * std::log10(255.0 * 255.0 / std::max(1e-9, squares / (3.0 * screen->width() * screen->height())));
        };
        const double former = psnr(*fromBgra[0].buffer), ours = psnr(*fromNv12[0].buffer);
        std::printf("[ nv12     ] %dx%d against the screen: converted beforehand %.2f dB, by the writer %.2f dB\n",
                    size.width(), size.height(), ours, former);
        EXPECT_GE(ours, former - 0.5);
        // The comparison with the other movie would pass if both were equally poor, so there is a
        // floor too. 30 dB is a mean squared error of about 65, or roughly 8 steps out of 255.
        EXPECT_GE(ours, 30.0);
    }
}

// H.264 needs even sizes: an odd window goes into a track one pixel smaller, fitted.
TEST_F(SourceWriterTest, AnOddSizedScreenGoesIntoAnEvenTrack)
{
    // 641.5 has to go down to 640, although 642 is even as well, and 481 down to 480. The frame
    // itself has whole pixels, 641x481, and so differs from its track and needs the renderer.
    SourceWriter writer(path(), QSizeF(641.5, 481), QSizeF(320, 240), true, renderer());
    ASSERT_TRUE(writer.appendScreen(testPattern(641, 481, 5), 0));
    ASSERT_EQ(writer.finish(1 / 30.0), path());
    const QJsonObject screen = ffprobeStreams(path())[0].toObject();
    EXPECT_EQ(screen.value("width").toInt(), 640);
    EXPECT_EQ(screen.value("height").toInt(), 480);
    const auto frames = readFrames(path(), 0);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(readFrameNumber(*frames[0].buffer), 5);
    expectPatternFields(*frames[0].buffer);
}

TEST_F(SourceWriterTest, FinishingWithoutAFrameDeletesTheFile)
{
    SourceWriter writer(path(), QSizeF(320, 240), QSizeF(320, 240), true, renderer());
    // A refused frame must not count as a frame: the writer has been offered one here and still
    // has nothing to finish with.
    EXPECT_FALSE(writer.appendCamera(testPattern(320, 240, 0), -1));
    // The error is caught by hand because its value is compared as well as its type. Should
    // finish() return normally, ADD_FAILURE reports it.
    try {
        writer.finish(1.0);
        ADD_FAILURE() << "finished without frames";
    } catch (const RecorderError& e) {
        EXPECT_EQ(e, RecorderError::noVideoFrames());
    }
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(SourceWriterTest, CancellingDeletesTheFile)
{
    SourceWriter writer(path(), QSizeF(320, 240), QSizeF(320, 240), true, renderer());
    ASSERT_TRUE(writer.appendScreen(testPattern(320, 240, 0), 0));
    writer.cancel();
    EXPECT_FALSE(QFile::exists(path()));
    // One second after the first frame is far enough apart to be accepted, so this refusal comes
    // from the cancelling.
    EXPECT_FALSE(writer.appendScreen(testPattern(320, 240, 1), 1));
}

TEST_F(SourceWriterTest, ItsFolderIsMadeAndAFileThatIsThereReplaced)
{
    // Neither folder in this path exists yet, so the writer has to make both levels.
    const QString nested = dir.filePath("Take.kestrine/project/source.mov");
    const QString existing = path("existing.mov");
    {
        // The block closes the file, which flushes the 13,000 bytes of text to disk before the
        // writer opens the same path. Since the text is no movie, the streams and the frame read
        // back later must come from the new recording.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("an older take's leftovers\n").repeated(500));
    }
    for (const QString& file : {nested, existing}) {
        SCOPED_TRACE(file.toStdString());
        SourceWriter writer(file, QSizeF(320, 240), QSizeF(320, 240), true, renderer());
        ASSERT_TRUE(writer.appendScreen(testPattern(320, 240, 0), 0));
        ASSERT_TRUE(writer.appendCamera(testPattern(320, 240, 1), 0));
        ASSERT_EQ(writer.finish(1 / 30.0), file);
        EXPECT_EQ(ffprobeStreams(file).size(), 2);
        EXPECT_EQ(readFrames(file, 0).size(), 1u);
    }
}

TEST_F(SourceWriterTest, AFolderThatCannotBeMadeIsThePlatformsError)
{
    {
        // Opening for writing creates an empty plain file. With that name taken, no folder called
        // blocker can be made for the movie, and the constructor itself must throw, before any
        // frame is offered.
        QFile blocker(path("blocker"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_THROW(SourceWriter(path("blocker/source.mov"), QSizeF(320, 240), QSizeF(320, 240), true, renderer()),
                 platform::media::MediaError);
}
