/*
 * Checks the microphone boost and its soft clip against worked-out 16-bit values. microphoneBuffer
 * packs samples into a stereo int16 buffer, AudioGain::apply scales it, and samplesOf unpacks the
 * result for an exact comparison. The pass-through cases compare shared pointers, so they prove
 * that the same buffer comes back and not just an equal one.
 */
#include "core/audio/AudioGain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kestrine {
namespace {

using platform::media::AudioBuffer;
using platform::media::AudioFormat;
using platform::media::MediaTime;
using platform::media::SampleFormat;

std::shared_ptr<const AudioBuffer> microphoneBuffer(std::vector<std::int16_t> samples)
{
    // The start time of 0.1 s is not zero, so a result that lost its time would show. Two samples
    // make one stereo frame.
    auto buffer = std::make_shared<AudioBuffer>(AudioFormat{48000, 2, SampleFormat::int16}, MediaTime(4800, 48000),
        int(samples.size() / 2));
    buffer->bytes.resize(samples.size() * 2);
    std::memcpy(buffer->bytes.data(), samples.data(), buffer->bytes.size());
    return buffer;
}

std::vector<std::int16_t> samplesOf(const AudioBuffer& buffer)
{
    return std::vector<std::int16_t>(buffer.int16s(), buffer.int16s() + buffer.bytes.size() / 2);
}

TEST(AudioGain, BoostsAtThePresetsWithTheSoftClip)
{
    EXPECT_EQ(std::vector<float>(AudioGain::presetsDB.begin(), AudioGain::presetsDB.end()),
        (std::vector<float>{0, 6, 12, 18}));
    struct Case {
        float gainDB;
        std::int16_t in, out;
    };
    // The values fit input divided by 32768 and output multiplied by 32767, then truncated: 16384
    // is 0.5, 6 dB makes it 0.9976, the clip bends that to 0.9513, and × 32767 gives 31171. With
    // this scale full negative input ends at −32767, not −32768.
    const Case cases[] = {
        {6, 16384, 31171}, {6, 32767, 32766}, {6, -32768, -32766},
        {12, 20000, 32767}, {12, -20000, -32767},
        {18, 1000, 7943},   // below the knee: plain scaling, truncated
        {18, -32768, -32767}, // the soft clip saturates at exactly 1
        {6, 0, 0}, {-6, 16384, 8211},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gainDB << " dB on " << c.in);
        const auto out = AudioGain::apply(c.gainDB, microphoneBuffer({c.in, c.in}));
        EXPECT_EQ(samplesOf(*out), (std::vector<std::int16_t>{c.out, c.out}));
    }
}

TEST(AudioGain, NewBufferKeepsFormatAndTimeAndLeavesTheInputAlone)
{
    const auto input = microphoneBuffer({100, -200, 16384, -16384});
    const auto out = AudioGain::apply(6, input);
    ASSERT_NE(out, input);
    EXPECT_EQ(out->format, input->format);
    EXPECT_EQ(out->time, input->time);
    EXPECT_EQ(out->frameCount(), 2);
    EXPECT_EQ(samplesOf(*input), (std::vector<std::int16_t>{100, -200, 16384, -16384}));
    // Truncation goes towards zero on both sides: 100 × 1.995 = 199.5 gives 199, and −200 gives
    // −399.
    EXPECT_EQ(samplesOf(*out), (std::vector<std::int16_t>{199, -399, 31171, -31171}));
}

TEST(AudioGain, HandsBackTheSameBufferWhenThereIsNothingToDo)
{
    const auto input = microphoneBuffer({1000, 2000});
    EXPECT_EQ(AudioGain::apply(0, input), input);

    const float floats[] = {0.25f, -0.5f};
    // Float samples come back unscaled even at 12 dB.
    const auto floatBuffer = std::make_shared<const AudioBuffer>(
        AudioBuffer::fromFloats(AudioFormat{48000, 2, SampleFormat::float32}, MediaTime::zero(), floats, 2));
    EXPECT_EQ(AudioGain::apply(12, floatBuffer), floatBuffer);
    EXPECT_EQ(AudioGain::apply(12, nullptr), nullptr);
}

TEST(AudioGain, SoftClipBendsAboveTheKneeOnly)
{
    // The knee of the boost is exactly 0.8: a value there is not bent, the next one up is.
    EXPECT_EQ(AudioGain::softClip(0.8f, 1), 0.8f);
    EXPECT_EQ(AudioGain::softClip(-0.8f, 1), -0.8f);
    EXPECT_NEAR(AudioGain::softClip(0.81f, 1), 0.809992f, 1e-6f);
    EXPECT_EQ(AudioGain::softClip(1e6f, 1), 1.0f);
    EXPECT_EQ(AudioGain::softClip(-1e6f, 1), -1.0f);

    // The clean-up's ceiling of 0.891, after its gain.
    struct Case {
        float in, out;
    };
    // The knee moves with the ceiling, to 0.8 × 0.891 = 0.7128. The values fit a tanh over the
    // rest: 0.8 gives 0.7128 + 0.1782 × tanh(0.0872 / 0.1782) = 0.79365.
    for (const Case c : {Case{0.5f, 0.5f}, Case{0.8f, 0.79365f}, Case{1.0f, 0.87735f}, Case{2.0f, 0.8910f}}) {
        SCOPED_TRACE(c.in);
        EXPECT_NEAR(AudioGain::softClip(c.in, 0.891f), c.out, 5e-5f);
        EXPECT_NEAR(AudioGain::softClip(-c.in, 0.891f), -c.out, 5e-5f);
    }
    EXPECT_EQ(AudioGain::softClip(1e6f, 0.891f), 0.891f);
    EXPECT_EQ(AudioGain::softClip(0.5f, 0.891f), 0.5f);
}

} // namespace
} // namespace kestrine
