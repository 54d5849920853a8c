#pragma once
// BGRA pictures to NV12 of the same size, the H.264 encoder's own format, so an encoder thread
// takes them as they are. Integer arithmetic, rows in bands on the rendering threads; the
// picture is taken over black (premultiplied values as they stand), luma per pixel and chroma
// from the mean of each 2 × 2 block, in the target's matrix, video range.
#include "platform/image/PixelBuffer.h"

namespace kestrine::platform::image {

// `target` must be NV12 of `source`'s size and `source` BGRA; returns false (target untouched)
// otherwise. `threads`: threads working on it, the caller included; 0 = every rendering thread.
bool convertToNv12(const PixelBuffer& source, PixelBuffer& target, int threads = 0);

} // namespace kestrine::platform::image
