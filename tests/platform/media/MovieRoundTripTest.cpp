// Movies written by AssetWriter and read back by Asset and AssetReader, and checked by ffprobe.
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

// Steps through the floats by stride, so interleaved stereo with the default stride of 1 is
// measured over both channels together. Here count is a number of floats, not of frames, and n
// counts the samples actually visited so that the mean stays right for any stride. An empty range
// gives 0 instead of dividing by zero.
double rms(const float* samples, std::size_t count, int stride = 1)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; i += stride, ++n)
        sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / n) : 0;
}

// All samples of a track (or the mix of several) at 48 kHz stereo.
std::vector<float> readSound(const std::shared_ptr<Asset>& asset, const std::vector<Track>& tracks, MediaTime* firstTime = nullptr)
{
    AssetReader reader(asset);
    // The output has to be added before startReading, and it is used by reference while the local
    // reader is alive. One track is read directly; any other number goes through the mixing
    // output.
    auto& out = tracks.size() == 1 ? reader.addAudioOutput(tracks[0], AudioFormat {}) : reader.addAudioMixOutput(tracks, AudioFormat {});
    // EXPECT is used here because gtest's ASSERT macros need a function returning void, and this
    // one returns the samples.
    EXPECT_TRUE(reader.startReading());
    std::vector<float> all;
    AudioBuffer b;
    bool first = true;
    while (out.copyNext(b)) {
        // Written only when a first buffer arrives, so the caller's value stays as it was for a
        // track that yields nothing.
        if (first && firstTime)
            *firstTime = b.time;
        first = false;
        all.insert(all.end(), b.floats(), b.floats() + b.sampleCount());
    }
    // The loop ending does not by itself show that the whole track was read; the status does.
    EXPECT_EQ(reader.status(), AssetReader::Status::completed);
    return all;
}

class MovieRoundTrip : public ::testing::Test {
protected:
    // Each test gets its own fixture and so its own directory, removed with its files at the end.
    // Two tests can therefore both write export.mp4.
    QTemporaryDir dir;
    QString file(const QString& name) const { return dir.filePath(name); }
};

} // namespace

TEST_F(MovieRoundTrip, RecordedMovieReadsBackTracksTitlesFlagsTimesColoursAndSound)
{
    TestMovie m;
    // At 30 frames a second, 45 frames last 1.5 s; the durations, the sound's end and the frame
    // count checked below all follow from this number.
    m.frames = 45;
    m.fragmentSeconds = 0.5;
    m.audioTracks = { { QString("Microphone"), true, 440, 0.25, 0.5 }, { QString("Computer audio"), false, 880, 0.1, 0 } };
    const QString path = file("take.mov");
    writeTestMovie(path, m);

    auto asset = Asset::make(path);
    // The counts are asserted, not just expected, because the checks that follow index into these
    // lists.
    ASSERT_EQ(asset->tracks().size(), 3u);
    const auto video = asset->tracks(MediaType::video);
    const auto audio = asset->tracks(MediaType::audio);
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_FALSE(video[0].title.has_value());
    EXPECT_EQ(audio[0].title, QString("Microphone"));
    EXPECT_EQ(audio[1].title, QString("Computer audio"));
    EXPECT_TRUE(video[0].isEnabled);
    EXPECT_TRUE(audio[0].isEnabled);
    EXPECT_FALSE(audio[1].isEnabled);
    EXPECT_EQ(video[0].naturalSize, QSizeF(320, 240));
    EXPECT_NEAR(video[0].nominalFrameRate, 30, 0.01);
    EXPECT_EQ(audio[0].sampleRate, 48000);
    EXPECT_EQ(audio[0].channelCount, 2);
    // The movie lasts one frame past its last frame's start.
    EXPECT_EQ(asset->duration(), MediaTime(45, 30)) << asset->duration().seconds();
    EXPECT_EQ(video[0].timeRange, MediaTimeRange(MediaTime::zero(), MediaTime(45, 30)));
    EXPECT_NEAR(audio[0].timeRange.end().seconds(), 1.5, 0.001);

    AssetReader reader(asset);
    auto& frames = reader.addVideoOutput(video[0]);
    ASSERT_TRUE(reader.startReading());
    int n = 0;
    while (auto f = frames.copyNext()) {
        // The time is compared exactly as a fraction, and the number drawn in the picture must
        // agree with it, so a dropped, repeated or swapped frame fails at its own index.
        EXPECT_EQ(f->time, MediaTime(n, 30)) << "frame " << n;
        EXPECT_EQ(readFrameNumber(*f->buffer), n);
        // One frame is enough for the colours. The tolerance of 6 leaves room for what lossy H.264
        // changes.
        if (n == 10) {
            for (int field = 0; field < 4; ++field) {
                const PatternColour c = fieldColour(*f->buffer, field);
                EXPECT_NEAR(c.r, patternColours[field].r, 6) << "field " << field;
                EXPECT_NEAR(c.g, patternColours[field].g, 6) << "field " << field;
                EXPECT_NEAR(c.b, patternColours[field].b, 6) << "field " << field;
            }
        }
        ++n;
    }
    EXPECT_EQ(n, 45);
    EXPECT_EQ(reader.status(), AssetReader::Status::completed);

    // The microphone tone starts 0.5 s in: silence before, its level after.
    const auto mic = readSound(asset, { audio[0] });
    // 1.4 s of stereo is 134,400 floats. The furthest window measured below ends at float 105,600,
    // so this check keeps those raw pointers in bounds.
    ASSERT_GE(mic.size(), std::size_t(2 * 48000 * 1.4));
    // Offsets are doubled because there are two floats to a frame. The limit is small but not
    // zero, since AAC does not return exact silence.
    EXPECT_LT(rms(mic.data() + 2 * 4800, 2 * 14400), 0.002);                   // 0.1 to 0.4 s
    // A sine's RMS is its amplitude over the square root of 2: 0.25 gives about 0.177.
    EXPECT_NEAR(rms(mic.data() + 2 * 28800, 2 * 24000), 0.25 / std::sqrt(2), 0.01); // 0.6 to 1.1 s
    // Finds the first float of either channel above the noise. Halving turns it into a frame: a
    // tone at 0.5 s starts near float 48,000, frame 24,000. If no sound is found, onset stops at
    // the size and the check fails with about 1.5 s.
    std::size_t onset = 0;
    while (onset < mic.size() && std::fabs(mic[onset]) < 0.02)
        ++onset;
    EXPECT_NEAR(double(onset / 2) / 48000, 0.5, 0.003);

    QJsonObject probe;
    // ffprobe can exit with 0 and still print complaints about a file, so its error output must be
    // empty too.
    const ToolRun run = ffprobe(path, &probe);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QJsonArray streams = probe["streams"].toArray();
    ASSERT_EQ(streams.size(), 3);
    EXPECT_EQ(streams[0].toObject()["codec_name"].toString(), "h264");
    EXPECT_EQ(streams[1].toObject()["codec_name"].toString(), "aac");
    EXPECT_EQ(streams[2].toObject()["codec_name"].toString(), "aac");
    // The default disposition has to follow the enabled flags written above: 1 for the microphone,
    // 0 for the computer audio.
    EXPECT_EQ(streams[1].toObject()["disposition"].toObject()["default"].toInt(), 1);
    EXPECT_EQ(streams[2].toObject()["disposition"].toObject()["default"].toInt(), 0);
    // One size per track in file order: the untitled video gives 0, "Microphone" 10 and "Computer
    // audio" 14.
    EXPECT_EQ(ffprobeTrackNameSizes(path), (std::vector<int> { 0, 10, 14 }));
}

// Every combination the program writes reads back the same, in both containers that carry
// titles; a kind whose tracks are all disabled stays all disabled (the muxer alone would
// enable the first).
TEST_F(MovieRoundTrip, TitlesAndEnabledFlagsReadBackInEveryCombination)
{
    // The video and audio members serve twice: they are what gets written and what is expected
    // back.
    struct Case {
        const char* name;
        FileType type;
        double fragment;
        TestTrack video;
        std::vector<TestTrack> audio;
    };
    const std::vector<Case> cases = {
        { "mix.mov", FileType::quickTimeMovie, 0, {}, { { QString("Mix"), true }, { QString("Microphone"), false }, { QString("Computer audio"), false } } },
        { "silent.mov", FileType::quickTimeMovie, 1, {}, { { QString("Microphone"), false }, { QString("Computer audio"), false } } },
        { "both.mov", FileType::quickTimeMovie, 1, { QString("Screen"), true }, { { QString("Microphone"), true }, { QString("Computer audio"), true } } },
        { "dark.mov", FileType::quickTimeMovie, 0, { std::nullopt, false }, { { std::nullopt, true } } },
        { "export.mp4", FileType::mpeg4, 0, {}, { { QString("Mix"), false }, { QString("Microphone"), true } } },
    };
    for (const Case& c : cases) {
        // Names the case in any failure message. A failed ASSERT inside the loop leaves the whole
        // test, so later cases do not run.
        SCOPED_TRACE(c.name);
        TestMovie m;
        m.type = c.type;
        m.frames = 10;
        m.fragmentSeconds = c.fragment;
        m.front = c.type == FileType::mpeg4;
        m.videoTrack = c.video;
        m.audioTracks = c.audio;
        const QString path = file(c.name);
        writeTestMovie(path, m);

        auto asset = Asset::make(path);
        const auto video = asset->tracks(MediaType::video);
        const auto audio = asset->tracks(MediaType::audio);
        ASSERT_EQ(video.size(), 1u);
        ASSERT_EQ(audio.size(), c.audio.size());
        EXPECT_EQ(video[0].title, c.video.title);
        EXPECT_EQ(video[0].isEnabled, c.video.enabled);
        // Built in stream order, video first and then the audio tracks. QString's size counts
        // UTF-16 units, which equal UTF-8 bytes only while the titles are plain ASCII.
        std::vector<int> nameSizes { c.video.title ? int(c.video.title->size()) : 0 };
        for (std::size_t i = 0; i < audio.size(); ++i) {
            EXPECT_EQ(audio[i].title, c.audio[i].title) << i;
            EXPECT_EQ(audio[i].isEnabled, c.audio[i].enabled) << i;
            nameSizes.push_back(c.audio[i].title ? int(c.audio[i].title->size()) : 0);
        }
        EXPECT_EQ(asset->duration(), MediaTime(10, 30));

        QJsonObject probe;
        const ToolRun run = ffprobe(path, &probe);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        EXPECT_EQ(probe["streams"].toArray().size(), int(1 + c.audio.size()));
        EXPECT_EQ(ffprobeTrackNameSizes(path), nameSizes);
    }
}

TEST_F(MovieRoundTrip, Mpeg4ForTheNetworkHasItsIndexFirst)
{
    TestMovie m;
    m.type = FileType::mpeg4;
    m.front = true;
    m.frames = 15;
    m.audioTracks = { {} };
    const QString path = file("export.mp4");
    writeTestMovie(path, m);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GT(bytes.indexOf("mdat"), 0);
    // The moov box holds the index and mdat the media. With moov first, a player can start before
    // the whole file has arrived.
    EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
    EXPECT_EQ(Asset::make(path)->duration(), MediaTime(15, 30));
}

// Sound-only files: an M4A of AAC and a CAF of 32-bit float PCM, which keeps samples exactly.
TEST_F(MovieRoundTrip, SoundFilesM4AAndCaf)
{
    {
        TestMovie m;
        m.type = FileType::m4a;
        // Without a picture, the frame count still sets how long the sound lasts.
        m.video = false;
        m.frames = 30; // one second
        m.audioTracks = { { std::nullopt, true, 1000, 0.5 } };
        const QString path = file("voice.m4a");
        writeTestMovie(path, m);
        auto asset = Asset::make(path);
        const auto audio = asset->tracks(MediaType::audio);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_TRUE(asset->tracks(MediaType::video).empty());
        EXPECT_EQ(audio[0].sampleRate, 48000);
        EXPECT_NEAR(asset->duration().seconds(), 1.0, 0.001);
        const auto sound = readSound(asset, audio);
        // Skips the first 0.1 s (9,600 stereo floats), then measures 0.5 s; amplitude 0.5 gives
        // about 0.354.
        EXPECT_NEAR(rms(sound.data() + 9600, 48000), 0.5 / std::sqrt(2), 0.02);
        QJsonObject probe;
        const ToolRun run = ffprobe(path, &probe);
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        EXPECT_EQ(probe["streams"].toArray()[0].toObject()["codec_name"].toString(), "aac");
    }
    {
        const QString path = file("speech.caf");
        AssetWriter writer(path, FileType::coreAudioFormat);
        AudioSettings settings;
        settings.codec = AudioSettings::Codec::linearPCMFloat32;
        settings.sampleRate = 16000;
        settings.channelCount = 1;
        // The writer is driven by hand here, and the order matters: add the input, start writing,
        // open the session, append, finish.
        auto& in = writer.addAudioInput(settings);
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(MediaTime::zero());
        const AudioFormat mono { 16000, 1, SampleFormat::float32 };
        std::vector<float> written;
        for (int i = 0; i < 10; ++i) {
            // Ten chunks of 1,600 frames, 0.1 s each, follow one another without a gap: chunk 3
            // starts at 4,800/16,000 = 0.3 s. Together they make the exact one second checked
            // below.
            auto b = tone(mono, MediaTime(i * 1600, 16000), 1600, 300, 0.3, i * 1600);
            written.insert(written.end(), b.floats(), b.floats() + b.sampleCount());
            // The limit turns a stalled writer into a failure instead of a test that hangs.
            ASSERT_TRUE(in.waitUntilReady(std::chrono::seconds(5)));
            ASSERT_TRUE(in.append(b));
        }
        ASSERT_TRUE(writer.finishWriting());

        auto asset = Asset::make(path);
        const auto audio = asset->tracks(MediaType::audio);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(asset->duration(), MediaTime(1, 1));
        AssetReader reader(asset);
        // Asks for the format that was written, so no resampling or channel conversion stands
        // between the two sample lists.
        auto& out = reader.addAudioOutput(audio[0], mono);
        ASSERT_TRUE(reader.startReading());
        std::vector<float> read;
        AudioBuffer b;
        while (out.copyNext(b))
            read.insert(read.end(), b.floats(), b.floats() + b.sampleCount());
        // Exact equality of floats holds only because PCM is stored without loss; the AAC file
        // above can only be compared by level.
        EXPECT_EQ(read, written);
        QJsonObject probe;
        const ToolRun run = ffprobe(path, &probe);
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        const QJsonObject s = probe["streams"].toArray()[0].toObject();
        EXPECT_EQ(s["codec_name"].toString(), "pcm_f32le");
        // ffprobe's JSON gives the sample rate as a string but the channel count as a number,
        // hence the two conversions.
        EXPECT_EQ(s["sample_rate"].toString(), "16000");
        EXPECT_EQ(s["channels"].toInt(), 1);
    }
}
