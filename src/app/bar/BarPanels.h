#pragma once
// The floating panels the recorder model drives: the camera bubble over the capture engine's
// camera, the recording bar and the zoom picker.
#include "app/recorder/RecorderPanels.h"

#include <memory>

namespace kestrine {

class CaptureEngine;

namespace BarPanels {
// `engine`: the capture engine whose camera the bubble shows (none: a black circle).
RecorderPanels make(std::shared_ptr<CaptureEngine> engine);
} // namespace BarPanels

} // namespace kestrine
