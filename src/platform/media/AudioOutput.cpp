/*
 * Picks a sample format that an output device takes and writes float samples in it; a buffer for
 * the device is filled with the format that the first step chose.
 */
#include "platform/media/AudioOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kestrine::platform::media {

std::optional<QAudioFormat> outputFormat(const QAudioDevice& device, int rate, int channels)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    for (const auto sampleFormat : {QAudioFormat::Float, QAudioFormat::Int16}) {
        format.setSampleFormat(sampleFormat);
        if (device.isFormatSupported(format))
            return format;
    }
    return std::nullopt;
}

void writeOutputSamples(const float* samples, std::size_t count, const QAudioFormat& format, char* out)
{
    if (format.sampleFormat() == QAudioFormat::Float) {
        std::memcpy(out, samples, count * sizeof(float));
        return;
    }
    auto* to = reinterpret_cast<std::int16_t*>(out);
    // Clamping before scaling keeps the result within ±32767, which fits 16 bits: 1.5 becomes
    // 32767 and −0.5 becomes −16384.
    for (std::size_t i = 0; i < count; ++i)
        to[i] = std::int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
}

} // namespace kestrine::platform::media
