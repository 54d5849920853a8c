/*
 * Tells where the pointer is and whether its left button counts as down, by asking the server at
 * each call instead of running an event loop. connect opens a connection of its own, reads the
 * monitors once and tries to select raw button presses on the root window. Both public readings go
 * through query, whose round trip also brings in queued presses. location may thus collect a
 * press, but only isLeftButtonDown reports and clears it. The mutex covers this shared state, so
 * each reading runs as a whole.
 */
#include "platform/capture/x11/X11PointerSource.h"

#include "platform/capture/HostClock.h"

#include <xcb/xinput.h>

namespace kestrine::platform::capture {

std::shared_ptr<X11PointerSource> X11PointerSource::connect(const char* display, std::function<double()> hostSeconds)
{
    auto connection = XcbConnection::open(display);
    if (!connection)
        return nullptr;
    X11Monitors monitors(*connection, toolkitSharesDisplay(display));
    if (!hostSeconds)
        hostSeconds = [] { return HostClock::seconds(); };
    auto source = std::shared_ptr<X11PointerSource>(
        new X11PointerSource(std::move(connection), std::move(monitors), std::move(hostSeconds)));
    source->watchPresses();
    return source;
}

X11PointerSource::X11PointerSource(std::unique_ptr<XcbConnection> connection, X11Monitors monitors,
                                   std::function<double()> hostSeconds)
    : connection_(std::move(connection)), monitors_(std::move(monitors)), hostSeconds_(std::move(hostSeconds))
{
}

// Each early return leaves xinputOpcode_ at 0, and query then leaves the event queue alone, so
// readings go by the button state. The opcode is set last, once the selection is accepted. This
// runs before connect hands the source out, hence no lock.
void X11PointerSource::watchPresses()
{
    xcb_connection_t* c = connection_->get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present)
        return;
    // Version 2.1 and later deliver raw events to the root also while another client holds a
    // grab, as every pressed button does for the window under the pointer.
    XcbReply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1))
        return;
    // XInput 2 expects the mask words directly behind the header in memory, which this struct
    // arranges. The 1 in the header counts 32-bit words of mask.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, connection_->screen()->root, 1, &select.head)));
    if (error)
        return;
    readButtonMap();
    xinputOpcode_ = extension->major_opcode;
}

void X11PointerSource::readButtonMap() const
{
    xcb_connection_t* c = connection_->get();
    XcbReply<xcb_get_pointer_mapping_reply_t> reply(
        xcb_get_pointer_mapping_reply(c, xcb_get_pointer_mapping(c), nullptr));
    // Cleared before the reply is looked at, so a failed request leaves an empty map and
    // takeLeftPresses takes physical numbers as they are.
    buttonMap_.clear();
    if (reply) {
        const std::uint8_t* map = xcb_get_pointer_mapping_map(reply.get());
        buttonMap_.assign(map, map + xcb_get_pointer_mapping_map_length(reply.get()));
    }
}

bool X11PointerSource::takeLeftPresses() const
{
    xcb_connection_t* c = connection_->get();
    bool pressed = false;
    // Polling only the queue never reads the socket, so this sees what earlier replies brought in.
    // The loop runs on after a left press, or leftover presses would count at a later reading.
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_queued_event(c)}) {
        // The top bit marks events made with SendEvent and is no part of the type.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            if (reinterpret_cast<const xcb_mapping_notify_event_t*>(event.get())->request == XCB_MAPPING_POINTER)
                readButtonMap();
            continue;
        }
        if (type != XCB_GE_GENERIC)
            continue;
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event.get());
        if (raw->extension != xinputOpcode_ || raw->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
            continue;
        const std::uint32_t physical = raw->detail;
        // With a left-handed map of 3, 2, 1, physical button 3 finds buttonMap_[2] = 1 and counts
        // as left, while physical 1 becomes 3. A number beyond the map stands for itself.
        const std::uint32_t logical = physical >= 1 && physical <= buttonMap_.size() ? buttonMap_[physical - 1] : physical;
        if (logical == 1)
            pressed = true;
    }
    return pressed;
}

std::optional<X11PointerSource::State> X11PointerSource::query() const
{
    if (connection_->hasError())
        return std::nullopt;
    xcb_connection_t* c = connection_->get();
    XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_->screen()->root), nullptr));
    // The reply comes after every event the server sent before it: a press the server has
    // handled by now is among the queued events.
    if (xinputOpcode_ && takeLeftPresses())
        pressedSinceReading_ = true;
    // same_screen is false when the pointer is on another screen of the server.
    if (!reply || !reply->same_screen)
        return std::nullopt;
    return State{QPointF(reply->root_x, reply->root_y), (reply->mask & XCB_BUTTON_MASK_1) != 0};
}

std::optional<QPointF> X11PointerSource::location() const
{
    const std::lock_guard lock(mutex_);
    const auto state = query();
    if (!state)
        return std::nullopt;
    return monitors_.toPoints(state->pixels);
}

bool X11PointerSource::isLeftButtonDown() const
{
    const std::lock_guard lock(mutex_);
    const auto state = query();
    const double now = hostSeconds_();
    // With readings 0.04 s apart, a press between them counts. At the first reading, or after a
    // gap of 1.5 s, it is dropped, though a button still held counts by its state.
    const bool continues = lastReading_ && now - *lastReading_ <= kReadingsApart;
    lastReading_ = now;
    const bool pressed = pressedSinceReading_ && continues;
    // Cleared even when the press was dropped, so a press is reported by at most one reading.
    pressedSinceReading_ = false;
    return (state && state->leftButtonDown) || pressed;
}

} // namespace kestrine::platform::capture
