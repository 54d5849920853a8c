#pragma once
// The computer's sound from PulseAudio: a record stream on @DEFAULT_MONITOR@, the monitor of
// the default sink, at 48 kHz stereo float, in 10 ms buffers stamped by the AudioTimestamper
// rule (AudioChunker) and handed to the handler on its queue. The server moves the stream when
// the default sink changes. Without a server, or when it goes away while recording, one line
// goes to the diagnostic log and no more sound comes; nothing else fails.
#include "platform/capture/ScreenStream.h"

namespace kestrine::platform::capture::PulseComputerAudio {

inline constexpr int sampleRate = 48000;
inline constexpr int framesPerBuffer = 480;

// `server`: the server to ask, PulseAudio's own choice (PULSE_SERVER and the rest) when null.
std::unique_ptr<ComputerAudioSource> start(ComputerAudioHandler handler, std::shared_ptr<dispatch::SerialQueue> queue,
                                           const char* server = nullptr);

} // namespace kestrine::platform::capture::PulseComputerAudio
