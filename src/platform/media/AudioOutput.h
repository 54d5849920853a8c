#pragma once
// What the player and the sound clips share about the default audio output: the sample format
// to ask of a device and the writing of float samples in it.
#include <QAudioDevice>
#include <QAudioFormat>

#include <cstddef>
#include <optional>

namespace kestrine::platform::media {

// `rate` Hz, `channels` channels in 32-bit float, or else 16-bit integers, whichever the device
// takes first; none when it takes neither.
std::optional<QAudioFormat> outputFormat(const QAudioDevice& device, int rate, int channels);

// Writes `count` float samples to `out` in `format`'s sample format (Float or Int16; 16-bit
// samples are clamped to ±1 and rounded).
void writeOutputSamples(const float* samples, std::size_t count, const QAudioFormat& format, char* out);

} // namespace kestrine::platform::media
