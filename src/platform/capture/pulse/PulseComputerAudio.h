#pragma once
// The computer's sound from PulseAudio: a record stream on @DEFAULT_MONITOR@, the monitor of
// the default sink, at 48 kHz stereo float, in 10 ms buffers stamped by the AudioTimestamper
// rule (AudioChunker) and handed to the handler on its queue. The server moves the stream when
// the default sink changes. Without a server at the start one line goes to the diagnostic log
// and no sound comes until one answers. A recording that delivers nothing for a second (the
// server died) logs one line and is reconnected until sound flows again, which logs one more;
// the time between is a gap in the stamps; `lost` is told of the loss too, from the recorder's
// thread. Nothing else fails.
#include "platform/capture/ScreenStream.h"

namespace kestrine::platform::capture::PulseComputerAudio {

inline constexpr int sampleRate = 48000;
inline constexpr int framesPerBuffer = 480;

// `server`: the server to ask, PulseAudio's own choice (PULSE_SERVER and the rest) when null.
std::unique_ptr<ComputerAudioSource> start(ComputerAudioHandler handler, std::shared_ptr<dispatch::SerialQueue> queue,
                                           const char* server = nullptr, ComputerAudioLostHandler lost = {});

} // namespace kestrine::platform::capture::PulseComputerAudio
