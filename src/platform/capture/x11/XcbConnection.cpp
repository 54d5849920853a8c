/*
 * Connects to the X server and finds the chosen screen, handing out an object only when both
 * succeed.
 */
#include "platform/capture/x11/XcbConnection.h"

namespace kestrine::platform::capture {

std::unique_ptr<XcbConnection> XcbConnection::open(const char* display)
{
    int screenNumber = 0;
    // xcb_connect always returns an object, even a failed one, and it must be disconnected.
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_t* screen = nullptr;
    // The screens live in the connection's setup data, so the pointer is good only until the
    // disconnect.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // For the display name :0.1 the screen number is 1, so the second root is taken.
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
        if (i == screenNumber) {
            screen = it.data;
            break;
        }
    }
    if (!screen) {
        xcb_disconnect(connection);
        return nullptr;
    }
    // The constructor is private, out of reach for std::make_unique.
    return std::unique_ptr<XcbConnection>(new XcbConnection(connection, screen));
}

XcbConnection::XcbConnection(xcb_connection_t* connection, xcb_screen_t* screen)
    : connection_(connection), screen_(screen)
{
}

XcbConnection::~XcbConnection()
{
    xcb_disconnect(connection_);
}

} // namespace kestrine::platform::capture
