#pragma once
// How the zoom picker takes the keyboard and gives it back on the display: which window has it
// before the picker opens, a grab of the keyboard while the picker is open, and handing it back
// afterwards. The X11 implementation works over Qt's own X connection; off X11 nothing is
// remembered or grabbed. Tests put a fake in its place. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>

namespace kestrine {

class KeyboardHandover {
public:
    using Window = std::uint32_t;

    virtual ~KeyboardHandover() = default;
    // The window that has the keyboard: the window manager's active window where one runs, else
    // the input focus; none when nothing has it.
    virtual std::optional<Window> activeWindow() = 0;
    // Gives `window` the keyboard: asks the window manager to activate it where one runs, else
    // sets the input focus on it.
    virtual void activate(Window window) = 0;
    // Sends every key to `window` until released; false when the server refused.
    virtual bool grabKeyboard(Window window) = 0;
    virtual void releaseKeyboard() = 0;

    // Over Qt's X connection on X11, else one that does nothing.
    static std::unique_ptr<KeyboardHandover> system();
};

} // namespace kestrine
