#pragma once
// The floating panels the recorder model drives: the camera bubble over the engine's session and
// the recording bar; the zoom picker stays the recorder's stand-in until it is built.
#include "app/recorder/RecorderPanels.h"

#include <memory>

namespace kestrine {

namespace platform::capture {
class CaptureSession;
}

namespace BarPanels {
// `session`: the capture session whose camera the bubble shows (none: a black circle).
RecorderPanels make(std::shared_ptr<platform::capture::CaptureSession> session);
} // namespace BarPanels

} // namespace kestrine
