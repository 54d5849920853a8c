#pragma once
// Owners of XCB objects: a connection to the X server (disconnected in the destructor) and
// replies and errors (freed with free(), as XCB allocates them).
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace kestrine::platform::capture {

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};

// A reply or error as XCB hands it over: malloc'ed, freed by the owner.
template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;

class XcbConnection {
public:
    // The display named by `display` (DISPLAY when null); none when it cannot be reached.
    static std::unique_ptr<XcbConnection> open(const char* display = nullptr);
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    // The screen the display name chose.
    xcb_screen_t* screen() const { return screen_; }
    // True once the connection has broken (the server went away); nothing works after that.
    bool hasError() const { return xcb_connection_has_error(connection_) != 0; }

private:
    XcbConnection(xcb_connection_t* connection, xcb_screen_t* screen);

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
};

} // namespace kestrine::platform::capture
