#pragma once
// Reading the root window's pixels: which part of it a stream's filter and configuration mean,
// the layout of the server's pixels (24 bits in 32, 16 bits, 30 bits), their conversion into
// opaque BGRA of the asked size, and a shared-memory image that the server fills in place.
#include "platform/capture/ScreenStream.h"
#include "platform/capture/x11/X11Monitors.h"
#include "platform/capture/x11/XcbConnection.h"
#include "platform/image/PixelBuffer.h"
#include "platform/media/FFmpegHandles.h"

#include <QRect>

#include <cstdint>

namespace kestrine::platform::capture {

// The part of the root window to read and the size to deliver it at.
struct X11Region {
    std::uint32_t monitorID = 0;
    QRect pixels;
    int width = 0;
    int height = 0;
};

// Throws DeviceError when the filter's display is gone or the part is empty.
X11Region x11Region(const X11Monitors& monitors, const ContentFilter& filter, const StreamConfiguration& configuration);

// How the server lays out the root window's pixels.
struct X11PixelFormat {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int bytesPerPixel = 0;
    int scanlinePad = 32; // bits each row is padded to

    std::size_t bytesPerRow(int width) const
    {
        const std::size_t bits = std::size_t(width) * std::size_t(bytesPerPixel) * 8;
        const std::size_t pad = std::size_t(scanlinePad > 0 ? scanlinePad : 8);
        return (bits + pad - 1) / pad * pad / 8;
    }

    // Throws DeviceError for a layout that cannot be read.
    static X11PixelFormat of(const XcbConnection& connection);
};

// Turns rows of the server's pixels into opaque BGRA of another (or the same) size. One per
// size; it keeps what it needs between frames, so converting allocates nothing.
class X11FrameConverter {
public:
    X11FrameConverter(X11PixelFormat format, int sourceWidth, int sourceHeight, int width, int height);

    void convert(const std::uint8_t* source, std::size_t bytesPerRow, image::PixelBuffer& out);

private:
    X11PixelFormat format_;
    int sourceWidth_, sourceHeight_, width_, height_;
    media::ff::Scaler scaler_; // none when a copy does
};

// A shared-memory segment the X server writes images into; detached and removed when it goes.
class X11SharedImage {
public:
    // None when the server lacks MIT-SHM or the segment cannot be made or attached.
    static std::unique_ptr<X11SharedImage> make(XcbConnection& connection, std::size_t bytes);
    ~X11SharedImage();
    X11SharedImage(const X11SharedImage&) = delete;
    X11SharedImage& operator=(const X11SharedImage&) = delete;

    // Reads `pixels` of the root window into the segment; false when the server refused.
    bool read(const QRect& pixels);
    const std::uint8_t* data() const { return memory_; }

private:
    X11SharedImage(XcbConnection& connection, std::uint8_t* memory, std::uint32_t segment);

    XcbConnection& connection_;
    std::uint8_t* memory_;
    std::uint32_t segment_;
};

// Reads `pixels` of the root window with a plain request; empty when the server refused.
XcbReply<xcb_get_image_reply_t> x11GetImage(XcbConnection& connection, const QRect& pixels);

} // namespace kestrine::platform::capture
