#pragma once
// Interleaved linear PCM with the presentation time of its first frame: what a capture hands
// to a writer and what a reader hands back.
#include "platform/media/MediaTime.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrine::platform::media {

enum class SampleFormat { int16, float32 };

struct AudioFormat {
    int sampleRate = 48000;
    int channelCount = 2;
    SampleFormat sampleFormat = SampleFormat::float32;

    int bytesPerSample() const { return sampleFormat == SampleFormat::int16 ? 2 : 4; }
    int bytesPerFrame() const { return bytesPerSample() * channelCount; }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

struct AudioBuffer {
    AudioFormat format;
    MediaTime time; // presentation time of the first frame
    std::vector<std::uint8_t> bytes;

    AudioBuffer() = default;
    // `frames` frames of silence.
    AudioBuffer(AudioFormat format, MediaTime time, int frames)
        : format(format)
        , time(time)
        , bytes(std::size_t(frames) * std::size_t(format.bytesPerFrame()), 0)
    {
    }

    int frameCount() const { return format.bytesPerFrame() > 0 ? int(bytes.size() / std::size_t(format.bytesPerFrame())) : 0; }
    // frames / sample rate, exactly.
    MediaTime duration() const { return MediaTime(frameCount(), format.sampleRate); }

    float* floats() { return reinterpret_cast<float*>(bytes.data()); }
    const float* floats() const { return reinterpret_cast<const float*>(bytes.data()); }
    std::int16_t* int16s() { return reinterpret_cast<std::int16_t*>(bytes.data()); }
    const std::int16_t* int16s() const { return reinterpret_cast<const std::int16_t*>(bytes.data()); }
    // Number of samples (frames × channels).
    std::size_t sampleCount() const { return bytes.size() / std::size_t(format.bytesPerSample() > 0 ? format.bytesPerSample() : 1); }

    // A float buffer holding `samples` interleaved.
    static AudioBuffer fromFloats(AudioFormat format, MediaTime time, const float* samples, std::size_t count)
    {
        AudioBuffer b;
        b.format = format;
        b.format.sampleFormat = SampleFormat::float32;
        b.time = time;
        b.bytes.resize(count * sizeof(float));
        if (count)
            std::memcpy(b.bytes.data(), samples, count * sizeof(float));
        return b;
    }
};

} // namespace kestrine::platform::media
