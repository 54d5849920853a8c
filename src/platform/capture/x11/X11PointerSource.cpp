#include "platform/capture/x11/X11PointerSource.h"

namespace kestrine::platform::capture {

std::shared_ptr<X11PointerSource> X11PointerSource::connect(const char* display)
{
    auto connection = XcbConnection::open(display);
    if (!connection)
        return nullptr;
    X11Monitors monitors(*connection, toolkitSharesDisplay(display));
    return std::shared_ptr<X11PointerSource>(new X11PointerSource(std::move(connection), std::move(monitors)));
}

X11PointerSource::X11PointerSource(std::unique_ptr<XcbConnection> connection, X11Monitors monitors)
    : connection_(std::move(connection)), monitors_(std::move(monitors))
{
}

std::optional<X11PointerSource::State> X11PointerSource::query() const
{
    if (connection_->hasError())
        return std::nullopt;
    xcb_connection_t* c = connection_->get();
    XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_->screen()->root), nullptr));
    // same_screen is false when the pointer is on another screen of the server.
    if (!reply || !reply->same_screen)
        return std::nullopt;
    return State{QPointF(reply->root_x, reply->root_y), (reply->mask & XCB_BUTTON_MASK_1) != 0};
}

std::optional<QPointF> X11PointerSource::location() const
{
    const auto state = query();
    if (!state)
        return std::nullopt;
    return monitors_.toPoints(state->pixels);
}

bool X11PointerSource::isLeftButtonDown() const
{
    const auto state = query();
    return state && state->leftButtonDown;
}

} // namespace kestrine::platform::capture
