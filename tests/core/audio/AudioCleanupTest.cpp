#include "core/audio/AudioCleanup.h"

#include "core/render/EditorError.h"
#include "platform/media/AssetReader.h"
#include "support/MediaFixtures.h"
#include "support/SoundFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <ebur128.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>

namespace kestrine {
namespace {

using namespace platform::media;

std::shared_ptr<const Asset> open(const QString& path)
{
    return Asset::make(path);
}

MediaTimeRange seconds(double start, double duration)
{
    return MediaTimeRange(MediaTime(std::llround(start * 48000), 48000), MediaTime(std::llround(duration * 48000), 48000));
}

// The whole first sound track of `path`, decoded as 48 kHz stereo.
std::vector<float> decode(const QString& path)
{
    auto asset = Asset::make(path);
    AssetReader reader(asset);
    auto& output = reader.addAudioOutput(asset->tracks(MediaType::audio).at(0), AudioFormat{});
    EXPECT_TRUE(reader.startReading());
    std::vector<float> out;
    AudioBuffer buffer;
    while (output.copyNext(buffer))
        out.insert(out.end(), buffer.floats(), buffer.floats() + buffer.sampleCount());
    return out;
}

double referenceLUFS(const std::vector<float>& samples)
{
    ebur128_state* state = ebur128_init(2, 48000, EBUR128_MODE_I);
    ebur128_add_frames_float(state, samples.data(), samples.size() / 2);
    double lufs = 0;
    ebur128_loudness_global(state, &lufs);
    ebur128_destroy(&state);
    return lufs;
}

// ffprobe's view of the first audio stream of `path`: duration and start time in seconds.
struct Probe {
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    double startTime = -1;
    double duration = -1;
};
Probe probe(const QString& path)
{
    QJsonObject json;
    const test::ToolRun run = test::ffprobe(path, &json);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    Probe p;
    for (const QJsonValue& s : json.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = s.toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() != QStringLiteral("audio"))
            continue;
        p.codec = stream.value(QStringLiteral("codec_name")).toString();
        p.sampleRate = stream.value(QStringLiteral("sample_rate")).toString().toInt();
        p.channels = stream.value(QStringLiteral("channels")).toInt();
        p.startTime = stream.value(QStringLiteral("start_time")).toString().toDouble();
        p.duration = stream.value(QStringLiteral("duration")).toString().toDouble();
        break;
    }
    return p;
}

// Time in seconds of the first 10 ms window of channel 0 whose RMS exceeds `level`.
double onset(const std::vector<float>& samples, float level)
{
    constexpr std::size_t window = 480;
    for (std::size_t f = 0; f + window <= samples.size() / 2; f += window) {
        double sum = 0;
        for (std::size_t i = 0; i < window; ++i)
            sum += double(samples[2 * (f + i)]) * samples[2 * (f + i)];
        if (std::sqrt(sum / window) > level)
            return double(f) / 48000;
    }
    return -1;
}

// A 997 Hz stereo tone whose loudness is `lufs` (a stereo tone of peak 0.1 reads −20 LUFS).
std::vector<float> toneAt(double lufs, double secondsLong)
{
    return test::sine(997, float(0.1 * std::pow(10.0, (lufs + 20) / 20)), secondsLong, 2);
}

class AudioCleanupTest : public testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

TEST(AudioCleanupChain, CoefficientsAndThreshold)
{
    const AudioCleanup::Chain chain(2, 48000, -60.0);
    EXPECT_NEAR(chain.envAttack, 0.99584198f, 1e-7f);
    EXPECT_NEAR(chain.envRelease, 0.99982643f, 1e-7f);
    EXPECT_NEAR(chain.gainAttack, 0.99739921f, 1e-7f);
    EXPECT_NEAR(chain.gainRelease, 0.99989581f, 1e-7f);
    ASSERT_TRUE(chain.expanderThreshold);
    EXPECT_NEAR(*chain.expanderThreshold, 0.0025119f, 1e-6f);
    EXPECT_FALSE(AudioCleanup::Chain(2, 48000, std::nullopt).expanderThreshold);
}

TEST(AudioCleanupChain, HighPassAt80Hz)
{
    struct Case {
        double frequency;
        double gainDB;
    };
    // A second-order Butterworth high pass: −3 dB at 80 Hz, 12 dB an octave below it.
    for (const Case c : {Case{1000, 0.0}, Case{80, -3.0}, Case{20, -24.1}}) {
        SCOPED_TRACE(c.frequency);
        AudioCleanup::Chain chain(2, 48000, std::nullopt);
        auto tone = test::sine(c.frequency, 0.5f, 2.0, 2);
        chain.process(tone.data(), tone.size());
        float peak = 0;
        for (std::size_t i = tone.size() / 2; i < tone.size(); ++i) // after the filter has settled
            peak = std::max(peak, std::fabs(tone[i]));
        EXPECT_NEAR(20 * std::log10(peak / 0.5), c.gainDB, 0.15);
    }
}

TEST(AudioCleanupChain, ExpanderHoldsPausesDownAndRecoversSlowly)
{
    AudioCleanup::Chain chain(2, 48000, -60.0); // threshold ≈ 0.00251
    // A pause 12 dB and more under the threshold: the gain settles at the floor of 0.251.
    auto pause = test::sine(1000, 0.0004f, 1.0, 2);
    chain.process(pause.data(), pause.size());
    EXPECT_NEAR(chain.gainSmooth, 0.251f, 1e-3f);
    float tail = 0;
    for (std::size_t i = pause.size() - 4800; i < pause.size(); ++i)
        tail = std::max(tail, std::fabs(pause[i]));
    EXPECT_NEAR(tail, 0.0004f * 0.251f, 0.0004f * 0.01f);

    // Speech again: the gain returns towards 1 with the 200 ms coefficient.
    auto speech = test::sine(1000, 0.1f, 0.2, 2);
    chain.process(speech.data(), speech.size());
    EXPECT_NEAR(chain.gainSmooth, 1 - 0.749f * std::exp(-1.0f), 0.01f);
    auto more = test::sine(1000, 0.1f, 2.0, 2);
    chain.process(more.data(), more.size());
    EXPECT_NEAR(chain.gainSmooth, 1.0f, 1e-3f);
}

TEST_F(AudioCleanupTest, CleansUpNoisySpeech)
{
    // 1.5 s of room noise (RMS 0.001, −60 dBFS), speech at about −30 LUFS, then 1 s of noise.
    auto voice = test::speech(QStringLiteral("Welcome to the demonstration. Today we look at the new export options, "
                                             "and how the voice is cleaned up."), 2);
    ASSERT_FALSE(voice.empty());
    const double voiceLUFS = referenceLUFS(voice);
    for (float& v : voice)
        v *= float(std::pow(10.0, (-30 - voiceLUFS) / 20));
    auto samples = test::silence(1.5, 2);
    samples.insert(samples.end(), voice.begin(), voice.end());
    const auto tail = test::silence(1.0, 2);
    samples.insert(samples.end(), tail.begin(), tail.end());
    const double total = double(samples.size()) / 2 / 48000;
    test::mixInto(samples, test::noise(0.001f * std::sqrt(3.0f), total, 2, 42));
    const QString source = path("voice.m4a");
    test::writeSoundFile(source, samples);

    // The stretch from 1 s to 0.5 s before the end: speech begins 0.5 s into it.
    const MediaTimeRange range = seconds(1.0, total - 1.5);
    const AudioCleanup::Report report = AudioCleanup::analyze(open(source), range);
    EXPECT_NEAR(report.noiseFloorDB, -60, 1.5);
    EXPECT_TRUE(report.expanderOn);
    ASSERT_TRUE(report.inputLUFS);
    EXPECT_NEAR(*report.inputLUFS, -30, 1.0);
    EXPECT_DOUBLE_EQ(report.gainDB, -16 - *report.inputLUFS);

    const QString output = path("clean.m4a");
    AudioCleanup::render(open(source), range, report, output);

    const Probe p = probe(output);
    EXPECT_EQ(p.codec, QStringLiteral("aac"));
    EXPECT_EQ(p.sampleRate, 48000);
    EXPECT_EQ(p.channels, 2);
    EXPECT_NEAR(p.startTime, 0, 1e-3);
    EXPECT_NEAR(p.duration, range.duration.seconds(), 0.025); // within one AAC packet

    const auto cleaned = decode(output);
    EXPECT_NEAR(referenceLUFS(cleaned), -16, 0.5);
    const auto measured = AudioCleanup::measure(output);
    ASSERT_TRUE(measured.lufs);
    EXPECT_NEAR(*measured.lufs, -16, 0.5);
    EXPECT_LT(measured.peakDB, -0.5); // the soft clip stays under 0.891 (−1 dBFS), give or take the coding
    // Time 0 of the file is the range's start: the speech starts half a second in.
    EXPECT_NEAR(onset(cleaned, 0.01f), 0.5, 0.05);
}

TEST_F(AudioCleanupTest, GainBringsAVoiceToMinus16WithinLimits)
{
    struct Case {
        double lufs;
        double gainDB;
    };
    for (const Case c : {Case{-30, 14}, Case{-50, 30}, Case{-10, -6}}) {
        SCOPED_TRACE(c.lufs);
        const QString source = path("tone.caf");
        test::writeSoundFile(source, toneAt(c.lufs, 3.0));
        const auto report = AudioCleanup::analyze(open(source), seconds(0, 3));
        ASSERT_TRUE(report.inputLUFS);
        EXPECT_NEAR(*report.inputLUFS, c.lufs, 0.02);
        EXPECT_NEAR(report.gainDB, c.gainDB, 0.02);
        // A steady tone is its own floor: not 20 dB above it, so no expander.
        EXPECT_NEAR(report.noiseFloorDB, c.lufs - 3.01 + 0.0, 0.1);
        EXPECT_FALSE(report.expanderOn);
    }
}

TEST_F(AudioCleanupTest, ExpanderNeedsAMeasurableFloor)
{
    // Digital silence before the tone puts the floor at −160: the expander stays off although the
    // tone is far more than 20 dB above it.
    auto samples = test::silence(1.0, 2);
    const auto tone = toneAt(-20, 2.0);
    samples.insert(samples.end(), tone.begin(), tone.end());
    const QString source = path("gap.caf");
    test::writeSoundFile(source, samples);
    const auto report = AudioCleanup::analyze(open(source), seconds(0, 3));
    EXPECT_EQ(report.noiseFloorDB, -160);
    EXPECT_FALSE(report.expanderOn);
    ASSERT_TRUE(report.inputLUFS);
    // 17 blocks of tone and the three that straddle its start (3/4, 2/4 and 1/4 of tone).
    EXPECT_NEAR(*report.inputLUFS, -20 + 10 * std::log10(18.5 / 20), 0.02);
}

TEST_F(AudioCleanupTest, ShortStretchStillGetsTheSoftClip)
{
    const QString source = path("hot.caf");
    test::writeSoundFile(source, test::sine(997, 2.0f, 1.0, 2)); // twice full scale
    const auto range = seconds(0.2, 0.3);
    const auto report = AudioCleanup::analyze(open(source), range);
    EXPECT_FALSE(report.inputLUFS);
    EXPECT_EQ(report.gainDB, 0);
    EXPECT_FALSE(report.expanderOn);

    // Whatever was at the output is replaced.
    const QString output = path("short.m4a");
    {
        QFile junk(output);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a sound file");
    }
    AudioCleanup::render(open(source), range, report, output);
    const auto cleaned = decode(output);
    ASSERT_FALSE(cleaned.empty());
    float peak = 0;
    for (float v : cleaned)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.8f);
    EXPECT_LT(peak, 1.0f); // 0.891 and the coding's ripple on the nearly square wave; 2 without the clip
    EXPECT_NEAR(probe(output).duration, 0.3, 0.025);
}

TEST_F(AudioCleanupTest, MeasureGivesLoudnessAndPeakOfAFile)
{
    const QString file = path("measure.caf");
    test::writeSoundFile(file, test::sine(997, 0.1f, 3.0, 2));
    const auto m = AudioCleanup::measure(file);
    ASSERT_TRUE(m.lufs);
    EXPECT_NEAR(*m.lufs, -20.0, 0.01);
    EXPECT_NEAR(m.peakDB, -20.0, 0.01);

    const QString quiet = path("quiet.caf");
    test::writeSoundFile(quiet, test::silence(1.0, 2));
    const auto s = AudioCleanup::measure(quiet);
    EXPECT_FALSE(s.lufs);
    EXPECT_EQ(s.peakDB, -160);
}

TEST_F(AudioCleanupTest, FileStartsAtZeroWhereverTheSoundStarts)
{
    // A movie whose sound track starts 10 s in (an empty edit first, made by the ffmpeg command
    // line): the file of the stretch 0…12 s holds its 2 s of sound from time 0 on.
    const QString tone = path("tone.caf");
    test::writeSoundFile(tone, toneAt(-20, 2.0));
    const QString movie = path("late.mov");
    ASSERT_TRUE(test::ffmpeg({QStringLiteral("-itsoffset"), QStringLiteral("10"), QStringLiteral("-i"), tone,
        QStringLiteral("-c:a"), QStringLiteral("aac"), movie}));

    const auto report = AudioCleanup::analyze(open(movie), seconds(0, 12));
    ASSERT_TRUE(report.inputLUFS);
    EXPECT_NEAR(*report.inputLUFS, -20, 0.1);
    const QString output = path("late.m4a");
    AudioCleanup::render(open(movie), seconds(0, 12), report, output);
    const Probe p = probe(output);
    EXPECT_NEAR(p.startTime, 0, 1e-3);
    EXPECT_NEAR(p.duration, 2.0, 0.05);
    EXPECT_NEAR(onset(decode(output), 0.05f), 0.0, 0.02);
}

TEST_F(AudioCleanupTest, MovieWithoutSound)
{
    const QString movie = path("silent.mov");
    test::TestMovie pictureOnly;
    pictureOnly.width = 160;
    pictureOnly.height = 90;
    pictureOnly.frames = 30;
    test::writeTestMovie(movie, pictureOnly);
    EXPECT_EQ(AudioCleanup::analyze(open(movie), seconds(0, 1)), (AudioCleanup::Report{-160, std::nullopt, 0, false}));
}

TEST_F(AudioCleanupTest, ReadErrorsArePassedOn)
{
    EXPECT_THROW(AudioCleanup::analyze(open(path("missing.m4a")), seconds(0, 1)), MediaError);
    EXPECT_THROW(AudioCleanup::measure(path("missing.m4a")), MediaError);
}

// The rendering must end, with an error, when the writer fails while it waits for it: here the
// file may not grow past 64 kB, as on a full disk.
TEST_F(AudioCleanupTest, RenderingEndsWhenTheWriterFails)
{
    const QString source = path("long.caf");
    test::writeSoundFile(source, test::noise(0.3f, 30.0, 2, 3));
    const auto report = AudioCleanup::analyze(open(source), seconds(0, 30));

    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool threw = false;
    try {
        AudioCleanup::render(open(source), seconds(0, 30), report, path("full.m4a"));
    } catch (const EditorError& e) {
        threw = e.kind() == EditorError::Kind::cannotExport;
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Export failed: "))) << e.what();
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(threw);
}

} // namespace
} // namespace kestrine
