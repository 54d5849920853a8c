/*
 * Works out which pixels of the root window a capture reads and how the server lays them out, then
 * turns them into opaque BGRA of the delivered size. x11Region and X11PixelFormat::of come first
 * and throw DeviceError when there is nothing to read or the layout is unknown; their results size
 * the converter and the shared segment. Pixels arrive either through X11SharedImage::read, in
 * memory this process also maps, or through x11GetImage, inside the reply. Both ask for Z-pixmap
 * data, so one X11FrameConverter::convert serves either.
 */
#include "platform/capture/x11/X11Pixels.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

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
    // The screen names its root visual by ID alone. The colour masks sit in the visual lists
    // nested under the depths, so both levels are walked.
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == screen->root_visual)
                return visuals.data;
    return nullptr;
}

// Depth counts the significant bits, while the pixmap format tells how many bits a pixel takes in
// memory; depth 24 is commonly stored in 32. The 0 for an unlisted depth matches no case in
// X11PixelFormat::of, which then throws.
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
        // Floor on the near edges and ceil on the far ones keep partly covered pixels. At scale
        // 1.5, a rect from x = 1 to x = 4 gives left = floor(1.5) = 1 and right = ceil(6.0) = 6,
        // so 5 pixels.
        const int left = int(std::floor(r.left() * s)), top = int(std::floor(r.top() * s));
        const int right = int(std::ceil(r.right() * s)), bottom = int(std::ceil(r.bottom() * s));
        // The offsets start at the monitor's own corner because the root window spans all
        // monitors. Clipping keeps the region from reaching past this monitor; a rect wholly
        // outside it becomes empty and throws below.
        pixels = QRect(QPoint(monitor->pixels.left() + left, monitor->pixels.top() + top),
                       QSize(right - left, bottom - top))
                     .intersected(monitor->pixels);
    }
    if (pixels.isEmpty())
        throw DeviceError(QStringLiteral("Nothing of the display is left to record."));
    X11Region region;
    region.monitorID = monitor->id;
    region.pixels = pixels;
    // Zero or less means the native size, taken after clipping. Width and height fall back
    // separately.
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
    // A mask describes the pixel as an integer, so it fixes the order of bytes in memory only
    // together with the image byte order. The formats below are the little-endian ones.
    if (visual && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) {
        const std::uint32_t r = visual->red_mask, g = visual->green_mask, b = visual->blue_mask;
        // Red in 0xFF0000 of a little-endian word means the bytes run blue, green, red, unused,
        // which is BGR0. The next case has red and blue swapped.
        if (bpp == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
            return {AV_PIX_FMT_BGR0, 4, pad};
        if (bpp == 32 && r == 0xFF && g == 0xFF00 && b == 0xFF0000)
            return {AV_PIX_FMT_RGB0, 4, pad};
        // Ten bits a channel: 0x3FF shifted by 20 is 0x3FF00000 and by 10 is 0xFFC00, leaving the
        // top two bits unused.
        if (bpp == 32 && r == 0x3FF00000 && g == 0xFFC00 && b == 0x3FF)
            return {AV_PIX_FMT_X2RGB10LE, 4, pad};
        if (bpp == 32 && r == 0x3FF && g == 0xFFC00 && b == 0x3FF00000)
            return {AV_PIX_FMT_X2BGR10LE, 4, pad};
        // Five, six and five bits: 0xF800 is the top five, 0x7E0 the middle six and 0x1F the low
        // five.
        if (bpp == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F)
            return {AV_PIX_FMT_RGB565LE, 2, pad};
        if (bpp == 16 && r == 0x1F && g == 0x7E0 && b == 0xF800)
            return {AV_PIX_FMT_BGR565LE, 2, pad};
    }
    throw DeviceError(QStringLiteral("Kestrine can't read the pixels of this display (depth %1).").arg(screen->root_depth));
}

X11FrameConverter::X11FrameConverter(X11PixelFormat format, int sourceWidth, int sourceHeight, int width, int height)
    : format_(format), sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), width_(width), height_(height)
{
    // Equal layout and size leave scaler_ empty, which convert takes as its sign to copy. Anything
    // else, such as RGB0 at the same size, goes through swscale, which reorders and resizes in one
    // pass.
    const bool copies = format.format == AV_PIX_FMT_BGR0 && sourceWidth == width && sourceHeight == height;
    if (!copies)
        scaler_.reset(sws_getContext(sourceWidth, sourceHeight, format.format, width, height, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr));
}

void X11FrameConverter::convert(const std::uint8_t* source, std::size_t bytesPerRow, image::PixelBuffer& out)
{
    if (!scaler_) {
        // The same layout as BGRA but for the pad byte, which the server leaves at 0.
        for (int y = 0; y < height_; ++y) {
            // Each side steps by its own row length, since both source and output rows may be
            // longer than their pixels.
            const auto* in = reinterpret_cast<const std::uint32_t*>(source + std::size_t(y) * bytesPerRow);
            auto* o = reinterpret_cast<std::uint32_t*>(out.mutableData() + std::size_t(y) * out.bytesPerRow());
            // The OR fills the top byte, the alpha of BGRA on a little-endian host: 0x00336699
            // becomes 0xFF336699.
            for (int x = 0; x < width_; ++x)
                o[x] = in[x] | 0xFF000000u;
        }
        return;
    }
    const std::uint8_t* src[4] = {source, nullptr, nullptr, nullptr};
    const int srcStride[4] = {int(bytesPerRow), 0, 0, 0};
    std::uint8_t* dst[4] = {out.mutableData(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(out.bytesPerRow()), 0, 0, 0};
    // Sources without alpha come out opaque.
    sws_scale(scaler_.get(), src, srcStride, 0, sourceHeight_, dst, dstStride);
}

// Each failure undoes the steps before it and returns null, so nothing leaks and the caller can
// fall back to x11GetImage.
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
    // The checked request waits for the server's answer. That wait has to come before the removal
    // below, because some systems refuse to attach a segment already marked for removal.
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
    // The connection must outlive this object, as it is used here. The flush pushes the detach
    // out, which would otherwise sit in xcb's output buffer; the local mapping is dropped even
    // when the connection has failed.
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
    // Waiting for the reply is what makes data() ready to use. Offset 0 fills the segment from its
    // start, so `pixels` must need no more bytes than make was given.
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
    // X refuses a rectangle that reaches outside the root window. A broken connection can leave
    // neither reply nor error; the empty reply returned below then means failure too.
    if (error)
        return nullptr;
    return reply;
}

} // namespace kestrine::platform::capture
