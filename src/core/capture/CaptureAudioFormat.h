#pragma once
// The sample format the capture session's microphone output delivers, and the one format the
// microphone boost and meter accept: 48 kHz, 2 channels, interleaved little-endian 16-bit
// signed integers.
#include "platform/media/AudioBuffer.h"

namespace kestrine::CaptureAudioFormat {

inline constexpr platform::media::AudioFormat settings{48000, 2, platform::media::SampleFormat::int16};

} // namespace kestrine::CaptureAudioFormat
