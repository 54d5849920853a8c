#pragma once
// A synthetic screen of any size for screen capture: the numbered test pattern at a whole
// frame rate on the host clock's grid, with the flash frame at every whole second, handed to a
// callback on a thread of its own (stamped in host time) until the screen is destroyed.
#include "platform/capture/CaptureThread.h"
#include "platform/image/PixelBuffer.h"
#include "platform/media/MediaTime.h"

#include <functional>
#include <memory>

namespace kestrine::platform::capture {

class SyntheticScreen {
public:
    using FrameHandler =
        std::function<void(const std::shared_ptr<const image::PixelBuffer>& frame, const media::MediaTime& hostTime)>;

    // Frames the receiver still holds are not drawn again: with all eight held, ticks pass
    // without a frame.
    static constexpr int poolLimit = 8;

    SyntheticScreen(int width, int height, int framesPerSecond, FrameHandler onFrame);

private:
    CaptureThread thread_;
};

} // namespace kestrine::platform::capture
