#pragma once
// Sounds made at test time for the audio tests: tones, noise and speech from espeak-ng, as
// interleaved float samples, and sound files and movies written with them.
#include <QString>

#include <optional>
#include <vector>

namespace kestrine::test {

// A sine of `frequency` Hz and peak `peak`, `seconds` long at `sampleRate`, the same in every
// one of `channels` channels, interleaved.
std::vector<float> sine(double frequency, float peak, double seconds, int channels, int sampleRate = 48000);

// White noise, uniform in ±`peak` (its RMS is peak / √3), independent per channel, repeatable
// from `seed`.
std::vector<float> noise(float peak, double seconds, int channels, unsigned seed, int sampleRate = 48000);

// `text` spoken by espeak-ng, as 48 kHz samples in `channels` channels (the same in each);
// empty when espeak-ng fails.
std::vector<float> speech(const QString& text, int channels);

// Adds `b` onto `a` sample by sample (a grows when b is longer).
void mixInto(std::vector<float>& a, const std::vector<float>& b);

// Seconds of silence in `channels` channels at 48 kHz.
std::vector<float> silence(double seconds, int channels);

// Writes 48 kHz stereo `samples` to `path` as one sound track: AAC in an M4A file, or exact
// 32-bit float in a CAF file (by the path's suffix). Fails the running test on error.
void writeSoundFile(const QString& path, const std::vector<float>& samples);

// One sound track of a test movie: 48 kHz stereo samples from `startSeconds` of movie time on.
struct TestSoundTrack {
    std::vector<float> samples;
    std::optional<QString> title;
    bool enabled = true;
    double startSeconds = 0;
};

// Writes a QuickTime movie the way a recording is written: `videoSeconds` of a 160 × 90 picture
// at 30 frames a second (none when 0), then the sound tracks in order (AAC), in fragments of a
// second when `fragmented`. Fails the running test on error.
void writeMovie(const QString& path, double videoSeconds, const std::vector<TestSoundTrack>& tracks, bool fragmented = true);

} // namespace kestrine::test
