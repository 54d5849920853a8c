#pragma once
// The microphones of the sound server: its sources that are not an output's monitor, identified
// by the source's name and named by its description, kept current by the server's own source
// events. A source that comes is listed and announced as connected; one that goes is marked
// disconnected. While the server is away the list stays as it was (its devices come back with
// it) and the watch connects again every half second.
//
// A microphone records 48 kHz stereo 16-bit sound in 10 ms buffers stamped by the
// AudioTimestamper rule. A running microphone that delivers nothing for a second while it is
// still listed has failed: one log line, and its session is told once (a runtime error), until
// sound flows again, which logs one more line. Meanwhile, and in the streams of a restarted
// session, the recording is opened again every half second; the time between is a gap in the
// stamps.
#include "platform/capture/CaptureDevice.h"

#include <memory>
#include <vector>

namespace kestrine::platform::capture::PulseMicrophones {

// Waits up to two seconds for the first list; empty without a server.
std::vector<std::shared_ptr<CaptureDevice>> microphones();

} // namespace kestrine::platform::capture::PulseMicrophones
