/*
 * Checks the level meter step by step: the peak of a buffer in decibels, the decibels as a
 * fraction from 0 to 1, and the shown level, which takes its own previous value as input and so is
 * fed back from tick to tick. A last test covers the text that describes a buffer's format.
 */
#include "core/audio/AudioMeter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace kestrine {
namespace {

using platform::media::AudioBuffer;
using platform::media::AudioFormat;
using platform::media::MediaTime;
using platform::media::SampleFormat;

AudioBuffer microphoneBuffer(std::vector<std::int16_t> samples)
{
    AudioBuffer buffer(AudioFormat{48000, 2, SampleFormat::int16}, MediaTime::zero(), 0);
    buffer.bytes.resize(samples.size() * 2);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!samples.empty())
        std::memcpy(buffer.bytes.data(), samples.data(), buffer.bytes.size());
    return buffer;
}

TEST(AudioMeter, PeakOfMicrophoneBuffers)
{
    struct Case {
        std::vector<std::int16_t> samples;
        float decibels;
    };
    // The peak is the largest magnitude over 32768, whatever its sign or channel: −16384 is 0.5,
    // or −6.0206 dB, and a sample of 1 is −90.309 dB. No samples or all zeros read as the floor of
    // −160.
    const Case cases[] = {
        {{}, -160},
        {{0, 0, 0, 0}, -160},
        {{-32768, 0}, 0},
        {{32767, 0}, -0.000265f},
        {{0, 1}, -90.309f},
        {{100, -16384, 200, 300}, -6.0206f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.samples));
        const auto peak = AudioMeter::peakDecibels(microphoneBuffer(c.samples));
        ASSERT_TRUE(peak);
        EXPECT_NEAR(*peak, c.decibels, 1e-3f);
    }
    // One byte is half a sample, so there is nothing to measure and the result is the floor.
    AudioBuffer oneByte = microphoneBuffer({});
    oneByte.bytes = {0x7f};
    EXPECT_EQ(AudioMeter::peakDecibels(oneByte), -160.0f);

    const float floats[] = {0.5f, 0.5f};
    EXPECT_FALSE(AudioMeter::peakDecibels(AudioBuffer::fromFloats(AudioFormat{}, MediaTime::zero(), floats, 2)));
}

TEST(AudioMeter, DecibelsAndMeterFraction)
{
    EXPECT_EQ(AudioMeter::decibels(0), -160.0f);
    EXPECT_EQ(AudioMeter::decibels(-0.5f), -160.0f);
    // 1e-12 would be −240 dB, which is held at the floor.
    EXPECT_EQ(AudioMeter::decibels(1e-12f), -160.0f);
    EXPECT_EQ(AudioMeter::decibels(1), 0.0f);
    EXPECT_NEAR(AudioMeter::decibels(0.5f), -6.0206f, 1e-4f);

    struct Case {
        float decibels;
        double fraction;
    };
    // The scale is linear over the top 60 dB, (dB + 60) / 60 held to 0…1: −15 gives 45 / 60 =
    // 0.75.
    for (const Case c : {Case{-160, 0}, Case{-60, 0}, Case{-30, 0.5}, Case{-15, 0.75}, Case{0, 1}, Case{6, 1}}) {
        SCOPED_TRACE(c.decibels);
        EXPECT_DOUBLE_EQ(AudioMeter::meterFraction(c.decibels), c.fraction);
    }
}

TEST(AudioMeter, ShownLevelJumpsUpAndDecaysByFifteenPercentATick)
{
    EXPECT_DOUBLE_EQ(AudioMeter::shownLevel(-30, 0.1), 0.5); // rising: at once
    // Falling to silence: 0.85 of the previous value each tick.
    double shown = 1;
    for (int tick = 1; tick <= 10; ++tick) {
        shown = AudioMeter::shownLevel(-160, shown);
        EXPECT_NEAR(shown, std::pow(0.85, tick), 1e-12);
    }
    // A level above the decayed value takes over again.
    EXPECT_NEAR(AudioMeter::shownLevel(-6, 0.8), 0.9, 1e-6);
    // −30 dB is 0.5, less than the decayed 0.85 × 0.8 = 0.68, so the decay wins.
    EXPECT_DOUBLE_EQ(AudioMeter::shownLevel(-30, 0.8), 0.68);
}

TEST(AudioMeter, DescribesTheFormat)
{
    EXPECT_EQ(AudioMeter::describe(microphoneBuffer({1, 2})), QStringLiteral("48000 Hz 2 ch 16-bit int"));
    const float one = 0;
    EXPECT_EQ(AudioMeter::describe(AudioBuffer::fromFloats(AudioFormat{44100, 1, SampleFormat::float32}, MediaTime::zero(), &one, 1)),
        QStringLiteral("44100 Hz 1 ch 32-bit float"));
    EXPECT_EQ(AudioMeter::describe(AudioBuffer(AudioFormat{0, 0, SampleFormat::int16}, MediaTime::zero(), 0)),
        QStringLiteral("unknown"));
}

} // namespace
} // namespace kestrine
