#pragma once
// Draws the blur regions active at a time into one frame: each region is blurred or
// pixelated from the unchanged input picture (so overlapping regions never compound), and
// later regions lie on top of earlier ones. Pure; safe from any thread.
#include "core/render/BlurRegion.h"
#include "platform/image/Image.h"

#include <vector>

namespace kestrine::BlurFilter {

// The picture with the regions active at `time` (source seconds) hidden; the picture itself
// when none is active. Rectangles are clipped to the frame; an empty one is skipped.
platform::image::Image apply(const std::vector<BlurRegion>& regions, double time,
                             const platform::image::Image& picture);

} // namespace kestrine::BlurFilter
