// The recorded movie's writer, driven with explicit capture times the way the capture engine
// drives it, and every movie checked with ffprobe and read back with our reader.
#include "core/capture/CaptureAudioFormat.h"
#include "core/capture/MovieWriter.h"
#include "core/render/FrameRenderer.h"
#include "platform/media/Asset.h"
#include "support/MediaFixtures.h"
#include "support/TestFrames.h"
#include "support/WriterFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <random>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrine;
using namespace kestrine::test;
using kestrine::platform::image::PixelBuffer;
using kestrine::platform::image::PixelFormat;
using kestrine::platform::media::AudioBuffer;
using kestrine::platform::media::MediaTime;
using kestrine::platform::media::MediaType;

namespace {

// Capture-clock time of the first frame in every test.
const MediaTime T0(1000, 1);

MediaTime at(std::int64_t numerator, std::int32_t denominator)
{
    return T0 + MediaTime(numerator, denominator);
}

MovieWriter::Settings small(bool microphone = true, bool computer = false)
{
    MovieWriter::Settings s;
    s.width = 320;
    s.height = 240;
    s.includeAudio = microphone;
    s.includeSystemAudio = computer;
    return s;
}

std::shared_ptr<const FrameRenderer> renderer()
{
    static const auto shared = std::make_shared<const FrameRenderer>();
    return shared;
}

// Appends test pattern `number` once the writer can take it.
bool put(MovieWriter& writer, int number, const MediaTime& time, int width = 320, int height = 240)
{
    EXPECT_TRUE(waitUntil([&] { return writer.isReadyForVideo(); }));
    return writer.appendVideo(testPattern(width, height, number), time);
}

bool putSound(MovieWriter& writer, const AudioBuffer& buffer, bool computer = false)
{
    if (computer) {
        EXPECT_TRUE(waitUntil([&] { return writer.isReadyForSystemAudio(); }));
        return writer.appendSystemAudio(buffer);
    }
    EXPECT_TRUE(waitUntil([&] { return writer.isReadyForAudio(); }));
    return writer.appendAudio(buffer);
}

// Microphone sound: a quiet tone of `frames` frames at capture time `time`.
AudioBuffer sound(const MediaTime& time, int frames = 1600)
{
    return tone(CaptureAudioFormat::settings, time, frames, 440, 0.05);
}

// A loud 4 ms burst at the start of 0.1 s of silence, to find where a buffer landed.
AudioBuffer click(const MediaTime& time)
{
    AudioBuffer b(CaptureAudioFormat::settings, time, 4800);
    for (int i = 0; i < 192 * 2; ++i)
        b.int16s()[i] = std::int16_t(0.8 * 32767);
    return b;
}

void expectTimes(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 0.0005) << "sample " << i;
}

class MovieWriterTest : public ::testing::Test {
protected:
    QString path(const char* name = "take.mov") const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(MovieWriterTest, WritesOneVideoAndTwoTitledSoundTracksThatOthersRead)
{
    MovieWriter writer(path(), small(true, true), renderer());
    EXPECT_EQ(writer.url(), path());
    for (int f = 0; f < 30; ++f) {
        ASSERT_TRUE(put(writer, f, at(f, 30)));
        ASSERT_TRUE(putSound(writer, sound(at(f * 1600, 48000))));
        ASSERT_TRUE(putSound(writer, sound(at(f * 1600, 48000)), true));
    }
    const MovieWriter::Stats want{30, 0, 30, 0, 30, 0};
    EXPECT_EQ(writer.stats(), want);
    EXPECT_FALSE(writer.failure());

    // The form with a completion reports on a writer thread, never the caller's.
    std::promise<std::pair<FinishResult, std::thread::id>> reported;
    writer.finish([&reported](FinishResult result) {
        reported.set_value({std::move(result), std::this_thread::get_id()});
    });
    auto [result, thread] = reported.get_future().get();
    ASSERT_TRUE(std::holds_alternative<QString>(result));
    EXPECT_EQ(std::get<QString>(result), path());
    EXPECT_NE(thread, std::this_thread::get_id());

    QJsonObject format;
    const QJsonArray streams = ffprobeStreams(path(), &format);
    ASSERT_EQ(streams.size(), 3);
    const QJsonObject video = streams[0].toObject();
    EXPECT_EQ(video.value("codec_name").toString(), "h264");
    EXPECT_EQ(video.value("profile").toString(), "High");
    EXPECT_EQ(video.value("width").toInt(), 320);
    EXPECT_EQ(video.value("height").toInt(), 240);
    EXPECT_EQ(video.value("color_primaries").toString(), "bt709");
    EXPECT_EQ(video.value("color_transfer").toString(), "bt709");
    EXPECT_EQ(video.value("color_space").toString(), "bt709");
    for (int s : {1, 2}) {
        const QJsonObject audio = streams[s].toObject();
        EXPECT_EQ(audio.value("codec_name").toString(), "aac");
        EXPECT_EQ(audio.value("sample_rate").toString(), "48000");
        EXPECT_EQ(audio.value("channels").toInt(), 2);
    }
    EXPECT_EQ(ffprobeTrackNameSizes(path()), (std::vector<int>{0, 10, 14}));
    EXPECT_NEAR(format.value("duration").toString().toDouble(), 1.0, 0.001);

    auto asset = platform::media::Asset::make(path());
    const auto tracks = asset->tracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_FALSE(tracks[0].title);
    EXPECT_EQ(tracks[1].title, QString("Microphone"));
    EXPECT_EQ(tracks[2].title, QString("Computer audio"));
    const auto frames = readFrames(path());
    ASSERT_EQ(frames.size(), 30u);
    for (int f = 0; f < 30; ++f) {
        EXPECT_EQ(readFrameNumber(*frames[std::size_t(f)].buffer), f);
        EXPECT_NEAR(frames[std::size_t(f)].time, f / 30.0, 1e-6);
    }
}

TEST_F(MovieWriterTest, FramesTooSoonAfterTheLastAreSkippedWithoutCounting)
{
    struct Case {
        int spacingMs;
        std::vector<bool> taken; // of frames 0..5
    } cases[] = {
        {20, {true, false, true, false, true, false}}, // 20 ms < 26.7 ms: every second one
        {27, {true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacingMs);
        const QString file = path(c.spacingMs == 20 ? "twenty.mov" : "twentyseven.mov");
        MovieWriter writer(file, small(false), renderer());
        std::vector<double> written;
        for (int f = 0; f < 6; ++f) {
            EXPECT_EQ(put(writer, f, at(f * c.spacingMs, 1000)), c.taken[std::size_t(f)]) << "frame " << f;
            if (c.taken[std::size_t(f)])
                written.push_back(f * c.spacingMs / 1000.0);
        }
        // A frame before the last written one is skipped as silently.
        EXPECT_FALSE(put(writer, 9, at(std::llround(written.back() * 1000) - 5, 1000)));
        EXPECT_EQ(writer.stats().videoFrames, int(written.size()));
        EXPECT_EQ(writer.stats().droppedVideoFrames, 0);
        EXPECT_NEAR(writer.duration(), written.back(), 1e-9);
        ASSERT_EQ(writer.finish(), file);
        expectTimes(ffprobePacketTimes(file, 0), written);
    }
}

// A pause after the frame at movie time 9.9667 s, which ends at 10.0 s, and a resume 30 s
// later: whichever sample comes first after the resume lands at 10.0 s.
TEST_F(MovieWriterTest, APauseIsCutOutOfTheMovieWhicheverSampleResumesIt)
{
    for (const bool videoFirst : {true, false}) {
        SCOPED_TRACE(videoFirst ? "video first" : "sound first");
        const QString file = path(videoFirst ? "video-first.mov" : "sound-first.mov");
        MovieWriter writer(file, small(true), renderer());
        ASSERT_TRUE(put(writer, 0, at(0, 30)));
        ASSERT_TRUE(put(writer, 1, at(299, 30)));
        EXPECT_NEAR(*writer.fileTime(at(299, 30)), 9.9667, 0.0001);

        writer.pause();
        EXPECT_TRUE(writer.isPaused());
        EXPECT_FALSE(writer.fileTime(at(20, 1)));
        EXPECT_FALSE(put(writer, 7, at(20, 1)));
        EXPECT_FALSE(putSound(writer, sound(at(20, 1))));
        writer.resume();
        EXPECT_FALSE(writer.isPaused());
        EXPECT_FALSE(writer.fileTime(at(40, 1))) << "before the first sample after the resume";
        // Samples without a time are refused and leave the offset to the next real one.
        EXPECT_FALSE(writer.appendVideo(testPattern(320, 240, 8), MediaTime::invalid()));
        EXPECT_FALSE(writer.appendAudio(sound(MediaTime::invalid())));
        EXPECT_FALSE(writer.fileTime(at(40, 1)));

        std::vector<double> frameTimes{0, 299 / 30.0};
        double clickAt = 0;
        if (videoFirst) {
            ASSERT_TRUE(put(writer, 2, at(40, 1)));
            EXPECT_NEAR(*writer.fileTime(at(40, 1)), 10.0, 1e-9);
            ASSERT_TRUE(put(writer, 3, at(40 * 30 + 1, 30)));
            ASSERT_TRUE(put(writer, 4, at(40 * 30 + 2, 30)));
            frameTimes.insert(frameTimes.end(), {10.0, 10.0 + 1 / 30.0, 10.0 + 2 / 30.0});
            ASSERT_TRUE(putSound(writer, click(at(4002, 100))));
            clickAt = 10.02;
        } else {
            ASSERT_TRUE(putSound(writer, click(at(40, 1))));
            EXPECT_NEAR(*writer.fileTime(at(40, 1)), 10.0, 1e-9);
            // The next frame follows by what separated the two in capture time.
            ASSERT_TRUE(put(writer, 2, at(4005, 100)));
            EXPECT_NEAR(*writer.fileTime(at(4005, 100)), 10.05, 1e-9);
            frameTimes.push_back(10.05);
            clickAt = 10.0;
        }
        const MovieWriter::Stats stats = writer.stats();
        EXPECT_EQ(stats.droppedVideoFrames, 1);
        EXPECT_EQ(stats.audioBuffers, 1);
        EXPECT_EQ(stats.droppedAudioBuffers, 1);
        ASSERT_EQ(writer.finish(), file);

        expectTimes(ffprobePacketTimes(file, 0), frameTimes);
        const auto frames = readFrames(file);
        ASSERT_EQ(frames.size(), frameTimes.size());
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(readFrameNumber(*frames[i].buffer), int(i));
        const auto onsets = clickOnsets(readSound(file));
        ASSERT_EQ(onsets.size(), 1u);
        EXPECT_NEAR(onsets[0] / 48000.0, clickAt, 0.005);
    }
}

// Sound captured before the pause that reaches the writer only after the resume, late on a busy
// machine, does not fix the offset: the first sample captured after the resume does, and the
// pause stays cut out. The late sound keeps its place before the pause where it fits.
TEST_F(MovieWriterTest, SoundFromBeforeThePauseDeliveredAfterTheResumeLeavesThePauseCutOut)
{
    for (const bool computer : {false, true}) {
        SCOPED_TRACE(computer ? "computer audio" : "microphone");
        const QString file = path(computer ? "computer.mov" : "microphone.mov");
        MovieWriter writer(file, small(!computer, computer), renderer());
        // Pictures to 2 s, sound to 1.9 s; the sound of 1.9 to 2.0 s is still on its way at the pause.
        for (int f = 0; f < 60; ++f) {
            ASSERT_TRUE(put(writer, f, at(f, 30)));
            if (f < 57)
                ASSERT_TRUE(putSound(writer, sound(at(f * 1600, 48000)), computer));
        }
        writer.pause();
        writer.resume();
        EXPECT_TRUE(putSound(writer, sound(at(57 * 1600, 48000), 4800), computer)) << "its place is free";
        EXPECT_FALSE(putSound(writer, sound(at(56 * 1600, 48000)), computer)) << "written already";
        EXPECT_FALSE(writer.fileTime(at(30, 1))) << "the offset waits for a sample of after the resume";
        // The take goes on 30 s later.
        for (int f = 0; f < 30; ++f)
            ASSERT_TRUE(put(writer, 60 + f, at(30 * 30 + f, 30)));
        EXPECT_NEAR(*writer.fileTime(at(30, 1)), 2.0, 1e-9);
        ASSERT_EQ(writer.finish(), file);

        const auto frames = ffprobePacketTimes(file, 0);
        ASSERT_EQ(frames.size(), 90u);
        EXPECT_NEAR(frames[60], 2.0, 0.0005) << "the first frame after the resume follows the last before it";
        EXPECT_NEAR(frames.back() + 1 / 30.0, 3.0, 0.0005);
        // The sound is whole to 2 s, without a gap where the late buffer went.
        const std::vector<float> samples = readSound(file);
        ASSERT_GE(samples.size(), 96000u);
        float quietest = 1;
        for (std::size_t i = 88800; i < 96000; i += 480) {
            float loudest = 0;
            for (std::size_t j = i; j < i + 480; ++j)
                loudest = std::max(loudest, std::abs(samples[j]));
            quietest = std::min(quietest, loudest);
        }
        EXPECT_GT(quietest, 0.02) << "silence between 1.85 and 2.0 s";
    }
}

TEST_F(MovieWriterTest, ComputerAudioOverlappingByMoreThanAMillisecondIsDroppedUncounted)
{
    struct Case {
        int overlapMicroseconds;
        bool written;
    } cases[] = {{500, true}, {2000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlapMicroseconds);
        const QString file = path(c.written ? "half.mov" : "two.mov");
        MovieWriter writer(file, small(false, true), renderer());
        ASSERT_TRUE(put(writer, 0, at(0, 1)));
        ASSERT_TRUE(putSound(writer, sound(at(0, 1), 4800), true)); // ends at 0.1 s
        EXPECT_EQ(putSound(writer, sound(at(100'000 - c.overlapMicroseconds, 1'000'000), 4800), true), c.written);
        EXPECT_EQ(writer.stats().systemAudioBuffers, c.written ? 2 : 1);
        EXPECT_EQ(writer.stats().droppedSystemAudioBuffers, 0);
        EXPECT_FALSE(writer.appendAudio(sound(at(1, 2)))) << "no microphone track";
        ASSERT_TRUE(put(writer, 1, at(1, 5)));
        ASSERT_EQ(writer.finish(), file);
        EXPECT_EQ(ffprobeStreams(file).size(), 2);
        EXPECT_EQ(ffprobeTrackNameSizes(file), (std::vector<int>{0, 14}));
    }
}

// Frames of another size are fitted into the track by the renderer, never stretched.
TEST_F(MovieWriterTest, FramesOfAnotherSizeAreRedrawnToTheTrackSize)
{
    struct Case {
        int width, height;
        int left; // where the picture starts in the 1920 × 1080 frame
    } cases[] = {{1280, 720, 0}, {640, 480, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const QString file = path(c.width == 1280 ? "wide.mov" : "four-three.mov");
        MovieWriter::Settings settings;
        settings.includeAudio = false;
        MovieWriter writer(file, settings, renderer());
        ASSERT_TRUE(put(writer, 5, at(0, 1), c.width, c.height));
        ASSERT_TRUE(put(writer, 6, at(1, 30), c.width, c.height));
        EXPECT_EQ(writer.stats().videoFrames, 2);
        ASSERT_EQ(writer.finish(), file);

        const QJsonObject video = ffprobeStreams(file)[0].toObject();
        EXPECT_EQ(video.value("width").toInt(), 1920);
        EXPECT_EQ(video.value("height").toInt(), 1080);
        const auto frames = readFrames(file);
        ASSERT_EQ(frames.size(), 2u);
        const PixelBuffer& frame = *frames[1].buffer;
        savePicture(frames[1].buffer, c.width == 1280 ? "movie-writer-wide" : "movie-writer-four-three");
        const int pictureWidth = 1920 - 2 * c.left;
        // Each colour field of the pattern in its place, in the lower half of the frame.
        for (int field = 0; field < 4; ++field) {
            const int x = c.left + (2 * field + 1) * pictureWidth / 8;
            const auto pixel = bufferPixel(frame, x, 800);
            EXPECT_NEAR(pixel[0], patternColours[field].r, 12) << "field " << field;
            EXPECT_NEAR(pixel[1], patternColours[field].g, 12) << "field " << field;
            EXPECT_NEAR(pixel[2], patternColours[field].b, 12) << "field " << field;
        }
        if (c.left > 0) {
            for (int x : {c.left / 2, 1920 - c.left / 2}) {
                const auto bar = bufferPixel(frame, x, 800);
                EXPECT_LE(std::max({bar[0], bar[1], bar[2]}), 20) << "the bar at " << x << " is not black";
            }
        }
    }
}

TEST_F(MovieWriterTest, FramesOfTheTrackSizeInEitherFormatGoInAsTheyAre)
{
    // Without a renderer nothing can be redrawn: a frame that needed it would be dropped.
    for (const PixelFormat format : {PixelFormat::BGRA, PixelFormat::NV12}) {
        SCOPED_TRACE(format == PixelFormat::NV12 ? "NV12" : "BGRA");
        const QString file = path(format == PixelFormat::NV12 ? "nv12.mov" : "bgra.mov");
        MovieWriter writer(file, small(false), nullptr);
        auto frame = PixelBuffer::create(format, 320, 240);
        frame->fill(200, 40, 40, 255);
        for (int f = 0; f < 3; ++f) {
            ASSERT_TRUE(waitUntil([&] { return writer.isReadyForVideo(); }));
            EXPECT_TRUE(writer.appendVideo(frame, at(f, 30)));
        }
        // Another size has to be redrawn, which this writer cannot do.
        EXPECT_FALSE(writer.appendVideo(PixelBuffer::create(format, 160, 120), at(3, 30)));
        EXPECT_EQ(writer.stats().videoFrames, 3);
        EXPECT_EQ(writer.stats().droppedVideoFrames, 1);
        ASSERT_EQ(writer.finish(), file);
        const auto frames = readFrames(file);
        ASSERT_EQ(frames.size(), 3u);
        const auto pixel = bufferPixel(*frames[2].buffer, 160, 120);
        EXPECT_NEAR(pixel[0], 200, 12);
        EXPECT_NEAR(pixel[1], 40, 12);
        EXPECT_NEAR(pixel[2], 40, 12);
    }
}

TEST_F(MovieWriterTest, TheMovieLastsOneFramePastItsLastFrameWhateverSoundFollows)
{
    MovieWriter writer(path(), small(true), renderer());
    for (int f = 0; f < 10; ++f)
        ASSERT_TRUE(put(writer, f, at(f, 30)));
    ASSERT_TRUE(put(writer, 10, at(5, 2))); // the last frame at 2.5 s
    // The microphone runs on to 2.6 s, as it does until a stop takes the writer away; the end
    // cuts it.
    for (int b = 0; b < 78; ++b)
        ASSERT_TRUE(putSound(writer, sound(at(b * 1600, 48000))));
    EXPECT_NEAR(writer.duration(), 2.5, 1e-9);
    ASSERT_EQ(writer.finish(), path());

    QJsonObject format;
    const QJsonArray streams = ffprobeStreams(path(), &format);
    ASSERT_EQ(streams.size(), 2);
    EXPECT_NEAR(format.value("duration").toString().toDouble(), 2.5 + 1 / 30.0, 0.002);
    EXPECT_NEAR(streams[0].toObject().value("duration").toString().toDouble(), 2.5 + 1 / 30.0, 0.001);
    EXPECT_NEAR(streams[1].toObject().value("duration").toString().toDouble(), 2.5 + 1 / 30.0, 0.025);
}

// The pictures stop while both sound tracks run on for a while, as when drawing falls behind
// before a pause or a stop: the frames drawn late are refused, the sound already came. Every
// track still ends with the pictures, one frame past the last one, and keeps all its sound up
// to there; the pause lets nothing more in.
TEST_F(MovieWriterTest, SoundRunningOnPastTheLastPictureEndsWithThePictures)
{
    for (const double soundPast : {0.5, 1.0, 3.0}) {
        SCOPED_TRACE(soundPast);
        const QString file = path(QString::number(soundPast).append(".mov").toUtf8().constData());
        MovieWriter writer(file, small(true, true), renderer());
        const int pictures = 60; // 2 s
        const int buffers = int(std::lround((2.0 + soundPast) * 30));
        for (int b = 0; b < buffers; ++b) {
            if (b < pictures)
                ASSERT_TRUE(put(writer, b, at(b, 30)));
            ASSERT_TRUE(putSound(writer, sound(at(b * 1600, 48000))));
            ASSERT_TRUE(putSound(writer, sound(at(b * 1600, 48000)), true));
        }
        writer.pause();
        EXPECT_FALSE(putSound(writer, sound(at(buffers * 1600, 48000))));
        EXPECT_FALSE(putSound(writer, sound(at(buffers * 1600, 48000)), true));
        const double end = (pictures - 1) / 30.0 + 1 / 30.0;
        EXPECT_NEAR(writer.duration() + 1 / 30.0, end, 1e-9);
        ASSERT_EQ(writer.finish(), file);

        QJsonObject format;
        const QJsonArray streams = ffprobeStreams(file, &format);
        ASSERT_EQ(streams.size(), 3);
        EXPECT_NEAR(format.value("duration").toString().toDouble(), end, 0.002);
        // Where each track's last sample ends, from the packets written: a frame of 1/30 s, an
        // AAC packet of 1024 samples.
        for (const int track : {0, 1, 2}) {
            const auto times = ffprobePacketTimes(file, track);
            ASSERT_FALSE(times.empty()) << "track " << track;
            const double last = times.back() + (track == 0 ? 1 / 30.0 : 1024 / 48000.0);
            EXPECT_NEAR(last, end, 1 / 30.0) << "track " << track;
        }
        for (const int track : {0, 1}) {
            const std::size_t samples = readSound(file, track).size();
            EXPECT_NEAR(double(samples) / 48000, end, 1 / 30.0) << "sound track " << track;
        }
    }
}

TEST_F(MovieWriterTest, WithoutSoundTracksTheMovieHasOnlyItsVideo)
{
    MovieWriter writer(path(), small(false, false), renderer());
    ASSERT_TRUE(put(writer, 0, at(0, 1)));
    EXPECT_FALSE(writer.appendAudio(sound(at(0, 1))));
    EXPECT_FALSE(writer.appendSystemAudio(sound(at(0, 1))));
    EXPECT_TRUE(writer.isReadyForAudio());
    EXPECT_TRUE(writer.isReadyForSystemAudio());
    EXPECT_EQ(writer.stats(), (MovieWriter::Stats{1, 0, 0, 0, 0, 0}));
    ASSERT_EQ(writer.finish(), path());
    const QJsonArray streams = ffprobeStreams(path());
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams[0].toObject().value("codec_type").toString(), "video");
}

TEST_F(MovieWriterTest, ATakeWithoutFramesDeletesItsFileEvenWhenSoundCame)
{
    MovieWriter writer(path(), small(true, true), renderer());
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_FALSE(putSound(writer, sound(at(0, 1))));
    EXPECT_FALSE(putSound(writer, sound(at(0, 1)), true));
    EXPECT_FALSE(writer.fileTime(at(0, 1)));
    EXPECT_EQ(writer.duration(), 0);
    EXPECT_EQ(writer.stats(), MovieWriter::Stats{});
    try {
        writer.finish();
        ADD_FAILURE() << "finished without frames";
    } catch (const RecorderError& e) {
        EXPECT_EQ(e, RecorderError::noVideoFrames());
    }
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(MovieWriterTest, AnExistingFileIsRefusedAndLeftAsItWas)
{
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("someone else's take, not ours to touch\n").repeated(100));
    }
    const QByteArray before = fileDigest(path());
    try {
        MovieWriter writer(path(), small(), renderer());
        ADD_FAILURE() << "took over an existing file";
    } catch (const RecorderError& e) {
        EXPECT_EQ(e.kind(), RecorderError::Kind::cannotCreateWriter);
        EXPECT_TRUE(e.message().startsWith("Could not create the recording file: ")) << e.what();
    }
    EXPECT_EQ(fileDigest(path()), before);
}

namespace {

// A take of 1.5 s (45 frames with their microphone sound), fed at the pace of a live one so
// that the encoders keep up as they do in a recording.
std::unique_ptr<MovieWriter> takeOfOneAndAHalfSeconds(const QString& file, std::shared_ptr<const FrameRenderer> drawer)
{
    auto writer = std::make_unique<MovieWriter>(file, small(true), std::move(drawer));
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < 45; ++f) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(f * 1'000'000 / 30));
        if (!put(*writer, f, at(f, 30)) || !putSound(*writer, sound(at(f * 1600, 48000))))
            return nullptr;
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(1500));
    return writer;
}

} // namespace

// The first fragment is cut at 1 s: a take abandoned at 1.5 s keeps its first second.
TEST_F(MovieWriterTest, ATakeAbandonedAtOneAndAHalfSecondsKeepsItsFirstSecond)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "dropped");
        const QString file = path(killed ? "killed.mov" : "dropped.mov");
        if (killed) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                auto writer = takeOfOneAndAHalfSeconds(file, nullptr);
                if (writer)
                    kill(getpid(), SIGKILL);
                _exit(1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the take failed before it was killed";
        } else {
            ASSERT_TRUE(takeOfOneAndAHalfSeconds(file, renderer()));
        }

        QJsonObject format;
        const QJsonArray streams = ffprobeStreams(file, &format);
        ASSERT_EQ(streams.size(), 2);
        EXPECT_GE(format.value("duration").toString().toDouble(), 1.0);
        const auto frames = readFrames(file);
        ASSERT_GE(frames.size(), 30u);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            EXPECT_EQ(readFrameNumber(*frames[f].buffer), int(f));
            EXPECT_NEAR(frames[f].time, f / 30.0, 1e-6);
        }
        // The sound is held back a little longer than the pictures: most of its first second
        // is in the first fragment.
        EXPECT_GE(readSound(file).size(), std::size_t(0.9 * 48000));
        EXPECT_EQ(platform::media::Asset::make(file)->tracks(MediaType::audio).at(0).title, QString("Microphone"));
    }
}

namespace {

// The child's take on a disk that fills up: the exit status says what went wrong (0: nothing).
int takeOnAFullDisk(const QString& file)
{
    // Files may grow to 256 KiB; past that a write fails with EFBIG instead of a signal.
    const rlimit limit{256 * 1024, 256 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
        return 10;
    std::unique_ptr<MovieWriter> writer;
    try {
        writer = std::make_unique<MovieWriter>(file, small(true), nullptr);
    } catch (const RecorderError&) {
        return 11;
    }
    // Noise does not compress: the first fragment alone is larger than the limit.
    std::mt19937 random(7);
    auto noise = PixelBuffer::create(PixelFormat::BGRA, 320, 240);
    for (int f = 0; f < 300 && !writer->failure(); ++f) {
        for (int y = 0; y < 240; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(noise->mutableData() + std::size_t(y) * noise->bytesPerRow());
            for (int x = 0; x < 320; ++x)
                row[x] = random() | 0xff000000u;
        }
        if (!waitUntil([&] { return writer->isReadyForVideo() || writer->failure(); }))
            return 12;
        writer->appendVideo(noise, at(f, 30));
        writer->appendAudio(sound(at(f * 1600, 48000)));
    }
    if (!waitUntil([&] { return bool(writer->failure()); }))
        return 13;
    // A failed writer refuses frames and counts them as dropped.
    const int dropped = writer->stats().droppedVideoFrames;
    if (writer->appendVideo(noise, at(400, 30)) || writer->stats().droppedVideoFrames != dropped + 1)
        return 14;
    try {
        writer->finish();
        return 15;
    } catch (const RecorderError& e) {
        return e.kind() == RecorderError::Kind::writerFailed && !e.reason().isEmpty() ? 0 : 16;
    }
}

} // namespace

TEST_F(MovieWriterTest, ADiskThatFillsUpMidTakeShowsAsFailureAndFinishThrowsWriterFailed)
{
    const QString file = path();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(takeOnAFullDisk(file));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the take died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MovieWriterRetiming, ACopyMovedEarlierWithItsSamplesKept)
{
    AudioBuffer buffer = tone(CaptureAudioFormat::settings, MediaTime(48000 * 10, 48000), 480, 440, 0.5);
    const auto moved = MovieWriter::retimed(buffer, MediaTime(3, 1000));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->time, MediaTime(9997, 1000));
    EXPECT_EQ(moved->duration(), buffer.duration());
    EXPECT_EQ(moved->bytes, buffer.bytes);
    EXPECT_EQ(buffer.time, MediaTime(10, 1)) << "the original moved";
    EXPECT_FALSE(MovieWriter::retimed(buffer, MediaTime::invalid()));
}
