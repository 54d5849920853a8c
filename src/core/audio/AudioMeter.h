#pragma once
// Level measurement of the live microphone: the peak of a 16-bit buffer in dBFS, the fraction the
// level meter shows for it, and a one-line description of a buffer's format for the statistics.
#include "platform/media/AudioBuffer.h"

#include <QString>

#include <optional>

namespace kestrine::AudioMeter {

// The lowest level reported, for silence and empty buffers.
inline constexpr float floorDB = -160;

// The peak of a 16-bit integer buffer in dBFS (−32768 counts as full scale): −160 for an empty or
// silent buffer, nothing for any other sample format. Reads the samples in place.
std::optional<float> peakDecibels(const platform::media::AudioBuffer& buffer);
// 20 × log10(peak), floored at −160; −160 when the peak is not above 0.
float decibels(float peak);
// (decibels + 60) / 60 clamped to 0…1: −60 dBFS and below show nothing, 0 dBFS fills the meter.
double meterFraction(float decibels);
// What the meter shows on a tick: the level of `decibels`, or 0.85 × the value shown before when
// that is larger, so a falling meter decays by 15 % a tick and a rising one jumps at once.
double shownLevel(float decibels, double previous);
// "48000 Hz 2 ch 16-bit int"; "unknown" when the buffer has no usable format.
QString describe(const platform::media::AudioBuffer& buffer);

} // namespace kestrine::AudioMeter
