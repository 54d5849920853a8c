#include "platform/capture/AudioTimestamper.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using kestrine::platform::capture::AudioTimestamper;
using kestrine::platform::media::MediaTime;

constexpr int rate = 48000;
constexpr int frames = 480; // 10 ms

// Stamps `count` buffers whose clock readings are the true start of each buffer plus
// `readingError(i)` seconds; the true starts run gaplessly from 100 s.
template <class ReadingError>
std::vector<MediaTime> stampBuffers(AudioTimestamper& stamper, int count, ReadingError readingError)
{
    std::vector<MediaTime> stamps;
    for (int i = 0; i < count; ++i)
        stamps.push_back(stamper.stamp(100.0 + double(i) * frames / rate + readingError(i), frames));
    return stamps;
}

// Samples from the end of buffer i - 1 to the start of buffer i (negative: an overlap).
std::int64_t gapBefore(const std::vector<MediaTime>& stamps, std::size_t i)
{
    return stamps[i].convertScale(rate).value - (stamps[i - 1].convertScale(rate).value + frames);
}

TEST(AudioTimestamper, BuffersFollowEachOtherFromTheFirstReading)
{
    AudioTimestamper stamper(rate);
    const auto stamps = stampBuffers(stamper, 300, [](int) { return 0.0; });
    EXPECT_EQ(stamps.front(), MediaTime(100 * rate, rate));
    EXPECT_EQ(stamps.front().timescale, rate);
    for (std::size_t i = 1; i < stamps.size(); ++i)
        ASSERT_EQ(gapBefore(stamps, i), 0) << i;
}

TEST(AudioTimestamper, DriftWithinTheToleranceOrLateReadingsLeaveTheSoundGapless)
{
    struct Case {
        const char* what;
        std::function<double(int)> error;
    } cases[] = {
        // A source 0.5 ms behind the clock from the second buffer on.
        {"0.5 ms behind", [](int i) { return i == 0 ? 0.0 : 0.0005; }},
        // A source slowly falling 0.9 ms behind.
        {"0.9 ms drift", [](int i) { return 0.9e-3 * i / 300; }},
        // Readings up to 20 ms late, but an on-time one now and then.
        {"late readings", [](int i) { return i % 7 == 0 ? 0.0 : 0.001 * (i % 20); }},
    };
    for (const auto& c : cases) {
        AudioTimestamper stamper(rate);
        const auto stamps = stampBuffers(stamper, 300, c.error);
        for (std::size_t i = 1; i < stamps.size(); ++i)
            ASSERT_EQ(gapBefore(stamps, i), 0) << c.what << ", buffer " << i;
    }
}

TEST(AudioTimestamper, LargeDriftMovesTheSoundForwardWithoutOverlap)
{
    // From buffer 10 on the source is 3 ms behind the clock: once a whole half-second window
    // has shown it (within a second of sound), the stamps catch up with the clock, once,
    // leaving a 3 ms gap.
    AudioTimestamper stamper(rate);
    const auto stamps = stampBuffers(stamper, 200, [](int i) { return i < 10 ? 0.0 : 0.003; });
    std::int64_t moved = 0;
    int moves = 0;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        const auto gap = gapBefore(stamps, i);
        ASSERT_GE(gap, 0) << i;
        if (gap > 0) {
            moved += gap;
            ++moves;
            EXPECT_LE(i, 10u + 100u) << "corrected within two windows";
        }
    }
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(moved, 144); // 3 ms at 48 kHz
    EXPECT_EQ(stamps.back(), MediaTime::fromSeconds(100.0 + 199.0 * frames / rate + 0.003, rate));
}

TEST(AudioTimestamper, AReadingBeforeTheStampsPullsTheSoundBackOntoIt)
{
    // The first buffer's arrival was held up 4.5 ms: the second, on time, proves every stamp
    // from the first on 4.5 ms late, and is pulled back onto its reading at once (an overlap
    // of 216 samples), the rest following it gaplessly at their true times.
    {
        AudioTimestamper stamper(rate);
        const auto stamps = stampBuffers(stamper, 100, [](int i) { return i == 0 ? 0.0045 : 0.0; });
        EXPECT_EQ(stamps[0], MediaTime::fromSeconds(100.0045, rate));
        EXPECT_EQ(gapBefore(stamps, 1), -216);
        for (std::size_t i = 1; i < stamps.size(); ++i)
            ASSERT_EQ(stamps[i], MediaTime(100 * rate + std::int64_t(i) * frames, rate)) << i;
    }
    struct Case {
        const char* what;
        std::function<double(int)> error;
        std::int64_t overlap; // samples pulled back in all
    } cases[] = {
        // Readings up to the tolerance early are left alone.
        {"0.5 ms early", [](int i) { return i < 10 ? 0.0 : -0.0005; }, 0},
        // A source whose clock runs 0.12 % fast: pulled back onto its reading each time it is
        // a millisecond ahead, every 84 buffers, 3 ms (145 samples) by the 300th.
        {"fast source", [](int i) { return -1.2e-3 * i * frames / rate; }, 145},
    };
    for (const auto& c : cases) {
        AudioTimestamper stamper(rate);
        const auto stamps = stampBuffers(stamper, 301, c.error);
        std::int64_t overlap = 0;
        for (std::size_t i = 1; i < stamps.size(); ++i) {
            const auto gap = gapBefore(stamps, i);
            ASSERT_LE(gap, 0) << c.what << ", buffer " << i;
            overlap -= gap;
            // Never stamped more than the tolerance after its reading.
            const double reading = 100.0 + double(i) * frames / rate + c.error(int(i));
            ASSERT_LE(stamps[i].seconds() - reading, 0.001 + 1.0 / rate) << c.what << ", buffer " << i;
        }
        EXPECT_NEAR(double(overlap), double(c.overlap), 2.0) << c.what;
    }
}

TEST(AudioTimestamper, AStallReanchorsOnTheClockAtOnce)
{
    AudioTimestamper stamper(rate);
    // Buffers 0…19 on time; then the source stalled for 0.5 s and continues from there.
    const auto stamps = stampBuffers(stamper, 40, [](int i) { return i < 20 ? 0.0 : 0.5; });
    EXPECT_EQ(gapBefore(stamps, 20), rate / 2);
    EXPECT_EQ(stamps[20], MediaTime::fromSeconds(100.0 + 20.0 * frames / rate + 0.5, rate));
    for (std::size_t i = 21; i < stamps.size(); ++i)
        EXPECT_EQ(gapBefore(stamps, i), 0) << i;

    // A gap just under the stall limit is not a stall: it waits for the drift window.
    AudioTimestamper patient(rate);
    const auto short_ = stampBuffers(patient, 3, [](int i) { return i < 2 ? 0.0 : 0.09; });
    EXPECT_EQ(gapBefore(short_, 2), 0);
}

TEST(AudioTimestamper, ResetAnchorsTheNextBufferAnew)
{
    AudioTimestamper stamper(rate);
    stamper.stamp(100.0, frames);
    stamper.stamp(100.01, frames);
    stamper.reset();
    // Even earlier than the previous end: a new start is not a continuation.
    EXPECT_EQ(stamper.stamp(50.0, frames), MediaTime(50 * rate, rate));
    EXPECT_EQ(stamper.stamp(50.01 + 0.0004, frames), MediaTime(50 * rate + frames, rate));
}

} // namespace
