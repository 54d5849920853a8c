#pragma once
// X servers and windows for the capture tests: a private Xvfb of any size and depth (its own
// display number, ended by its PID), and a client that behaves as another program would: it
// makes windows with the properties it likes, paints them, adds and deletes RandR monitors and
// moves the pointer through XTest.
#include "platform/capture/x11/XcbConnection.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace kestrine::test {

class PrivateXvfb {
public:
    // `screen` as Xvfb takes it ("1920x1080x24"). None when Xvfb is not installed or did not
    // come up; a test skips then, unless missingComponentFails().
    static std::unique_ptr<PrivateXvfb> start(const QString& screen = QStringLiteral("1920x1080x24"));
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    // ":N", for DISPLAY or XcbConnection::open.
    const std::string& display() const { return display_; }
    // Ends the server at once (SIGKILL), as a crash would.
    void kill();

private:
    PrivateXvfb(int pid, std::string display) : pid_(pid), display_(std::move(display)) {}
    void end(int signal);
    int pid_;
    std::string display_;
};

// Another program on the display: everything it makes stays until it is destroyed.
class X11Client {
public:
    explicit X11Client(const std::string& display);
    ~X11Client();

    bool isConnected() const { return connection_ != nullptr; }
    xcb_connection_t* get() const { return connection_->get(); }
    xcb_window_t root() const { return connection_->screen()->root; }

    // A window at `rect` of the root (or of `parent`), not yet mapped.
    xcb_window_t window(const QRect& rect, xcb_window_t parent = XCB_WINDOW_NONE);
    void map(xcb_window_t window);
    // A mapped window of `size` at the root's origin, to paint the screen with.
    xcb_window_t canvas(QSize size);
    void destroy(xcb_window_t window);
    // Sets a property as given: `type` and `format` need not be the right ones.
    void property(xcb_window_t window, const char* name, const char* type, int format, const void* data,
                  std::uint32_t elements);
    void text(xcb_window_t window, const char* name, const char* type, const QByteArray& bytes);
    void wmClass(xcb_window_t window, const QByteArray& instance, const QByteArray& className);
    void pid(xcb_window_t window, std::uint32_t pid);
    // Paints `rect` (in the window's coordinates) with `colour`, in the server's pixel layout.
    void fill(xcb_window_t window, const QRect& rect, const QColor& colour);
    // Adds (or replaces) a RandR monitor; its identifier is its name's atom. Without outputs it
    // stands beside the server's own monitor; `withOutput` gives it the server's first output,
    // whose own monitor then goes.
    std::uint32_t setMonitor(const char* name, const QRect& pixels, bool primary, bool withOutput = false);
    void deleteMonitor(const char* name);
    // Moves the pointer as a person would (XTest).
    void movePointer(int x, int y);
    // Presses or releases a pointer button as a person would (XTest), and waits until the server
    // has handled it.
    void button(int number, bool down);
    xcb_atom_t atom(const char* name);
    // What the root window shows at `p` (pixels).
    QColor rootPixel(QPoint p);
    // The window manager's active window; without one, the input focus.
    xcb_window_t activeWindow();
    // The window's frame on the root in pixels, as xwininfo reads it.
    QRect onRoot(xcb_window_t window);
    // Waits until the server has done everything asked so far.
    void sync();

private:
    std::uint32_t pixel(const QColor& colour) const;

    std::unique_ptr<platform::capture::XcbConnection> connection_;
    std::uint32_t gc_ = 0;
};

// Waits (at most `seconds`; 0: looks once) until the root window's `property` is set or
// `selection` has an owner: a window manager's or a compositing manager's sign that it runs.
bool waitForRoot(X11Client& x, const char* property, const char* selection, double seconds = 10);

} // namespace kestrine::test
