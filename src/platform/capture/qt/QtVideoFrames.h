#pragma once
// Camera pictures from Qt (QVideoFrame, in whatever layout the camera gives) as BGRA frames of
// a bounded pool: mapped, converted by libswscale with the frame's colour space and range,
// opaque. A layout libswscale does not read (JPEG) goes through Qt's own conversion.
#include "platform/capture/CapturePools.h"
#include "platform/media/FFmpegHandles.h"

#include <QVideoFrame>

#include <memory>

namespace kestrine::platform::capture {

class QtVideoFrames {
public:
    explicit QtVideoFrames(int poolLimit);

    // The frame in BGRA; none when it cannot be read or every pooled frame is still held.
    std::shared_ptr<image::PixelBuffer> convert(const QVideoFrame& frame);

private:
    std::shared_ptr<image::PixelBuffer> take(int width, int height);
    bool scale(QVideoFrame& mapped, image::PixelBuffer& out);

    int poolLimit_;
    std::unique_ptr<FramePool> pool_;
    media::ff::Scaler scaler_;
    // What the scaler was made for.
    int width_ = 0, height_ = 0;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    int colorSpace_ = -1, fullRange_ = -1;
};

} // namespace kestrine::platform::capture
