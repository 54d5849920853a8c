#pragma once
// The floating panels the recorder model drives: the camera bubble over the capture engine's camera and
// the recording bar; the zoom picker stays the recorder's stand-in until it is built.
#include "app/recorder/RecorderPanels.h"

#include <memory>

namespace kestrine {

class CaptureEngine;

namespace BarPanels {
// `engine`: the capture engine whose camera the bubble shows (none: a black circle).
RecorderPanels make(std::shared_ptr<CaptureEngine> engine);
} // namespace BarPanels

} // namespace kestrine
