/*
 * Writes movies and sound files whose content can be computed in advance, and measures such files
 * after reading them back. The writer numbers its test pictures and derives each sound sample from
 * its frame position, so the readers can find out which picture or tone ended up where. All sound
 * is written at one fixed rate, while the readers convert to the rate the caller asks for. Writer
 * failures end the current test, whereas the readers return an empty result or a negative
 * duration.
 */
#include "support/ExportFixtures.h"

#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "support/MediaFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kestrine::test {

using namespace platform::media;

namespace {

constexpr int rate = 48000;
constexpr int chunk = 1024;

// The samples of sound track `track` from frame `first` on, `count` frames, stereo float.
AudioBuffer soundChunk(const std::vector<SoundStretch>& stretches, std::int64_t first, int count)
{
    const AudioFormat format{rate, 2, SampleFormat::float32};
    AudioBuffer buffer(format, MediaTime(first, rate), count);
    // Each frame looks up its stretch from the start of the track, so the result does not depend
    // on where a chunk begins. The sine's phase also counts from frame 0, which keeps a tone
    // unbroken across chunks.
    for (int i = 0; i < count; ++i) {
        const std::int64_t at = first + i;
        double start = 0;
        float v = 0;
        for (const SoundStretch& s : stretches) {
            const double end = start + s.seconds;
            // With stretches of 0.5 s and 1 s the first ends at 24000: frame 23999 belongs to it
            // and frame 24000 to the second. The small slack keeps rounding in the summed seconds
            // from giving a boundary frame to the stretch before. Past the last stretch the value
            // stays 0.
            if (double(at) < end * rate - 1e-9) {
                if (s.amplitude != 0)
                    v = float(s.amplitude * std::sin(2 * M_PI * s.frequency * double(at) / rate));
                break;
            }
            start = end;
        }
        buffer.floats()[2 * i] = v;
        buffer.floats()[2 * i + 1] = v;
    }
    return buffer;
}

std::int64_t frameLength(const std::vector<SoundStretch>& stretches)
{
    double seconds = 0;
    for (const SoundStretch& s : stretches)
        seconds += s.seconds;
    // Rounded, because a sum of decimal seconds may land just below the whole frame.
    return std::llround(seconds * rate);
}

} // namespace

void writePatternMovie(const QString& path, const PatternMovie& movie)
{
    AssetWriter writer(path, movie.type);
    writer.setShouldOptimizeForNetworkUse(movie.type == FileType::mpeg4);
    AssetWriterInput* video = nullptr;
    if (movie.video) {
        VideoSettings vs;
        vs.width = movie.width;
        vs.height = movie.height;
        vs.expectedFrameRate = movie.fps;
        vs.averageBitRate = 2'000'000;
        vs.maxKeyFrameInterval = movie.keyFrameInterval;
        vs.bt709 = true;
        video = &writer.addVideoInput(vs);
        video->setTransform(movie.transform);
    }
    std::vector<AssetWriterInput*> audio;
    for (const SoundTrack& t : movie.audio) {
        AudioSettings as;
        if (movie.type == FileType::coreAudioFormat)
            as.codec = AudioSettings::Codec::linearPCMFloat32;
        auto& in = writer.addAudioInput(as);
        in.setTitle(t.title);
        in.setMarksOutputTrackAsEnabled(t.enabled);
        audio.push_back(&in);
    }
    ASSERT_TRUE(writer.startWriting()) << (writer.error() ? writer.error()->message().toStdString() : "");
    writer.startSession(MediaTime::zero());

    std::vector<std::int64_t> written(audio.size(), 0);
    // Brings every sound track up to `seconds` in whole chunks, so it may run ahead by less than
    // one chunk. For 1/30 s, which is 1600 frames, it writes the chunks at 0 and 1024 and stops at
    // 2048.
    auto soundUpTo = [&](double seconds) {
        for (std::size_t a = 0; a < audio.size(); ++a) {
            const std::int64_t total = frameLength(movie.audio[a].stretches);
            while (written[a] < total && double(written[a]) / rate < seconds) {
                // The last chunk is cut to what remains, so the track ends on its exact frame.
                const int n = int(std::min<std::int64_t>(chunk, total - written[a]));
                ASSERT_TRUE(audio[a]->waitUntilReady(std::chrono::seconds(10)));
                ASSERT_TRUE(audio[a]->append(soundChunk(movie.audio[a].stretches, written[a], n)));
                written[a] += n;
            }
        }
    };
    if (video)
        for (int f = movie.firstFrame; f < movie.endFrame; ++f) {
            // Sound goes in just ahead of each picture, which keeps the inputs interleaved in
            // time. For frame 0 nothing is written yet.
            soundUpTo(double(f) / movie.fps);
            ASSERT_TRUE(video->waitUntilReady(std::chrono::seconds(10)));
            // The time comes from the frame's own number, so a movie with firstFrame 30 at 30 fps
            // has its first picture at 1 s.
            ASSERT_TRUE(video->append(testPattern(movie.width, movie.height, f), MediaTime(f, movie.fps)));
        }
    // A time beyond any track's end writes the rest of the sound, or all of it when there are no
    // pictures.
    soundUpTo(1e9);
    ASSERT_TRUE(writer.finishWriting()) << (writer.error() ? writer.error()->message().toStdString() : "");
}

void writeSoundFile(const QString& path, const std::vector<SoundStretch>& stretches)
{
    PatternMovie m;
    m.type = FileType::coreAudioFormat;
    m.video = false;
    m.audio = { SoundTrack{ std::nullopt, true, stretches } };
    writePatternMovie(path, m);
}

std::vector<float> readSound(const QString& path, int sampleRate, bool mix)
{
    std::vector<float> samples;
    auto asset = Asset::make(path);
    AssetReader reader(asset);
    const AudioFormat format{sampleRate, 1, SampleFormat::float32};
    std::vector<Track> tracks;
    // Disabled tracks are dropped only for a mix; otherwise the first track is read even if it is
    // disabled.
    for (const Track& t : asset->tracks(MediaType::audio))
        if (!mix || t.isEnabled)
            tracks.push_back(t);
    if (tracks.empty())
        return samples;
    AssetReaderAudioOutput& out = mix ? reader.addAudioMixOutput(tracks, format) : reader.addAudioOutput(tracks.front(), format);
    if (!reader.startReading())
        return samples;
    AudioBuffer buffer;
    while (out.copyNext(buffer)) {
        // Each buffer is placed by its own time: one at 0.5 s goes to sample 24000 at 48 kHz. Gaps
        // stay zero, and a time before 0 is moved to 0.
        const auto at = std::size_t(std::max<long long>(0, std::llround(buffer.time.seconds() * sampleRate)));
        // Mono, so the number of floats is also the number of frames.
        const std::size_t n = buffer.bytes.size() / sizeof(float);
        if (samples.size() < at + n)
            samples.resize(at + n, 0.0f);
        std::copy(buffer.floats(), buffer.floats() + n, samples.begin() + std::ptrdiff_t(at));
    }
    return samples;
}

double toneAmplitude(const std::vector<float>& samples, int sampleRate, double frequency, std::size_t from, std::size_t to)
{
    // The range is clipped to the samples there are, and an empty one gives 0.
    to = std::min(to, samples.size());
    if (from >= to)
        return 0;
    const double w = 2 * M_PI * frequency / sampleRate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        // Goertzel's recurrence needs only the last two states to gather the energy at this one
        // frequency.
        const double s = samples[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // A sine of amplitude A over N samples has magnitude A * N / 2, so 0.25 over 48000 samples
    // gives 6000 and 2 * 6000 / 48000 is 0.25 again. This is exact for whole periods only.
    // Rounding can push the power slightly below zero, hence the max.
    return 2 * std::sqrt(std::max(0.0, power)) / double(to - from);
}

float peak(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    float p = 0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
        p = std::max(p, std::fabs(samples[i]));
    return p;
}

std::vector<double> onsets(const std::vector<float>& samples, int sampleRate, float threshold, double quiet)
{
    std::vector<double> found;
    const auto quietFrames = std::size_t(quiet * sampleRate);
    std::size_t silentRun = quietFrames; // the start counts as after silence
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) >= threshold) {
            // At 1000 Hz and a `quiet` of 0.1 s it takes 100 samples in a row below the threshold
            // before a new onset counts. The short dips where a tone crosses zero therefore don't
            // split it, as long as `quiet` is longer than they are.
            if (silentRun >= quietFrames)
                found.push_back(double(i) / sampleRate);
            silentRun = 0;
        } else {
            ++silentRun;
        }
    }
    return found;
}

std::vector<int> frameNumbers(const QString& path)
{
    std::vector<int> numbers;
    auto asset = Asset::make(path);
    const auto videos = asset->tracks(MediaType::video);
    if (videos.empty())
        return numbers;
    AssetReader reader(asset);
    auto& out = reader.addVideoOutput(videos.front());
    if (!reader.startReading())
        return numbers;
    while (auto frame = out.copyNext())
        numbers.push_back(readFrameNumber(*frame->buffer));
    return numbers;
}

double probedDuration(const QString& path)
{
    QJsonObject json;
    const ToolRun run = ffprobe(path, &json);
    if (run.exitCode != 0)
        return -1;
    // ffprobe's JSON carries the duration as a string; a missing one converts to 0, not to the
    // negative failure value.
    return json["format"].toObject()["duration"].toString().toDouble();
}

} // namespace kestrine::test
