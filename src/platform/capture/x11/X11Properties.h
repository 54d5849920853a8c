#pragma once
// Reading what other programs put on their windows, without trusting it: every read is bounded,
// a property of an unexpected type or format counts as absent, and text that is not valid in its
// encoding is read leniently. A request about a window that has gone gives an absent answer,
// never an error that ends anything.
#include "platform/capture/x11/XcbConnection.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrine::platform::capture::X11Properties {

// The atom of `name`; XCB_ATOM_NONE when it cannot be had.
xcb_atom_t atom(xcb_connection_t* c, std::string_view name, bool onlyIfExists = false);
// An atom's name; empty when it has none.
QString atomName(xcb_connection_t* c, xcb_atom_t atom);

// The text types, interned once per connection.
struct TextAtoms {
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t compoundText = XCB_ATOM_NONE;
    static TextAtoms intern(xcb_connection_t* c);
};

// A property as it came: its type, its format (8, 16 or 32) and its bytes, at most the
// `maxBytes` asked for (longer values are cut). None when it is absent, of another `type`
// (XCB_ATOM_ANY takes any) or `format` (0 takes any), or the window has gone.
struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    int format = 0;
    std::vector<std::uint8_t> bytes;
};
xcb_get_property_cookie_t request(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                  std::uint32_t maxBytes);
std::optional<Property> reply(xcb_connection_t* c, xcb_get_property_cookie_t cookie, xcb_atom_t type, int format);

// The 32-bit values of a property; none when absent.
std::optional<std::vector<std::uint32_t>> cardinals(const std::optional<Property>& property);
// Text of a STRING (Latin-1), UTF8_STRING or COMPOUND_TEXT property, cut at the first NUL;
// invalid UTF-8 becomes replacement characters. None for any other type.
std::optional<QString> text(const TextAtoms& atoms, const std::optional<Property>& property);
// The NUL-separated strings of a STRING property (WM_CLASS: instance, then class).
std::vector<QString> strings(const std::optional<Property>& property);

} // namespace kestrine::platform::capture::X11Properties
