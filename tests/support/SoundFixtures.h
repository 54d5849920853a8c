#pragma once
// Sounds made at test time for the audio tests: tones, noise and speech from espeak-ng, as
// interleaved float samples, and sound files and movies written with them.
#include <QString>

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

// Writes a QuickTime movie of a small test pattern at 10 frames a second, as long as the
// 48 kHz stereo `samples`, with them as its one AAC sound track. Fails the running test on error.
void writeMovieWithSound(const QString& path, const std::vector<float>& samples);

} // namespace kestrine::test
