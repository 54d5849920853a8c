#pragma once
// The sine tones of the synthetic sound sources, in interleaved stereo float: the same sample
// for both channels, its phase taken from the running frame count so buffers join seamlessly.
#include <cmath>
#include <cstdint>

namespace kestrine::platform::capture::SyntheticTone {

inline void fillStereo(float* samples, int frames, std::int64_t firstFrame, int sampleRate, double frequency,
                       double amplitude)
{
    for (int i = 0; i < frames; ++i) {
        const double t = double(firstFrame + i) / sampleRate;
        samples[2 * i] = samples[2 * i + 1] = float(amplitude * std::sin(2 * M_PI * frequency * t));
    }
}

} // namespace kestrine::platform::capture::SyntheticTone
