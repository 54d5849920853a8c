#include "core/audio/AudioGain.h"

#include <cstdint>

namespace kestrine::AudioGain {

using platform::media::AudioBuffer;
using platform::media::SampleFormat;

std::shared_ptr<const AudioBuffer> apply(float gainDB, std::shared_ptr<const AudioBuffer> buffer)
{
    if (gainDB == 0 || !buffer || buffer->format.sampleFormat != SampleFormat::int16)
        return buffer;

    // One copy of the samples (an odd trailing byte rides along untouched), then one pass in place.
    auto boosted = std::make_shared<AudioBuffer>(*buffer);
    const float factor = std::pow(10.0f, gainDB / 20.0f);
    std::int16_t* samples = boosted->int16s();
    const std::size_t count = boosted->bytes.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = softClip(float(samples[i]) / 32768.0f * factor, 1.0f);
        // The soft clip keeps |x| ≤ 1, so the truncated product always fits.
        samples[i] = std::int16_t(x * 32767.0f);
    }
    return boosted;
}

} // namespace kestrine::AudioGain
