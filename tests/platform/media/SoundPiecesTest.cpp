// A sound file made from finished material is encoded in pieces on several threads: the joins
// between pieces must not be heard, and the file must be as long and as well aligned as one
// encoder would make it.
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace kestrine::platform::media;

namespace {

constexpr int rate = 48000;
// Where the pieces meet: every 256 frames of 1024 samples.
constexpr std::int64_t pieceSamples = 256 * 1024;
constexpr std::int64_t length = 3 * pieceSamples + 30000; // three joins, a short last piece

// Stereo test sound: a gliding tone on the left, a chord on the right, and short noise bursts
// (which make the encoder switch to short windows) right on each join and between joins.
std::vector<float> testSound()
{
    std::vector<float> s(std::size_t(length) * 2);
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<std::int64_t> bursts;
    for (std::int64_t j = pieceSamples; j < length; j += pieceSamples) {
        bursts.push_back(j - 100);
        bursts.push_back(j - pieceSamples / 2);
    }
    double phase = 0;
    for (std::int64_t i = 0; i < length; ++i) {
        const double t = double(i) / rate;
        phase += 2 * M_PI * (300 + 40 * t) / rate;
        float left = float(0.25 * std::sin(phase));
        float right = float(0.12 * (std::sin(2 * M_PI * 440 * t) + std::sin(2 * M_PI * 554.37 * t)));
        for (const std::int64_t b : bursts)
            if (i >= b && i < b + 240) {
                left += uniform(noise);
                right += uniform(noise);
            }
        s[std::size_t(i) * 2] = left;
        s[std::size_t(i) * 2 + 1] = right;
    }
    return s;
}

void writeSound(const QString& path, const std::vector<float>& sound, bool realTime)
{
    AssetWriter writer(path, FileType::m4a);
    AudioSettings settings;
    settings.sampleRate = rate;
    settings.channelCount = 2;
    settings.bitRate = 192000;
    auto& input = writer.addAudioInput(settings);
    input.setExpectsMediaDataInRealTime(realTime);
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime::zero());
    const AudioFormat format { rate, 2, SampleFormat::float32 };
    for (std::int64_t at = 0; at < length; at += 4800) {
        const int n = int(std::min<std::int64_t>(4800, length - at));
        AudioBuffer b(format, MediaTime(at, rate), n);
        std::copy_n(sound.begin() + at * 2, n * 2, b.floats());
        ASSERT_TRUE(input.waitUntilReady(std::chrono::seconds(30)));
        ASSERT_TRUE(input.append(b));
    }
    input.markAsFinished();
    ASSERT_TRUE(writer.finishWriting());
}

std::vector<float> readBack(const QString& path)
{
    std::vector<float> out;
    auto asset = Asset::make(path);
    AssetReader reader(asset);
    auto& sound = reader.addAudioOutput(asset->tracks(MediaType::audio).front(), AudioFormat { rate, 2, SampleFormat::float32 });
    EXPECT_TRUE(reader.startReading());
    AudioBuffer b;
    while (sound.copyNext(b)) {
        const auto at = std::size_t(std::llround(b.time.seconds() * rate)) * 2;
        if (out.size() < at + b.sampleCount())
            out.resize(at + b.sampleCount());
        std::copy_n(b.floats(), b.sampleCount(), out.begin() + std::ptrdiff_t(at));
    }
    return out;
}

// Signal-to-error ratio in dB of `decoded` against `original` over samples [from, to) of both
// channels.
double snr(const std::vector<float>& original, const std::vector<float>& decoded, std::int64_t from, std::int64_t to)
{
    double signal = 0, error = 0;
    for (std::int64_t i = from * 2; i < to * 2 && i < std::int64_t(decoded.size()); ++i) {
        signal += double(original[std::size_t(i)]) * original[std::size_t(i)];
        const double e = double(decoded[std::size_t(i)]) - original[std::size_t(i)];
        error += e * e;
    }
    return 10 * std::log10(signal / std::max(error, 1e-20));
}

} // namespace

TEST(SoundPieces, JoinsAreAsCleanAsOneEncoderAndTheLengthIsExact)
{
    QTemporaryDir dir;
    const std::vector<float> sound = testSound();
    const QString pieces = dir.filePath("pieces.m4a"), single = dir.filePath("single.m4a");
    writeSound(pieces, sound, false);
    writeSound(single, sound, true); // a live sound keeps one encoder

    EXPECT_EQ(Asset::make(pieces)->duration(), Asset::make(single)->duration());
    EXPECT_NEAR(Asset::make(pieces)->duration().seconds(), double(length) / rate, 2e-3);
    const std::vector<float> a = readBack(pieces), b = readBack(single);
    ASSERT_GE(a.size(), std::size_t(length) * 2 - 2048);
    ASSERT_GE(b.size(), std::size_t(length) * 2 - 2048);

    const double whole = snr(sound, a, 0, length);
    EXPECT_GT(whole, 20);
    EXPECT_GT(whole, snr(sound, b, 0, length) - 1);
    // Around every join, within a frame either side, as close to the sound as one encoder gets.
    for (std::int64_t j = pieceSamples; j < length; j += pieceSamples) {
        const double joined = snr(sound, a, j - 2048, j + 2048);
        const double plain = snr(sound, b, j - 2048, j + 2048);
        EXPECT_GT(joined, plain - 3) << "join at sample " << j;
        EXPECT_GT(joined, 10) << "join at sample " << j;
    }
}
