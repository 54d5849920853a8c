/*
 * Queries, moves and grabs the X11 keyboard focus over the connection Qt already holds. system()
 * hands out the X11 implementation when Qt exposes such a connection, else one that reports no
 * window and refuses the grab. Reading the focus and activating a window both ask first whether a
 * conforming window manager runs, which decides between the _NET_ACTIVE_WINDOW convention and the
 * plain input focus. Nothing is cached, so a window manager that starts or quits between two calls
 * is noticed, at the cost of waiting for the server each time.
 */
#include "app/bar/KeyboardHandover.h"

#include "platform/capture/x11/XcbConnection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstring>

namespace kestrine {

namespace {

using platform::capture::XcbReply;

// The input focus set on the pointer's root rather than on a window.
constexpr KeyboardHandover::Window pointerRoot = XCB_INPUT_FOCUS_POINTER_ROOT;

class NoHandover : public KeyboardHandover {
public:
    std::optional<Window> activeWindow() override { return std::nullopt; }
    void activate(Window) override {}
    bool grabKeyboard(Window) override { return false; }
    void releaseKeyboard() override {}
};

class X11Handover : public KeyboardHandover {
public:
    X11Handover(xcb_connection_t* connection, xcb_window_t root) : c_(connection), root_(root) {}

    std::optional<Window> activeWindow() override
    {
        if (windowManagerRuns()) {
            const xcb_window_t active = windowProperty(root_, atom("_NET_ACTIVE_WINDOW"));
            // No active window under a window manager is reported as none, without falling back to
            // the input focus.
            return active != XCB_WINDOW_NONE ? std::optional<Window>(active) : std::nullopt;
        }
        XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        if (!focus || focus->focus == XCB_WINDOW_NONE)
            return std::nullopt;
        // This can be pointerRoot, which is no real window; activate() accepts it and restores
        // that focus mode.
        return focus->focus;
    }

    void activate(Window window) override
    {
        // pointerRoot names no window a message could activate, so it is set directly even under a
        // window manager.
        if (window != pointerRoot && windowManagerRuns()) {
            // The activation message as a pager sends it, which the window manager honours
            // whatever its rules against stealing the focus.
            xcb_client_message_event_t message;
            // The server is sent the whole 32-byte event, so the fields left unset below must be
            // zero.
            std::memset(&message, 0, sizeof message);
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = atom("_NET_ACTIVE_WINDOW");
            message.data.data32[0] = 2;
            message.data.data32[1] = XCB_CURRENT_TIME;
            // The event goes to the root with these masks so that it reaches the window manager;
            // message.window, not the destination, names the window to activate.
            xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        } else {
            xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        }
        // No reply is awaited here, so without the flush the request could sit in the output
        // buffer.
        xcb_flush(c_);
    }

    bool grabKeyboard(Window window) override
    {
        // Waiting for the reply also sends the request. The asynchronous modes keep pointer and
        // key events flowing during the grab, and a missing reply counts as a refusal.
        XcbReply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
            c_, xcb_grab_keyboard(c_, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
        return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    }

    void releaseKeyboard() override
    {
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_window_t windowProperty(xcb_window_t window, xcb_atom_t property)
    {
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
        // An absent property comes back with type none and no data, so both are checked before
        // four bytes are read as a window.
        if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4)
            return XCB_WINDOW_NONE;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    }

    // A window manager that follows the desktop conventions names a window of its own on the
    // root, and that window names itself; a name left behind by one that has quit does not.
    bool windowManagerRuns()
    {
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        const xcb_window_t named = windowProperty(root_, check);
        // If the root names window 70, window 70 must also name 70. Once its owner has quit, the
        // second lookup finds nothing and the comparison fails.
        return named != XCB_WINDOW_NONE && windowProperty(named, check) == named;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
};

} // namespace

std::unique_ptr<KeyboardHandover> KeyboardHandover::system()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return std::make_unique<NoHandover>();
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return std::make_unique<NoHandover>();
    return std::make_unique<X11Handover>(c, screen->root);
}

} // namespace kestrine
