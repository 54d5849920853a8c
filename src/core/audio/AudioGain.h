#pragma once
// The live microphone boost: raises each 16-bit microphone buffer by the chosen decibels and bends
// the loudest samples softly instead of letting them clip. Never fails towards the caller: when
// nothing is to be done or the buffer cannot be read, the very buffer passed in comes back.
#include "platform/media/AudioBuffer.h"

#include <array>
#include <cmath>
#include <memory>

namespace kestrine::AudioGain {

// The boost choices of the recorder window, in decibels; 0 is shown as "Off".
inline constexpr std::array<float, 4> presetsDB{0, 6, 12, 18};

// The one soft-clip rule of the program (the boost uses ceiling 1, the voice clean-up 0.891):
// above the knee k = 0.8 × ceiling a magnitude m becomes k + w × tanh((m − k) / w), w = ceiling − k,
// sign kept, in single precision. The result never exceeds the ceiling.
inline float softClip(float x, float ceiling)
{
    const float knee = ceiling * 0.8f;
    const float width = ceiling - knee;
    const float magnitude = std::fabs(x);
    if (!(magnitude > knee))
        return x;
    const float bent = knee + width * std::tanh((magnitude - knee) / width);
    return std::copysign(bent, x);
}

// The buffer boosted by `gainDB` (finite): a new buffer with the same format and time, or `buffer`
// itself when the gain is 0, the buffer is missing or is not 16-bit integer PCM.
std::shared_ptr<const platform::media::AudioBuffer> apply(float gainDB,
    std::shared_ptr<const platform::media::AudioBuffer> buffer);

} // namespace kestrine::AudioGain
