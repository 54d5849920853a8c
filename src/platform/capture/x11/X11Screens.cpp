/*
 * Asks the X server for its monitors and client windows and turns the answers into display, window
 * and application records. Each entry point opens its own connection and drops it on return, so
 * nothing is kept between calls. For the full content, the atoms are interned first, then the
 * client windows are listed, reversed and read one by one; a window that goes away meanwhile is
 * left out. The applications come last because they are gathered from the windows that passed the
 * caller's options.
 */
#include "platform/capture/x11/X11Screens.h"

#include "platform/capture/x11/X11Monitors.h"
#include "platform/capture/x11/X11Properties.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace kestrine::platform::capture::X11Screens {

namespace {

// Limits on what other programs' properties may make us read.
constexpr std::uint32_t maxListBytes = 4 * 65536; // window lists
constexpr std::uint32_t maxTextBytes = 4096;      // titles and class names
constexpr std::uint32_t maxSmallBytes = 64;       // a process number, a few atoms
// Bounds the climb in outermost(), where each step costs a round trip and the tree may change
// between steps.
constexpr int maxAncestors = 64;

struct Atoms {
    xcb_atom_t clientListStacking, netWmName, netWmPid, windowType, typeDesktop, typeDock, state, stateHidden,
        stateAbove;
    X11Properties::TextAtoms text;

    explicit Atoms(xcb_connection_t* c)
    {
        const std::string_view names[] = {"_NET_CLIENT_LIST_STACKING", "_NET_WM_NAME", "_NET_WM_PID",
                                          "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP",
                                          "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                          "_NET_WM_STATE_ABOVE"};
        // All requests first, then the replies: one round trip.
        xcb_intern_atom_cookie_t cookies[std::size(names)];
        // The 0 makes the server create a name it doesn't know yet, so a missing atom means a
        // failed request, not an unknown name.
        for (std::size_t i = 0; i < std::size(names); ++i)
            cookies[i] = xcb_intern_atom(c, 0, std::uint16_t(names[i].size()), names[i].data());
        // Same order as the names: reply i is stored through pointer i, so an atom added to one
        // list needs the same place in the other.
        xcb_atom_t* out[] = {&clientListStacking, &netWmName, &netWmPid, &windowType, &typeDesktop, &typeDock,
                             &state, &stateHidden, &stateAbove};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            XcbReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
            *out[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        text = X11Properties::TextAtoms::intern(c);
    }
};

// NONE matches nothing, so an atom that could not be interned is never found by way of a 0 in a
// property.
bool contains(const std::vector<std::uint32_t>& values, xcb_atom_t atom)
{
    return atom != XCB_ATOM_NONE && std::find(values.begin(), values.end(), atom) != values.end();
}

// The windows to list, bottom to top.
std::vector<xcb_window_t> clientWindows(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms)
{
    const auto stacking = X11Properties::cardinals(X11Properties::reply(
        c, X11Properties::request(c, root, atoms.clientListStacking, maxListBytes), XCB_ATOM_WINDOW, 32));
    // A list that is present but empty is still the answer; only a missing one leads to the
    // fallback.
    if (stacking)
        return {stacking->begin(), stacking->end()};

    // No window manager: the mapped top-level windows that name their program.
    std::vector<xcb_window_t> found;
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return found;
    // These point into the reply's own memory, so the tree must stay alive until the last loop is
    // done.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_property_cookie_t> classes;
    // Two requests per window go out before the first reply is awaited; asking and waiting in turn
    // would cost round trips for every window.
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(c, children[i]));
        classes.push_back(X11Properties::request(c, children[i], XCB_ATOM_WM_CLASS, maxTextBytes));
    }
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attributes[i], nullptr));
        // Taken even when the attributes failed, so that no reply stays queued in the connection
        // unclaimed.
        const auto wmClass = X11Properties::reply(c, classes[i], XCB_ATOM_STRING, 8);
        if (a && a->map_state != XCB_MAP_STATE_UNMAPPED && wmClass)
            found.push_back(children[i]);
    }
    return found;
}

// The window's ancestor that is a child of the root; the window itself when it is one.
xcb_window_t outermost(xcb_connection_t* c, xcb_window_t window, xcb_window_t root)
{
    // With client 30 in decoration 20 under root 1, the first reply names 20 as the parent and the
    // second names 1, so 20 is returned.
    xcb_window_t current = window;
    for (int depth = 0; depth < maxAncestors; ++depth) {
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        // A root window reports no parent; without the second test the next query would ask about
        // window 0.
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return current;
        current = tree->parent;
    }
    return current;
}

// Works in two stages. The climb to the frame must wait for each answer, since it names the next
// window to ask; after that all nine requests go out together. Position and size come from the
// frame, while name, owner, type and state come from the client window. Missing geometry or
// attributes drop the window, but missing properties only leave their fields unset.
std::optional<ScreenWindow> readWindow(xcb_connection_t* c, xcb_screen_t* screen, xcb_window_t window,
                                       const Atoms& atoms, const X11Monitors& monitors)
{
    const xcb_window_t frame = outermost(c, window, screen->root);
    if (frame == XCB_WINDOW_NONE)
        return std::nullopt; // gone

    auto geometryCookie = xcb_get_geometry(c, frame);
    auto frameAttributesCookie = xcb_get_window_attributes(c, frame);
    auto attributesCookie = xcb_get_window_attributes(c, window);
    auto netName = X11Properties::request(c, window, atoms.netWmName, maxTextBytes);
    auto wmName = X11Properties::request(c, window, XCB_ATOM_WM_NAME, maxTextBytes);
    auto wmClass = X11Properties::request(c, window, XCB_ATOM_WM_CLASS, maxTextBytes);
    auto pid = X11Properties::request(c, window, atoms.netWmPid, maxSmallBytes);
    auto type = X11Properties::request(c, window, atoms.windowType, maxSmallBytes);
    auto state = X11Properties::request(c, window, atoms.state, maxSmallBytes * 4);

    // All replies are collected before the first test that can return, so none is left behind in
    // the connection.
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    XcbReply<xcb_get_window_attributes_reply_t> frameAttributes(
        xcb_get_window_attributes_reply(c, frameAttributesCookie, nullptr));
    XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    const auto netNameValue = X11Properties::text(atoms.text, X11Properties::reply(c, netName, atoms.text.utf8String, 8));
    // Any type is accepted because WM_NAME may come in more than one text encoding, whereas
    // _NET_WM_NAME is always UTF-8.
    const auto wmNameValue = X11Properties::text(atoms.text, X11Properties::reply(c, wmName, XCB_ATOM_ANY, 8));
    const auto classValue = X11Properties::strings(X11Properties::reply(c, wmClass, XCB_ATOM_STRING, 8));
    const auto pidValue = X11Properties::cardinals(X11Properties::reply(c, pid, XCB_ATOM_CARDINAL, 32));
    const auto typeValue = X11Properties::cardinals(X11Properties::reply(c, type, XCB_ATOM_ATOM, 32));
    const auto stateValue = X11Properties::cardinals(X11Properties::reply(c, state, XCB_ATOM_ATOM, 32));
    if (!geometry || !frameAttributes || !attributes)
        return std::nullopt;

    ScreenWindow w;
    w.windowID = window;
    // The frame's position is relative to its parent, the root; the border is part of it.
    const QRectF pixels(geometry->x, geometry->y, geometry->width + 2.0 * geometry->border_width,
                        geometry->height + 2.0 * geometry->border_width);
    // An 800 by 600 frame with a border of 2 counts as 804 by 604 pixels. The pixel rectangle is
    // kept for the on-screen test below, which compares it with the root's size in pixels.
    w.frame = monitors.toPoints(pixels);
    w.title = netNameValue ? netNameValue : wmNameValue;

    const bool hasPid = pidValue && !pidValue->empty();
    // A window with neither a process number nor a class gets no owner at all.
    if (hasPid || !classValue.empty()) {
        RunningApplication owner;
        // 0 means the process is unknown and only the class identifies the owner.
        owner.processID = hasPid ? std::int64_t(pidValue->front()) : 0;
        if (!classValue.empty())
            owner.bundleIdentifier = classValue[0];
        if (classValue.size() > 1)
            owner.applicationName = classValue[1];
        w.owningApplication = owner;
    }

    const std::vector<std::uint32_t> types = typeValue.value_or(std::vector<std::uint32_t>{});
    const std::vector<std::uint32_t> states = stateValue.value_or(std::vector<std::uint32_t>{});
    // The desktop type is tested first, so a desktop window that also asks to be above still gets
    // -1 and can be excluded by content(). Windows matching neither branch keep the default layer.
    if (contains(types, atoms.typeDesktop))
        w.windowLayer = -1;
    else if (contains(types, atoms.typeDock) || contains(states, atoms.stateAbove) || attributes->override_redirect
             || frameAttributes->override_redirect)
        w.windowLayer = 1;

    const QRectF root(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    // Being viewable needs every ancestor mapped too. The hidden state is checked besides, as a
    // window manager may keep a minimised window mapped. A window 800 wide at x = -900 ends at
    // -100, so it misses the root and is not on screen.
    w.isOnScreen = frameAttributes->map_state == XCB_MAP_STATE_VIEWABLE
        && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !contains(states, atoms.stateHidden)
        && root.intersects(pixels);
    return w;
}

} // namespace

DeviceError unreachable()
{
    return DeviceError(QStringLiteral("Kestrine can't reach the display server."));
}

ShareableContent content(ShareableContent::Options options, const char* display)
{
    auto connection = XcbConnection::open(display);
    if (!connection)
        throw unreachable();
    xcb_connection_t* c = connection->get();
    xcb_screen_t* screen = connection->screen();
    const X11Monitors monitors(*connection, toolkitSharesDisplay(display));

    ShareableContent content;
    for (const X11Monitor& m : monitors.all())
        content.displays.push_back({m.id, m.points, int(std::lround(m.points.width())), int(std::lround(m.points.height()))});

    const Atoms atoms(c);
    std::vector<xcb_window_t> clients = clientWindows(c, screen->root, atoms);
    // Front to back.
    std::reverse(clients.begin(), clients.end());
    for (const xcb_window_t window : clients) {
        // Nothing comes back for a window closed since the list was read; the others are still
        // listed.
        auto w = readWindow(c, screen, window, atoms, monitors);
        if (!w)
            continue;
        if (options.onScreenWindowsOnly && !w->isOnScreen)
            continue;
        if (options.excludingDesktopWindows && w->windowLayer < 0)
            continue;
        content.windows.push_back(std::move(*w));
    }
    // On a broken connection the replies are null, just as for windows that have gone. Without
    // this check a lost server would pass for a short or empty list.
    if (connection->hasError())
        throw unreachable();
    content.applications = owningApplications(content.windows);
    return content;
}

std::vector<ScreenInfo> screens(const char* display)
{
    auto connection = XcbConnection::open(display);
    if (!connection)
        return {};
    const X11Monitors monitors(*connection, toolkitSharesDisplay(display));
    std::vector<ScreenInfo> out;
    for (const X11Monitor& m : monitors.all())
        out.push_back({m.id, m.name, m.scale});
    return out;
}

// 0 stands for no answer: the display can't be reached or has no main monitor.
std::uint32_t mainDisplayID(const char* display)
{
    auto connection = XcbConnection::open(display);
    if (!connection)
        return 0;
    const X11Monitors monitors(*connection, false);
    const X11Monitor* main = monitors.main();
    return main ? main->id : 0;
}

} // namespace kestrine::platform::capture::X11Screens
