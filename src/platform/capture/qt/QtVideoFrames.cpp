/*
 * Turns a Qt video frame into a BGRA pixel buffer of the same size, taken from a pool. Layouts
 * with a matching AVPixelFormat are mapped and go through a swscale context; other layouts, and
 * frames that cannot be mapped, go through QImage. Pool and context are kept from call to call and
 * rebuilt when the frame's properties change. No lock is taken here, so calls on one object must
 * not overlap.
 */
#include "platform/capture/qt/QtVideoFrames.h"

#include <QImage>

#include <cstring>

namespace kestrine::platform::capture {

namespace {

struct Layout {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool swapsChroma = false; // the planes come V before U
};

// A layout without a counterpart gives AV_PIX_FMT_NONE, which sends convert down the QImage path.
Layout layoutOf(QVideoFrameFormat::PixelFormat format)
{
    using F = QVideoFrameFormat;
    switch (format) {
    case F::Format_ARGB8888:
    case F::Format_ARGB8888_Premultiplied: return {AV_PIX_FMT_ARGB};
    case F::Format_XRGB8888: return {AV_PIX_FMT_0RGB};
    case F::Format_BGRA8888:
    case F::Format_BGRA8888_Premultiplied: return {AV_PIX_FMT_BGRA};
    case F::Format_BGRX8888: return {AV_PIX_FMT_BGR0};
    case F::Format_ABGR8888: return {AV_PIX_FMT_ABGR};
    case F::Format_XBGR8888: return {AV_PIX_FMT_0BGR};
    case F::Format_RGBA8888: return {AV_PIX_FMT_RGBA};
    case F::Format_RGBX8888: return {AV_PIX_FMT_RGB0};
    case F::Format_YUV420P: return {AV_PIX_FMT_YUV420P};
    case F::Format_YV12: return {AV_PIX_FMT_YUV420P, true};
    case F::Format_YUV422P: return {AV_PIX_FMT_YUV422P};
    case F::Format_UYVY: return {AV_PIX_FMT_UYVY422};
    case F::Format_YUYV: return {AV_PIX_FMT_YUYV422};
    case F::Format_NV12: return {AV_PIX_FMT_NV12};
    case F::Format_NV21: return {AV_PIX_FMT_NV21};
    case F::Format_Y8: return {AV_PIX_FMT_GRAY8};
    case F::Format_Y16: return {AV_PIX_FMT_GRAY16LE};
    case F::Format_P010: return {AV_PIX_FMT_P010LE};
    case F::Format_P016: return {AV_PIX_FMT_P016LE};
    case F::Format_YUV420P10: return {AV_PIX_FMT_YUV420P10LE};
    default: return {};
    }
}

// Lists the RGB layouts that layoutOf can return; everything else, grey included, counts as YCbCr.
// An RGB layout added to layoutOf must be added here too, or scale will not make its alpha opaque.
bool isYCbCr(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_ARGB:
    case AV_PIX_FMT_0RGB:
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_ABGR:
    case AV_PIX_FMT_0BGR:
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_RGB0: return false;
    default: return true;
    }
}

} // namespace

QtVideoFrames::QtVideoFrames(int poolLimit) : poolLimit_(poolLimit) {}

// The pool serves one size, so a frame of another size replaces it.
std::shared_ptr<image::PixelBuffer> QtVideoFrames::take(int width, int height)
{
    if (!pool_ || pool_->width() != width || pool_->height() != height)
        pool_ = std::make_unique<FramePool>(width, height, poolLimit_);
    return pool_->take();
}

std::shared_ptr<image::PixelBuffer> QtVideoFrames::convert(const QVideoFrame& frame)
{
    const int width = frame.width(), height = frame.height();
    if (width <= 0 || height <= 0)
        return nullptr;
    auto out = take(width, height);
    if (!out)
        return nullptr;

    // QVideoFrame is explicitly shared: this copies a handle that can be mapped, not the picture.
    QVideoFrame mapped = frame;
    if (layoutOf(frame.pixelFormat()).format != AV_PIX_FMT_NONE && mapped.map(QVideoFrame::ReadOnly)) {
        // The plane pointers scale reads are valid only while the frame is mapped, so unmapping
        // comes after it.
        const bool done = scale(mapped, *out);
        mapped.unmap();
        return done ? out : nullptr;
    }
    // Qt's own conversion: slow, and only for layouts nothing else reads.
    const QImage image = frame.toImage().convertToFormat(QImage::Format_RGB32);
    // A failed conversion gives a null image. The size must match as well, since the row copies
    // below trust `width` and `height` for both buffers.
    if (image.isNull() || image.width() != width || image.height() != height)
        return nullptr;
    // RGB32 is 0xffRRGGBB in native order: B, G, R, 255 in memory here, as BGRA.
    for (int y = 0; y < height; ++y)
        std::memcpy(out->mutableData() + std::size_t(y) * out->bytesPerRow(), image.constScanLine(y),
                    std::size_t(width) * 4);
    return out;
}

bool QtVideoFrames::scale(QVideoFrame& mapped, image::PixelBuffer& out)
{
    const Layout layout = layoutOf(mapped.pixelFormat());
    const int width = mapped.width(), height = mapped.height();
    const QVideoFrameFormat surface = mapped.surfaceFormat();
    int colorSpace = SWS_CS_DEFAULT;
    switch (surface.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT601: colorSpace = SWS_CS_ITU601; break;
    case QVideoFrameFormat::ColorSpace_BT709: colorSpace = SWS_CS_ITU709; break;
    case QVideoFrameFormat::ColorSpace_BT2020: colorSpace = SWS_CS_BT2020; break;
    // For any other colour space the height decides: 1080 lines take BT.709, while 480 and 576
    // take BT.601.
    default: colorSpace = height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601; break;
    }
    // A range the frame does not state counts as limited.
    const int fullRange = surface.colorRange() == QVideoFrameFormat::ColorRange_Full ? 1 : 0;
    if (!scaler_ || width != width_ || height != height_ || layout.format != format_ || colorSpace != colorSpace_
        || fullRange != fullRange_) {
        scaler_.reset(sws_getContext(width, height, layout.format, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr));
        if (!scaler_)
            return false;
        // The output is full range, with brightness 0 and contrast and saturation at 1.0, which is
        // 1 << 16 in 16.16 fixed point.
        if (isYCbCr(layout.format))
            sws_setColorspaceDetails(scaler_.get(), sws_getCoefficients(colorSpace), fullRange,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        // Remembered only once a context exists; after a failure `scaler_` is null, so the next
        // frame tries again.
        width_ = width;
        height_ = height;
        format_ = layout.format;
        colorSpace_ = colorSpace;
        fullRange_ = fullRange;
    }
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    const int count = std::min(mapped.planeCount(), 4);
    for (int p = 0; p < count; ++p) {
        planes[p] = mapped.bits(p);
        strides[p] = mapped.bytesPerLine(p);
    }
    // YV12 stores Y, V, U; after the swap index 1 is U and index 2 is V, as YUV420P expects.
    if (layout.swapsChroma) {
        std::swap(planes[1], planes[2]);
        std::swap(strides[1], strides[2]);
    }
    std::uint8_t* dst[4] = {out.mutableData(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(out.bytesPerRow()), 0, 0, 0};
    sws_scale(scaler_.get(), planes, strides, 0, height, dst, dstStride);
    // Sources with an alpha channel keep it; a camera's picture is opaque.
    if (!isYCbCr(layout.format))
        for (int y = 0; y < height; ++y) {
            // Rows start bytesPerRow apart, which may exceed width * 4. Within a row alpha is the
            // fourth byte of each pixel, so pixel 2 has it at byte 11.
            std::uint8_t* row = out.mutableData() + std::size_t(y) * out.bytesPerRow();
            for (int x = 0; x < width; ++x)
                row[4 * x + 3] = 255;
        }
    return true;
}

} // namespace kestrine::platform::capture
