#pragma once
// The system's cameras and microphones through Qt Multimedia (GStreamer underneath here), as
// capture devices:
//   cameras      identifier GStreamer's device path (/dev/videoN for V4L2), kind and model
//                from sysfs (CameraSysfs); pictures from a QVideoSink, mapped and converted into
//                pooled BGRA (QtVideoFrames), stamped on arrival; when pictures come faster than
//                they are converted the newest wins and each one it replaced counts as dropped
//   microphones  Qt's audio inputs (PulseAudio's sources), monitors of outputs left out;
//                48 kHz stereo 16-bit sound from a QAudioSource in 10 ms buffers stamped by the
//                AudioTimestamper rule
// Devices keep their identity while they stay listed; one that leaves the list is marked
// disconnected. Every Qt object lives on the media thread (QtMediaThread).
#include "platform/capture/CaptureDevice.h"

#include <memory>
#include <vector>

namespace kestrine::platform::capture::QtDevices {

// Empty when Qt Multimedia cannot run (no application object).
std::vector<std::shared_ptr<CaptureDevice>> cameras();
std::vector<std::shared_ptr<CaptureDevice>> microphones();
// The camera Qt names as the default one; none without one.
std::shared_ptr<CaptureDevice> systemPreferredCamera();

} // namespace kestrine::platform::capture::QtDevices
