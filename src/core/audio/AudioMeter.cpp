/*
 * Turns samples into a meter position in stages: the largest magnitude becomes a ratio of full
 * scale, decibels() makes that a level, and shownLevel() maps it through meterFraction() and
 * weighs it against the value shown before. Nothing is kept between calls, so the caller must
 * carry the last shown value itself.
 */
#include "core/audio/AudioMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrine::AudioMeter {

using platform::media::AudioBuffer;
using platform::media::SampleFormat;

std::optional<float> peakDecibels(const AudioBuffer& buffer)
{
    if (buffer.format.sampleFormat != SampleFormat::int16)
        return std::nullopt;
    if (buffer.bytes.size() <= 1)
        return floorDB;
    const std::int16_t* samples = buffer.int16s();
    const std::size_t count = buffer.bytes.size() / 2;
    // Magnitudes in int so that −32768 counts as 32768; a plain max reduction vectorises.
    int largest = 0;
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max(largest, std::abs(int(samples[i])));
    return decibels(float(largest) / 32768.0f);
}

float decibels(float peak)
{
    // Written negated so that NaN also lands on the floor; std::max below would pass it through.
    if (!(peak > 0))
        return floorDB;
    return std::max(20.0f * std::log10(peak), floorDB);
}

double meterFraction(float decibels)
{
    // Half scale, a peak of 16384, is about −6 dB and fills 0.9 of the meter.
    const float fraction = (decibels + 60.0f) / 60.0f;
    return double(std::clamp(fraction, 0.0f, 1.0f));
}

double shownLevel(float decibels, double previous)
{
    return std::max(meterFraction(decibels), 0.85 * previous);
}

QString describe(const AudioBuffer& buffer)
{
    const auto& format = buffer.format;
    if (format.sampleRate <= 0 || format.channelCount <= 0)
        return QStringLiteral("unknown");
    const bool isFloat = format.sampleFormat == SampleFormat::float32;
    return QStringLiteral("%1 Hz %2 ch %3-bit %4")
        .arg(format.sampleRate)
        .arg(format.channelCount)
        .arg(format.bytesPerSample() * 8)
        .arg(isFloat ? QStringLiteral("float") : QStringLiteral("int"));
}

} // namespace kestrine::AudioMeter
