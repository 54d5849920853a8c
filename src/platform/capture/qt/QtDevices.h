#pragma once
// The system's cameras through Qt Multimedia (GStreamer underneath here), as
// capture devices:
//   cameras      identifier GStreamer's device path (/dev/videoN for V4L2), kind and model
//                from sysfs (CameraSysfs); pictures from a QVideoSink, mapped and converted into
//                pooled BGRA (QtVideoFrames), stamped on arrival; when pictures come faster than
//                they are converted the newest wins and each one it replaced counts as dropped
// (Microphones come from the sound server itself: pulse/PulseMicrophones.h.)
// Devices keep their identity while they stay listed; one that leaves the list is marked
// disconnected. The lists' Qt objects live on the media thread (QtMediaThread); each running
// camera's on a thread of its own, so that one whose tear-down wedges holds up no other.
#include "platform/capture/CaptureDevice.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kestrine::platform::capture::QtDevices {

// Empty when Qt Multimedia cannot run (no application object).
std::vector<std::shared_ptr<CaptureDevice>> cameras();
// The camera Qt names as the default one; none without one.
std::shared_ptr<CaptureDevice> systemPreferredCamera();

// Seams for tests: work run at the start of each camera's tear-down (to wedge it), and how long
// stopping a camera waits for its tear-down (5 s).
namespace testing {
std::function<void()> teardownHook();
void setTeardownHook(std::function<void()> hook);
std::chrono::milliseconds teardownLimit();
void setTeardownLimit(std::chrono::milliseconds limit);
} // namespace testing

} // namespace kestrine::platform::capture::QtDevices
