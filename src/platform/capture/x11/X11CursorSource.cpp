/*
 * Fetches the pointer's picture over a connection that connect() opens and the source then owns.
 * connect() hands out a source only after the XFixes version exchange has succeeded, so current()
 * can ask for pictures straight away. Each call of current() waits for the server's reply and
 * turns its ARGB words into RGBA bytes.
 */
#include "platform/capture/x11/X11CursorSource.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrine::platform::capture {

std::shared_ptr<X11CursorSource> X11CursorSource::connect(const char* display)
{
    auto connection = XcbConnection::open(display);
    if (!connection)
        return nullptr;
    xcb_connection_t* c = connection->get();
    // This reply belongs to xcb's cache for the connection, so it is not put into an owner that
    // frees it.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return nullptr;
    // XFixes answers nothing until the client has told it which version it speaks; cursor
    // pictures need version 1 or later.
    XcbReply<xcb_generic_error_t> error;
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), &rawError));
    // xcb allocates the error and leaves it to the caller, so an owner takes it over right after
    // the call.
    error.reset(rawError);
    if (!version || error || version->major_version < 1)
        return nullptr;
    return std::shared_ptr<X11CursorSource>(new X11CursorSource(std::move(connection)));
}

X11CursorSource::X11CursorSource(std::unique_ptr<XcbConnection> connection) : connection_(std::move(connection))
{
}

std::optional<SystemCursorImage> X11CursorSource::current()
{
    // A broken xcb connection does not recover, so no request is sent on it.
    if (connection_->hasError())
        return std::nullopt;
    xcb_connection_t* c = connection_->get();
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), &rawError));
    XcbReply<xcb_generic_error_t> error(rawError);
    if (!reply || error)
        return std::nullopt;

    SystemCursorImage picture;
    const int w = reply->width, h = reply->height;
    picture.size = QSizeF(w, h);
    picture.hotSpot = QPointF(reply->xhot, reply->yhot);
    picture.serial = reply->cursor_serial;

    const std::uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
    // With an empty picture, or fewer than w × h pixels in the reply, the bitmap is left as it was
    // constructed; size, hot spot and serial are still returned.
    if (w > 0 && h > 0 && argb && count >= w * h) {
        // Each pixel is 0xAARRGGBB with premultiplied colour, in this client's byte order.
        std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
        // For example, 0x80402010 becomes the bytes 0x40, 0x20, 0x10, 0x80. Shifts work on the
        // value, so the machine's byte order does not matter.
        for (int i = 0; i < w * h; ++i) {
            const std::uint32_t p = argb[i];
            const std::uint8_t a = std::uint8_t(p >> 24);
            std::uint8_t* out = rgba.data() + std::size_t(i) * 4;
            // A colour above its alpha is not premultiplied; clamp so blending stays in range.
            out[0] = std::min<std::uint8_t>(std::uint8_t(p >> 16), a);
            out[1] = std::min<std::uint8_t>(std::uint8_t(p >> 8), a);
            out[2] = std::min<std::uint8_t>(std::uint8_t(p), a);
            out[3] = a;
        }
        picture.bitmap = image::Bitmap(w, h, std::move(rgba));
    }
    return picture;
}

} // namespace kestrine::platform::capture
