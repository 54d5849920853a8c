#pragma once
// The short click an export mixes in at each recorded click. It is synthesised once, written as
// a sound file into the user's caches folder ("click-v1.caf": 60 ms of 48 kHz two-channel float
// PCM) and reused from there by every later export.
#include <QString>

#include <cstdint>

namespace kestrine::ClickSound {

// Length of the click in frames at 48 kHz.
inline constexpr int frameCount = 2880;

// The click's sample at frame i (the same in both channels): a 3200 Hz tone with noise from a
// fixed linear congruential sequence, dying away within a few milliseconds. `state` carries the
// noise generator from frame to frame; it starts at 12345.
float sample(int i, std::uint32_t& state);

// The path of the click file, making it first when no file is there. An existing file of that
// name is used without looking at its content. Throws platform::FileOps::FileError when the
// folder can't be made, the movie layer's MediaError when the file can't be written, and
// EditorError::cannotExport when it can't be put in place (no file ends up at the path).
QString url();

} // namespace kestrine::ClickSound
