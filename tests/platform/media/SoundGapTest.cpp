// Gaps of hours in a track's sound: a take whose last sound fragment's time stamp was damaged,
// read back, and a writer filling a long gap with silence. Both run in a child process under a
// fixed address-space bound, so holding a whole gap in memory fails the test instead of the machine.
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/MediaInternal.h"
#include "support/MediaFixtures.h"
#include "support/MovieBoxBytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

constexpr rlim_t memoryBound = rlim_t(1536) << 20;

// Runs `body` in a child process whose address space is bounded; its exit code, or -signal
// when it died of one.
int runBounded(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1000;
    if (child == 0) {
        const rlimit bound { memoryBound, memoryBound };
        if (setrlimit(RLIMIT_AS, &bound) != 0)
            _exit(100);
        int code = 101;
        try {
            code = body();
        } catch (const std::bad_alloc&) {
            code = 102;
        } catch (...) {
            code = 103;
        }
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1001;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

enum ReadResult { clean = 0, readerFailed = 1, wrongLength = 2, gapNotSilent = 3, soundLost = 4, noSound = 5 };

// Reads the whole of the take's sound: it must run to the track's end, silent from where the
// moved fragment was to where it now is, with the tone before and after.
int readDamagedSound(const QString& path, double gapFrom, double gapTo, bool throughMix)
{
    auto asset = Asset::make(path);
    const auto audio = asset->tracks(MediaType::audio);
    if (audio.size() != 1)
        return noSound;
    AssetReader reader(asset);
    auto& sound = throughMix ? reader.addAudioMixOutput(audio, AudioFormat {}, AudioMix {}) : reader.addAudioOutput(audio[0], AudioFormat {});
    if (!reader.startReading())
        return readerFailed;
    const std::int64_t gapStart = std::llround((gapFrom + 0.05) * 48000), gapEnd = std::llround((gapTo - 0.05) * 48000);
    std::int64_t position = -1;
    bool silent = true;
    float before = 0, after = 0;
    AudioBuffer b;
    while (sound.copyNext(b)) {
        if (position < 0)
            position = std::llround(b.time.seconds() * 48000);
        const float* s = b.floats();
        for (int i = 0; i < b.frameCount(); ++i, ++position) {
            const float v = std::fabs(s[2 * i]);
            if (position < gapStart)
                before = std::max(before, v);
            else if (position < gapEnd)
                silent = silent && v == 0.0f;
            else
                after = std::max(after, v);
        }
    }
    if (reader.status() != AssetReader::Status::completed)
        return readerFailed;
    if (std::abs(double(position) / 48000 - audio[0].timeRange.end().seconds()) > 0.01)
        return wrongLength;
    if (!silent)
        return gapNotSilent;
    return before > 0.1f && after > 0.1f ? clean : soundLost;
}

} // namespace

TEST(SoundGap, DamagedFragmentTimeReadsAsSilenceInBoundedMemory)
{
    QTemporaryDir dir;
    const QString original = dir.filePath("take.mov");
    TestMovie m;
    m.width = 160;
    m.height = 120;
    m.frames = 60;
    m.fragmentSeconds = 0.5;
    m.audioTracks = { { QString("Microphone"), true, 440, 0.25 } };
    writeTestMovie(original, m);
    const auto audio = Asset::make(original)->tracks(MediaType::audio);
    ASSERT_EQ(audio.size(), 1u);
    const double end = audio[0].timeRange.end().seconds();

    struct Case {
        const char* name;
        double hours;
        bool throughMix; // the composition's path: the sound laid out by its segments
    };
    for (const Case& c : { Case { "2 h", 2, false }, Case { "24 h", 24, false }, Case { "2 h, mixed", 2, true } }) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString("moved-%1.mov").arg(c.name));
        ASSERT_TRUE(QFile::copy(original, path));
        const std::int64_t base = moveLastFragment(path, std::uint32_t(audio[0].trackID), std::uint64_t(c.hours * 3600 * 48000));
        ASSERT_GT(base, 0);
        const double gapFrom = double(base) / 48000;
        ASSERT_LT(gapFrom, end);
        const auto moved = Asset::make(path)->tracks(MediaType::audio);
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_NEAR(moved[0].timeRange.end().seconds(), end + c.hours * 3600, 0.01);
        EXPECT_EQ(runBounded([&] { return readDamagedSound(path, gapFrom, gapFrom + c.hours * 3600, c.throughMix); }), clean);
    }
}

// The count of frames of silence in a gap, and of frames left out of an overlap, in 64 bits.
TEST(SoundGap, JoinCountsGapsOfHoursInSixtyFourBits)
{
    struct Case {
        const char* name;
        MediaTime expected, time;
        int rate;
        double slack;
        detail::SoundJoin join;
    };
    const Case cases[] = {
        { "13 h late", MediaTime(5, 1), MediaTime(5 + 13 * 3600, 1), 48000, 0.02, { 13LL * 3600 * 48000, 0 } },
        { "13 h early", MediaTime(13 * 3600, 1), MediaTime::zero(), 48000, 0.02, { 0, 13LL * 3600 * 48000 } },
        { "past 2^32 at another scale", MediaTime::zero(), MediaTime(30 * 3600 * 600 + 1, 600), 44100,
            0.02, { 30LL * 3600 * 44100 + 74 /* 73.5 rounded away from zero */, 0 } },
        { "within the slack", MediaTime(1000, 48000), MediaTime(1900, 48000), 48000, 0.02, {} },
        { "just past the slack", MediaTime::zero(), MediaTime(961, 48000), 48000, 0.02, { 961, 0 } },
        { "first buffer, a little late", MediaTime::zero(), MediaTime(1, 48000), 48000, 0, { 1, 0 } },
        { "first buffer, a little early", MediaTime(3, 48000), MediaTime::zero(), 48000, 0, { 0, 3 } },
        { "no time", MediaTime::zero(), MediaTime::invalid(), 48000, 0, {} },
        { "endless", MediaTime::zero(), MediaTime::positiveInfinity(), 48000, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const detail::SoundJoin join = detail::joinSound(c.expected, c.time, c.rate, c.slack);
        EXPECT_EQ(join.silence, c.join.silence);
        EXPECT_EQ(join.skip, c.join.skip);
    }
    EXPECT_GT(detail::joinSound(MediaTime::zero(), MediaTime(13 * 3600, 1), 48000, 0.02).silence,
        std::int64_t(std::numeric_limits<std::int32_t>::max()));
}

// A sound track with a gap of half an hour between two tones: the writer lays the silence down
// piece by piece, in far less memory than the gap's samples take, and the second tone lands at
// its time.
TEST(SoundGap, WriterFillsALongGapInBoundedMemory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gap.mov");
    constexpr int gapSeconds = 30 * 60;
    const AudioFormat format { 48000, 2, SampleFormat::float32 };
    const int code = runBounded([&] {
        AssetWriter writer(path, FileType::quickTimeMovie);
        auto& input = writer.addAudioInput(AudioSettings {});
        if (!writer.startWriting())
            return 10;
        writer.startSession(MediaTime::zero());
        for (const MediaTime at : { MediaTime::zero(), MediaTime(gapSeconds + 1, 1) })
            for (int i = 0; i < 48; ++i) {
                if (!input.waitUntilReady(std::chrono::seconds(60))
                    || !input.append(tone(format, at + MediaTime(i * 1000, 48000), 1000, 440, 0.25, i * 1000)))
                    return 11;
            }
        return writer.finishWriting() ? 0 : 12;
    });
    ASSERT_EQ(code, 0);

    QJsonObject probe;
    ASSERT_EQ(ffprobe(path, &probe).exitCode, 0);
    EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), gapSeconds + 2, 0.05);

    // The sound around the second tone's start: silence, then the tone from its time on.
    auto asset = Asset::make(path);
    AssetReader reader(asset);
    reader.setTimeRange(MediaTimeRange(MediaTime(gapSeconds, 1), MediaTime(2, 1)));
    auto& sound = reader.addAudioOutput(asset->tracks(MediaType::audio).at(0), AudioFormat { 48000, 1, SampleFormat::float32 });
    ASSERT_TRUE(reader.startReading());
    std::vector<float> samples;
    AudioBuffer b;
    while (sound.copyNext(b))
        samples.insert(samples.end(), b.floats(), b.floats() + b.frameCount());
    ASSERT_EQ(samples.size(), 96000u);
    const auto onsets = clickOnsets(samples, 0.05f, 2400);
    ASSERT_EQ(onsets.size(), 1u);
    EXPECT_NEAR(double(onsets[0]), 48000, 48);
    const float peak = std::fabs(*std::max_element(samples.begin() + 48000, samples.end(),
        [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    EXPECT_NEAR(peak, 0.25f, 0.03f);
}

// Buffers that each stray 5 ms from the previous one's end, within the slack the writer lets
// pass: written as they come, they must not add up, so the track ends within the slack of
// where the stamps put its last sound (a source drifting against the clock, over a long take).
TEST(SoundGap, WriterJitterWithinTheSlackNeverAddsUp)
{
    QTemporaryDir dir;
    const AudioFormat format { 48000, 2, SampleFormat::float32 };
    constexpr int frames = 960, count = 200;
    for (const int stray : { 240, -240 }) {
        SCOPED_TRACE(stray > 0 ? "gaps" : "overlaps");
        const QString path = dir.filePath(QString("jitter%1.mov").arg(stray));
        {
            AssetWriter writer(path, FileType::quickTimeMovie);
            auto& input = writer.addAudioInput(AudioSettings {});
            ASSERT_TRUE(writer.startWriting());
            writer.startSession(MediaTime::zero());
            for (int i = 0; i < count; ++i) {
                ASSERT_TRUE(input.waitUntilReady(std::chrono::seconds(60)));
                ASSERT_TRUE(input.append(tone(format, MediaTime(std::int64_t(i) * (frames + stray), 48000), frames, 440, 0.25, i * frames)));
            }
            ASSERT_TRUE(writer.finishWriting());
        }
        const double lastEnd = double((count - 1) * (frames + stray) + frames) / 48000;
        const auto audio = Asset::make(path)->tracks(MediaType::audio);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_NEAR(audio[0].timeRange.end().seconds(), lastEnd, 0.021);
    }
}
