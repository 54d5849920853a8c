#include "platform/capture/x11/X11Pixels.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace kestrine::platform::capture {

namespace {

DeviceError displayGone()
{
    return DeviceError(QStringLiteral("The display was disconnected."));
}

const xcb_visualtype_t* rootVisual(const xcb_screen_t* screen)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == screen->root_visual)
                return visuals.data;
    return nullptr;
}

int bitsPerPixel(const xcb_setup_t* setup, int depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel;
    return 0;
}

int scanlinePadOf(const xcb_setup_t* setup, int depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == depth)
            return formats.data->scanline_pad;
    return 32;
}

} // namespace

X11Region x11Region(const X11Monitors& monitors, const ContentFilter& filter, const StreamConfiguration& configuration)
{
    const X11Monitor* monitor = monitors.find(filter.display.displayID);
    if (!monitor)
        throw displayGone();
    QRect pixels = monitor->pixels;
    if (configuration.sourceRect) {
        // Points local to the display, grown outward to whole pixels.
        const QRectF r = *configuration.sourceRect;
        const double s = monitor->scale;
        const int left = int(std::floor(r.left() * s)), top = int(std::floor(r.top() * s));
        const int right = int(std::ceil(r.right() * s)), bottom = int(std::ceil(r.bottom() * s));
        pixels = QRect(QPoint(monitor->pixels.left() + left, monitor->pixels.top() + top),
                       QSize(right - left, bottom - top))
                     .intersected(monitor->pixels);
    }
    if (pixels.isEmpty())
        throw DeviceError(QStringLiteral("Nothing of the display is left to record."));
    X11Region region;
    region.monitorID = monitor->id;
    region.pixels = pixels;
    region.width = configuration.width > 0 ? configuration.width : pixels.width();
    region.height = configuration.height > 0 ? configuration.height : pixels.height();
    return region;
}

X11PixelFormat X11PixelFormat::of(const XcbConnection& connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    const xcb_screen_t* screen = connection.screen();
    const xcb_visualtype_t* visual = rootVisual(screen);
    const int bpp = bitsPerPixel(setup, screen->root_depth);
    const int pad = scanlinePadOf(setup, screen->root_depth);
    if (visual && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) {
        const std::uint32_t r = visual->red_mask, g = visual->green_mask, b = visual->blue_mask;
        if (bpp == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
            return {PIXMAN_x8r8g8b8, 4, pad};
        if (bpp == 32 && r == 0xFF && g == 0xFF00 && b == 0xFF0000)
            return {PIXMAN_x8b8g8r8, 4, pad};
        if (bpp == 32 && r == 0x3FF00000 && g == 0xFFC00 && b == 0x3FF)
            return {PIXMAN_x2r10g10b10, 4, pad};
        if (bpp == 32 && r == 0x3FF && g == 0xFFC00 && b == 0x3FF00000)
            return {PIXMAN_x2b10g10r10, 4, pad};
        if (bpp == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F)
            return {PIXMAN_r5g6b5, 2, pad};
        if (bpp == 16 && r == 0x1F && g == 0x7E0 && b == 0xF800)
            return {PIXMAN_b5g6r5, 2, pad};
    }
    throw DeviceError(QStringLiteral("Kestrine can't read the pixels of this display (depth %1).").arg(screen->root_depth));
}

X11FrameConverter::X11FrameConverter(X11PixelFormat format, int sourceWidth, int sourceHeight, int width, int height)
    : format_(format)
    , sourceWidth_(sourceWidth)
    , sourceHeight_(sourceHeight)
    , width_(width)
    , height_(height)
    , copies_(format.format == PIXMAN_x8r8g8b8 && sourceWidth == width && sourceHeight == height)
{
}

pixman_image_t* X11FrameConverter::imageOver(const std::uint8_t* source, std::size_t bytesPerRow)
{
    if (source_ && sourceMemory_ == source)
        return source_.get();
    source_.reset(pixman_image_create_bits(format_.format, sourceWidth_, sourceHeight_,
                                           reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(source)),
                                           int(bytesPerRow)));
    sourceMemory_ = source;
    if (source_ && (sourceWidth_ != width_ || sourceHeight_ != height_)) {
        pixman_transform_t scale;
        pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(sourceWidth_) / width_),
                                    pixman_double_to_fixed(double(sourceHeight_) / height_));
        pixman_image_set_transform(source_.get(), &scale);
        pixman_image_set_filter(source_.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
        // Edge pixels are repeated, not blended with nothing.
        pixman_image_set_repeat(source_.get(), PIXMAN_REPEAT_PAD);
    }
    return source_.get();
}

pixman_image_t* X11FrameConverter::imageOver(image::PixelBuffer& out)
{
    for (const auto& [memory, target] : targets_)
        if (memory == out.data())
            return target.get();
    // A pool hands out a few buffers again and again: one image each.
    targets_.emplace_back(out.data(), PixmanImage(pixman_image_create_bits(
                                          PIXMAN_a8r8g8b8, width_, height_,
                                          reinterpret_cast<std::uint32_t*>(out.mutableData()), int(out.bytesPerRow()))));
    return targets_.back().second.get();
}

void X11FrameConverter::convert(const std::uint8_t* source, std::size_t bytesPerRow, image::PixelBuffer& out)
{
    if (copies_) {
        // The same layout as BGRA but for the pad byte, which the server leaves at 0. The rows
        // go straight to memory: the picture is read later, by another thread, if at all.
        const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* in = source + std::size_t(y) * bytesPerRow;
            std::uint8_t* o = out.mutableData() + std::size_t(y) * out.bytesPerRow();
            int x = 0;
            for (; x + 4 <= width_; x += 4) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
                _mm_stream_si128(reinterpret_cast<__m128i*>(o + 4 * x), _mm_or_si128(p, opaque));
            }
            for (; x < width_; ++x) {
                std::uint32_t p;
                std::memcpy(&p, in + 4 * x, 4);
                p |= 0xFF000000u;
                std::memcpy(o + 4 * x, &p, 4);
            }
        }
        _mm_sfence();
        return;
    }
    pixman_image_t* from = imageOver(source, bytesPerRow);
    pixman_image_t* to = imageOver(out);
    if (!from || !to)
        return;
    // a8r8g8b8 is B, G, R, A in memory here; sources without alpha come out opaque.
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, width_, height_);
}

std::unique_ptr<X11SharedImage> X11SharedImage::make(XcbConnection& connection, std::size_t bytes)
{
    xcb_connection_t* c = connection.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!extension || !extension->present)
        return nullptr;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    const std::uint32_t segment = xcb_generate_id(c);
    XcbReply<xcb_generic_error_t> error(xcb_request_check(c, xcb_shm_attach_checked(c, segment, std::uint32_t(id), 0)));
    if (error) {
        shmdt(memory);
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    // Removed now, so it goes with the last process that has it attached, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    return std::unique_ptr<X11SharedImage>(
        new X11SharedImage(connection, static_cast<std::uint8_t*>(memory), segment));
}

X11SharedImage::X11SharedImage(XcbConnection& connection, std::uint8_t* memory, std::uint32_t segment)
    : connection_(connection), memory_(memory), segment_(segment)
{
}

X11SharedImage::~X11SharedImage()
{
    if (!connection_.hasError()) {
        xcb_shm_detach(connection_.get(), segment_);
        xcb_flush(connection_.get());
    }
    shmdt(memory_);
}

bool X11SharedImage::read(const QRect& pixels)
{
    xcb_connection_t* c = connection_.get();
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, connection_.screen()->root, std::int16_t(pixels.x()), std::int16_t(pixels.y()),
                          std::uint16_t(pixels.width()), std::uint16_t(pixels.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
        &rawError));
    XcbReply<xcb_generic_error_t> error(rawError);
    return reply && !error;
}

XcbReply<xcb_get_image_reply_t> x11GetImage(XcbConnection& connection, const QRect& pixels)
{
    xcb_connection_t* c = connection.get();
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection.screen()->root, std::int16_t(pixels.x()),
                      std::int16_t(pixels.y()), std::uint16_t(pixels.width()), std::uint16_t(pixels.height()), ~0u),
        &rawError));
    XcbReply<xcb_generic_error_t> error(rawError);
    if (error)
        return nullptr;
    return reply;
}

} // namespace kestrine::platform::capture
