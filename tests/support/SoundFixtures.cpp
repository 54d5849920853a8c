/*
 * Makes interleaved float samples and encodes them into files through the platform's asset writer.
 * The generators return plain vectors, which can be mixed and then handed to either writing
 * function. Both writers take 48 kHz stereo, so their input needs two floats per frame, and they
 * feed it in chunks stamped by frame position.
 */
#include "support/SoundFixtures.h"

#include "support/MediaFixtures.h"

#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace kestrine::test {

using namespace platform::media;

std::vector<float> sine(double frequency, float peak, double seconds, int channels, int sampleRate)
{
    // Rounded rather than cut, so a product that lands just under a whole number does not lose a
    // frame.
    const auto frames = std::size_t(std::llround(seconds * sampleRate));
    std::vector<float> out(frames * std::size_t(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        const float v = peak * float(std::sin(2 * std::numbers::pi * frequency * double(f) / sampleRate));
        // One value fills the whole frame: in stereo, frame 3 takes indices 6 and 7.
        for (int ch = 0; ch < channels; ++ch)
            out[f * std::size_t(channels) + std::size_t(ch)] = v;
    }
    return out;
}

std::vector<float> noise(float peak, double seconds, int channels, unsigned seed, int sampleRate)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-peak, peak);
    std::vector<float> out(std::size_t(std::llround(seconds * sampleRate)) * std::size_t(channels));
    // One draw per sample rather than per frame, which is what makes the channels differ. The same
    // seed repeats the sequence with the same standard library.
    for (float& v : out)
        v = uniform(random);
    return out;
}

std::vector<float> speech(const QString& text, int channels)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, QStringLiteral("-s"), QStringLiteral("150"), text});
    // Covers a missing program, a run beyond a minute, a failing exit code and a run that wrote no
    // file. Each failure here is recorded without ending the test, and the caller gets an empty
    // vector.
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0 || !QFileInfo::exists(wav)) {
        ADD_FAILURE() << "espeak-ng failed: " << espeak.readAllStandardError().toStdString();
        return {};
    }
    // Our reader resamples espeak-ng's 22050 Hz mono to 48 kHz in the asked channels.
    auto asset = Asset::make(wav);
    AssetReader reader(asset);
    const auto tracks = asset->tracks(MediaType::audio);
    if (tracks.empty()) {
        ADD_FAILURE() << "espeak-ng wrote no sound";
        return {};
    }
    auto& output = reader.addAudioOutput(tracks.front(), AudioFormat{48000, channels, SampleFormat::float32});
    if (!reader.startReading()) {
        ADD_FAILURE() << "cannot read espeak-ng's sound";
        return {};
    }
    std::vector<float> out;
    AudioBuffer buffer;
    while (output.copyNext(buffer))
        out.insert(out.end(), buffer.floats(), buffer.floats() + buffer.sampleCount());
    // The loop ends on a read error as well as at the end of the sound; the status tells the two
    // apart.
    EXPECT_EQ(reader.status(), AssetReader::Status::completed);
    return out;
}

void mixInto(std::vector<float>& a, const std::vector<float>& b)
{
    // Padding with zeros keeps the tail of a longer b at its own level. Sums are not clamped, so
    // loud inputs can go beyond ±1.
    if (b.size() > a.size())
        a.resize(b.size(), 0.0f);
    for (std::size_t i = 0; i < b.size(); ++i)
        a[i] += b[i];
}

std::vector<float> silence(double seconds, int channels)
{
    return std::vector<float>(std::size_t(std::llround(seconds * 48000)) * std::size_t(channels), 0.0f);
}

void writeSoundFile(const QString& path, const std::vector<float>& samples)
{
    // The match is case-sensitive, and a suffix other than ".caf" gives AAC in an M4A file.
    const bool caf = path.endsWith(QStringLiteral(".caf"));
    AssetWriter writer(path, caf ? FileType::coreAudioFormat : FileType::m4a);
    AudioSettings settings;
    settings.codec = caf ? AudioSettings::Codec::linearPCMFloat32 : AudioSettings::Codec::aac;
    settings.bitRate = 192000;
    auto& input = writer.addAudioInput(settings);
    input.setExpectsMediaDataInRealTime(false);
    ASSERT_TRUE(writer.startWriting()) << (writer.error() ? writer.error()->what() : "");
    writer.startSession(MediaTime::zero());
    const AudioFormat format{48000, 2, SampleFormat::float32};
    // Counted in floats: 4096 stereo frames are 8192 values.
    constexpr std::size_t chunk = 4096 * 2;
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        const std::size_t n = std::min(chunk, samples.size() - at);
        ASSERT_TRUE(input.waitUntilReady(std::chrono::seconds(30)));
        // Halving the float index gives the frame: the second chunk starts at 8192, so its time is
        // 4096/48000 s. The last chunk may be shorter.
        ASSERT_TRUE(input.append(AudioBuffer::fromFloats(format, MediaTime(std::int64_t(at / 2), 48000), samples.data() + at, n)));
    }
    // Tells the writer that no more sound will come, before the file is finished.
    input.markAsFinished();
    ASSERT_TRUE(writer.finishWriting()) << (writer.error() ? writer.error()->what() : "");
}

void writeMovieWithSound(const QString& path, const std::vector<float>& samples)
{
    constexpr int fps = 10;
    constexpr std::int64_t rate = 48000;
    const std::int64_t frames = std::int64_t(samples.size() / 2);
    AssetWriter writer(path, FileType::quickTimeMovie);
    VideoSettings video;
    video.width = 160;
    video.height = 120;
    video.expectedFrameRate = fps;
    video.averageBitRate = 300'000;
    // A key frame at least every 20 pictures, or two seconds.
    video.maxKeyFrameInterval = 2 * fps;
    auto& picture = writer.addVideoInput(video);
    auto& sound = writer.addAudioInput(AudioSettings{});
    sound.setExpectsMediaDataInRealTime(false);
    ASSERT_TRUE(writer.startWriting()) << (writer.error() ? writer.error()->what() : "");
    writer.startSession(MediaTime::zero());
    const AudioFormat format{48000, 2, SampleFormat::float32};
    constexpr std::int64_t chunk = 4800; // a tenth of a second: one picture per chunk
    // Picture and sound advance together, so neither track runs far ahead of the other. For 12000
    // frames the chunks start at 0, 4800 and 9600; the last holds 2400 frames and goes with
    // picture 2 at 0.2 s.
    for (std::int64_t at = 0, f = 0; at < frames; at += chunk, ++f) {
        const std::int64_t n = std::min(chunk, frames - at);
        ASSERT_TRUE(picture.waitUntilReady(std::chrono::seconds(30)));
        ASSERT_TRUE(picture.append(testPattern(video.width, video.height, int(f)), MediaTime(f, fps)));
        ASSERT_TRUE(sound.waitUntilReady(std::chrono::seconds(30)));
        ASSERT_TRUE(sound.append(AudioBuffer::fromFloats(format, MediaTime(at, rate), samples.data() + at * 2, std::size_t(n) * 2)));
    }
    // The session ends with the sound, not on a picture boundary: 12000 frames end it at 0.25 s,
    // although a full third picture would last until 0.3 s.
    writer.endSession(MediaTime(frames, rate));
    ASSERT_TRUE(writer.finishWriting()) << (writer.error() ? writer.error()->what() : "");
}

} // namespace kestrine::test
