#include "core/audio/AudioCleanup.h"

#include "support/SoundFixtures.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kestrine {
namespace {

std::optional<double> loudness(const std::vector<float>& samples, int channels, double rate = 48000)
{
    LoudnessMeter meter(rate, channels);
    meter.add(samples.data(), samples.size());
    return meter.integratedLUFS();
}

// libebur128's integrated loudness and sample peak of the same samples.
struct Reference {
    double lufs;
    double peak;
};
Reference referenceLoudness(const std::vector<float>& samples, int channels)
{
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(unsigned(channels), 48000, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    EXPECT_TRUE(state);
    EXPECT_EQ(ebur128_add_frames_float(state.get(), samples.data(), samples.size() / std::size_t(channels)), EBUR128_SUCCESS);
    Reference r{};
    EXPECT_EQ(ebur128_loudness_global(state.get(), &r.lufs), EBUR128_SUCCESS);
    double peak = 0;
    for (int ch = 0; ch < channels; ++ch) {
        double p = 0;
        ebur128_sample_peak(state.get(), unsigned(ch), &p);
        peak = std::max(peak, p);
    }
    r.peak = peak;
    return r;
}

TEST(LoudnessMeter, ReferenceTonesAt997Hz)
{
    struct Case {
        float peak;
        int channels;
        double lufs;
    };
    for (const Case c : {Case{1.0f, 1, -3.01}, Case{0.1f, 1, -23.01}, Case{0.1f, 2, -20.00}}) {
        SCOPED_TRACE(testing::Message() << "peak " << c.peak << ", " << c.channels << " channels");
        const auto lufs = loudness(test::sine(997, c.peak, 3.0, c.channels), c.channels);
        ASSERT_TRUE(lufs);
        EXPECT_NEAR(*lufs, c.lufs, 0.01);
    }
}

TEST(LoudnessMeter, NeedsOneWholeBlockOf400ms)
{
    EXPECT_FALSE(loudness(test::sine(997, 0.5f, 0.35, 2), 2)); // 3 steps
    // 4 steps of 4800 frames, one short of that, and 4 steps given one frame at a time.
    EXPECT_TRUE(loudness(test::sine(997, 0.5f, 0.4, 2), 2));
    auto almost = test::sine(997, 0.5f, 0.4, 2);
    almost.resize(almost.size() - 2);
    EXPECT_FALSE(loudness(almost, 2));

    const auto tone = test::sine(997, 0.5f, 0.4, 2);
    LoudnessMeter byFrame(48000, 2);
    for (std::size_t i = 0; i < tone.size(); i += 2)
        byFrame.add(tone.data() + i, 2);
    ASSERT_TRUE(byFrame.integratedLUFS());
    EXPECT_DOUBLE_EQ(*byFrame.integratedLUFS(), *loudness(tone, 2));
}

TEST(LoudnessMeter, SilenceHasNoLoudnessAndNoPeak)
{
    LoudnessMeter meter(48000, 2);
    const auto quiet = test::silence(10, 2);
    meter.add(quiet.data(), quiet.size());
    EXPECT_FALSE(meter.integratedLUFS());
    EXPECT_EQ(meter.samplePeak(), 0.0f);
}

TEST(LoudnessMeter, CountsWholeFramesOnlyAlsoForThePeak)
{
    LoudnessMeter meter(48000, 2);
    const float samples[5] = {0.1f, -0.4f, 0.2f, 0.3f, 0.9f};
    meter.add(samples, 5);
    EXPECT_EQ(meter.samplePeak(), 0.4f);
    // The ignored fifth sample must not have entered the filters either: feeding the same two
    // frames to a fresh meter and then a tone gives the same loudness.
    LoudnessMeter twin(48000, 2);
    twin.add(samples, 4);
    const auto tone = test::sine(997, 0.5f, 1.0, 2);
    meter.add(tone.data(), tone.size());
    twin.add(tone.data(), tone.size());
    EXPECT_EQ(meter.integratedLUFS(), twin.integratedLUFS());
}

TEST(LoudnessMeter, OtherRatesKeepThe48kHzFilterWithTenthOfASecondSteps)
{
    LoudnessMeter meter(44100, 2);
    EXPECT_EQ(meter.stepLength(), 4410);
    auto block = test::sine(1500, 0.5f, 0.4, 2, 44100); // 17640 frames: 4 steps
    EXPECT_TRUE(loudness(block, 2, 44100));
    block.resize(block.size() - 2);
    EXPECT_FALSE(loudness(block, 2, 44100));

    // The very same samples read the same through a 44.1 kHz and a 48 kHz meter: the filter does
    // not depend on the rate (steps differ in length, the mean energy of a steady tone does not).
    const auto tone = test::sine(1500, 0.5f, 3.0, 2, 44100);
    EXPECT_NEAR(*loudness(tone, 2, 44100), *loudness(tone, 2, 48000), 0.005);
}

TEST(LoudnessMeter, RelativeGateLeavesQuietPassagesOut)
{
    // Two seconds of a loud tone, then eight of a tone 30 dB quieter: the 77 quiet blocks fall
    // under the relative gate. What counts is the 17 loud blocks and the three that straddle the
    // change (3/4, 2/4 and 1/4 loud): 18.5 loud blocks' energy over 20 blocks.
    auto samples = test::sine(997, 0.5f, 2.0, 2);
    const auto quiet = test::sine(997, 0.5f * std::pow(10.0f, -1.5f), 8.0, 2);
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    const auto loudPart = loudness(test::sine(997, 0.5f, 2.0, 2), 2);
    ASSERT_TRUE(loudPart);
    EXPECT_NEAR(*loudness(samples, 2), *loudPart + 10 * std::log10(18.5 / 20), 0.01);
}

TEST(LoudnessMeter, AgreesWithLibebur128)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        int channels;
    };
    std::vector<Case> cases;
    for (const double frequency : {100.0, 997.0, 5000.0}) {
        for (const float peak : {0.9f, 0.1f, 0.003f})
            cases.push_back({"tone", test::sine(frequency, peak, 4.0, 2), 2});
    }
    cases.push_back({"mono tone", test::sine(440, 0.25f, 3.0, 1), 1});
    cases.push_back({"noise", test::noise(0.3f, 5.0, 2, 7), 2});
    cases.push_back({"quiet noise", test::noise(0.001f, 5.0, 2, 8), 2});

    const auto voice = test::speech(QStringLiteral("The quick brown fox jumps over the lazy dog. "
                                                   "Loudness is measured in blocks of four hundred milliseconds."), 2);
    ASSERT_FALSE(voice.empty());
    cases.push_back({"speech", voice, 2});
    auto noisyVoice = voice;
    test::mixInto(noisyVoice, test::noise(0.01f, double(voice.size()) / 2 / 48000, 2, 9));
    cases.push_back({"speech in noise", noisyVoice, 2});
    // Speech in the left channel only, a quiet tone in the right.
    auto split = voice;
    const auto hum = test::sine(60, 0.02f, double(voice.size()) / 2 / 48000, 1);
    for (std::size_t f = 0; f < split.size() / 2 && f < hum.size(); ++f)
        split[2 * f + 1] = hum[f];
    cases.push_back({"speech left, hum right", split, 2});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoudnessMeter meter(48000, c.channels);
        meter.add(c.samples.data(), c.samples.size());
        const Reference reference = referenceLoudness(c.samples, c.channels);
        ASSERT_TRUE(meter.integratedLUFS());
        EXPECT_NEAR(*meter.integratedLUFS(), reference.lufs, 0.1);
        EXPECT_FLOAT_EQ(meter.samplePeak(), float(reference.peak));
    }
}

} // namespace
} // namespace kestrine
