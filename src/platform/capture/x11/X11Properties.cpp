/*
 * Wraps the round trips for atoms and window properties and decodes the raw bytes into numbers or
 * text. Reading a property takes two steps: request sends and returns a cookie, reply waits for
 * the answer and checks it. Several requests can therefore go out before the first wait.
 * cardinals, text and strings accept reply's optional as it is, so an absent property needs no
 * check in between.
 */
#include "platform/capture/x11/X11Properties.h"

#include <cstring>

namespace kestrine::platform::capture::X11Properties {

// With onlyIfExists, a name nobody has interned gives XCB_ATOM_NONE instead of creating an atom.
xcb_atom_t atom(xcb_connection_t* c, std::string_view name, bool onlyIfExists)
{
    XcbReply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, onlyIfExists, std::uint16_t(name.size()), name.data()), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QString atomName(xcb_connection_t* c, xcb_atom_t atom)
{
    if (atom == XCB_ATOM_NONE)
        return {};
    XcbReply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!r)
        return {};
    return QString::fromUtf8(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
}

TextAtoms TextAtoms::intern(xcb_connection_t* c)
{
    return {atom(c, "UTF8_STRING"), atom(c, "COMPOUND_TEXT")};
}

// Rounds up to whole units: 10 bytes ask for (10 + 3) / 4 = 3 units, or 12 bytes. The 0 after the
// connection leaves the property in place on the window.
xcb_get_property_cookie_t request(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                  std::uint32_t maxBytes)
{
    // The length is counted in 32-bit units.
    return xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, (maxBytes + 3) / 4);
}

std::optional<Property> reply(xcb_connection_t* c, xcb_get_property_cookie_t cookie, xcb_atom_t type, int format)
{
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, &rawError));
    XcbReply<xcb_generic_error_t> error(rawError);
    // A missing property is no protocol error: the server sends a normal reply whose type is None,
    // so that is tested too.
    if (!r || error || r->type == XCB_ATOM_NONE)
        return std::nullopt;
    if ((type != XCB_ATOM_ANY && r->type != type) || (format != 0 && r->format != format))
        return std::nullopt;
    if (r->format != 8 && r->format != 16 && r->format != 32)
        return std::nullopt;
    // This length is in bytes whatever the format; three 32-bit values give 12.
    const int length = xcb_get_property_value_length(r.get());
    if (length < 0)
        return std::nullopt;
    Property p;
    p.type = r->type;
    p.format = r->format;
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(r.get()));
    p.bytes.assign(value, value + length);
    return p;
}

std::optional<std::vector<std::uint32_t>> cardinals(const std::optional<Property>& property)
{
    if (!property || property->format != 32)
        return std::nullopt;
    // Whole values only: 12 bytes give 3. The server already delivers them in the client's byte
    // order, so a plain copy is enough.
    std::vector<std::uint32_t> values(property->bytes.size() / 4);
    if (!values.empty())
        std::memcpy(values.data(), property->bytes.data(), values.size() * 4);
    return values;
}

std::optional<QString> text(const TextAtoms& atoms, const std::optional<Property>& property)
{
    if (!property || property->format != 8)
        return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(property->bytes.data());
    std::size_t n = property->bytes.size();
    if (const void* nul = std::memchr(data, 0, n))
        n = std::size_t(static_cast<const char*>(nul) - data);
    // An atom that could not be interned is XCB_ATOM_NONE; the second test keeps it from matching
    // a property that has no type.
    if (property->type == atoms.utf8String && atoms.utf8String != XCB_ATOM_NONE)
        return QString::fromUtf8(data, qsizetype(n));
    // COMPOUND_TEXT is Latin-1 outside its escape sequences; nothing better is cheap to have.
    if (property->type == XCB_ATOM_STRING
        || (property->type == atoms.compoundText && atoms.compoundText != XCB_ATOM_NONE))
        return QString::fromLatin1(data, qsizetype(n));
    return std::nullopt;
}

std::vector<QString> strings(const std::optional<Property>& property)
{
    std::vector<QString> out;
    if (!property || property->format != 8 || property->type != XCB_ATOM_STRING)
        return out;
    const auto* data = reinterpret_cast<const char*>(property->bytes.data());
    const std::size_t n = property->bytes.size();
    std::size_t start = 0;
    // Runs one step past the last byte so that a final string without a NUL is taken as well; the
    // i == n test comes first and guards the read of data[i].
    for (std::size_t i = 0; i <= n; ++i)
        if (i == n || data[i] == 0) {
            // "a", NUL, "b" gives two strings with or without a closing NUL, since nothing is
            // added for the empty rest at the end. An empty string closed by its own NUL is kept,
            // so positions stay right.
            if (i > start || i < n)
                out.push_back(QString::fromLatin1(data + start, qsizetype(i - start)));
            start = i + 1;
        }
    return out;
}

} // namespace kestrine::platform::capture::X11Properties
