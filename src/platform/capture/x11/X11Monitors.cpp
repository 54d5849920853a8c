/*
 * Takes a snapshot of the server's monitors in the X11Monitors constructor, and answers lookups
 * and conversions from pixels to points out of it without asking the server again. For each
 * monitor the constructor gets the first output's name and EDID, then looks for a toolkit screen
 * of that name to learn scale and points. As the snapshot is not refreshed, currentIDs() asks the
 * server anew and picks identifiers by the same rule, so the two can be compared.
 */
#include "platform/capture/x11/X11Monitors.h"

#include "platform/capture/x11/X11Properties.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/randr.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kestrine::platform::capture {

namespace {

// An EDID block is 128 bytes, with extensions 256 or more; its name sits in the first.
constexpr std::uint32_t maxEdidBytes = 512;

bool hasMonitors(xcb_connection_t* c)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present)
        return false;
    XcbReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 6), nullptr));
    // The monitor requests came with RandR 1.5: 1.5 and 1.6 pass by the minor number, 2.0 by the
    // major, and 1.4 fails.
    return version && (version->major_version > 1 || version->minor_version >= 5);
}

QString outputName(xcb_connection_t* c, xcb_randr_output_t output)
{
    XcbReply<xcb_randr_get_output_info_reply_t> info(
        xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr));
    if (!info)
        return {};
    // The name in the reply has no closing zero, so its length must be passed.
    return QString::fromUtf8(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                             xcb_randr_get_output_info_name_length(info.get()));
}

std::optional<QString> edidName(xcb_connection_t* c, xcb_randr_output_t output, xcb_atom_t edidAtom)
{
    if (edidAtom == XCB_ATOM_NONE)
        return std::nullopt;
    // The protocol counts this length in units of 4 bytes, so 512 bytes are asked for as 128.
    XcbReply<xcb_randr_get_output_property_reply_t> r(xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, output, edidAtom, XCB_ATOM_ANY, 0, maxEdidBytes / 4, 0, 0), nullptr));
    // EDID data comes as 8-bit items; a property the output does not have is answered with format
    // 0.
    if (!r || r->format != 8)
        return std::nullopt;
    return edidModelName(xcb_randr_get_output_property_data(r.get()),
                         std::size_t(xcb_randr_get_output_property_data_length(r.get())));
}

// The toolkit's screen of that name; null when it has none or runs elsewhere.
const QScreen* toolkitScreen(const QString& name, const QString& otherName)
{
    // Without an application, or with a plain QCoreApplication, there are no screens to ask for;
    // the cast gives null in both cases.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    // Screens without a name are passed over, as an empty monitor name would otherwise match them.
    for (const QScreen* screen : QGuiApplication::screens())
        if (!screen->name().isEmpty() && (screen->name() == name || screen->name() == otherName))
            return screen;
    return nullptr;
}

} // namespace

std::optional<QString> edidModelName(const std::uint8_t* edid, std::size_t size)
{
    static constexpr std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (!edid || size < 128 || std::memcmp(edid, header, 8) != 0)
        return std::nullopt;
    // The four 18-byte descriptors start at 54, 72, 90 and 108; the last ends at 126, inside the
    // 128 bytes checked above.
    for (std::size_t at = 54; at + 18 <= 126; at += 18) {
        const std::uint8_t* d = edid + at;
        // Zeros at the start tell a text descriptor from a timing, and byte 3 holds its kind.
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC)
            continue;
        QByteArray name;
        // The text fills at most 13 bytes, 5 to 17, and a shorter one ends with a line feed. A
        // name of full length has no end mark, hence the bound on i.
        for (int i = 5; i < 18 && d[i] != 0x0A && d[i] != 0; ++i)
            name.append(char(d[i]));
        const QString text = QString::fromLatin1(name).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

bool toolkitSharesDisplay(const char* display)
{
    if (!display)
        return true;
    const char* own = std::getenv("DISPLAY");
    // The names are compared as text, so ":0" and ":0.0" count as different.
    return own && std::strcmp(own, display) == 0;
}

X11Monitors::X11Monitors(XcbConnection& connection, bool useToolkitScreens)
{
    xcb_connection_t* c = connection.get();
    xcb_screen_t* root = connection.screen();
    if (hasMonitors(c)) {
        // The last argument, 1, asks for active monitors only.
        XcbReply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root->root, 1), nullptr));
        if (reply) {
            const xcb_atom_t edidAtom = X11Properties::atom(c, "EDID", true);
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* info = it.data;
                X11Monitor m;
                const QString monitorName = X11Properties::atomName(c, info->name);
                const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(info);
                const int outputCount = xcb_randr_monitor_info_outputs_length(info);
                QString output;
                std::optional<QString> model;
                if (outputCount > 0) {
                    // A monitor may span several outputs; the first one stands for it in
                    // identifier, name and EDID alike.
                    m.id = outputs[0];
                    output = outputName(c, outputs[0]);
                    model = edidName(c, outputs[0], edidAtom);
                } else {
                    m.id = info->name;
                }
                m.name = model ? *model : !output.isEmpty() ? output : monitorName;
                m.primary = info->primary != 0;
                m.pixels = QRect(info->x, info->y, info->width, info->height);
                const QScreen* screen = useToolkitScreens
                    ? toolkitScreen(output.isEmpty() ? monitorName : output, monitorName)
                    : nullptr;
                // toPoints() divides by the scale, so only a positive ratio is taken. Otherwise
                // the scale stays 1 and points equal pixels.
                if (screen && screen->devicePixelRatio() > 0) {
                    m.scale = screen->devicePixelRatio();
                    m.points = QRectF(screen->geometry());
                } else {
                    m.points = QRectF(m.pixels);
                }
                monitors_.push_back(std::move(m));
            }
        }
    }
    // Reached without RandR 1.5, after a failed request or with an empty list. From here on the
    // list holds at least one monitor, so main() and holding() have something to return.
    if (monitors_.empty()) {
        X11Monitor whole;
        whole.id = root->root;
        whole.name = QStringLiteral("Screen");
        whole.primary = true;
        whole.pixels = QRect(0, 0, root->width_in_pixels, root->height_in_pixels);
        whole.points = QRectF(whole.pixels);
        monitors_.push_back(std::move(whole));
    }
}

// The pointer leads into monitors_, as do those from find() and holding(), so it must not be used
// after this object is gone.
const X11Monitor* X11Monitors::main() const
{
    for (const X11Monitor& m : monitors_)
        if (m.primary)
            return &m;
    return monitors_.empty() ? nullptr : &monitors_.front();
}

const X11Monitor* X11Monitors::find(std::uint32_t id) const
{
    for (const X11Monitor& m : monitors_)
        if (m.id == id)
            return &m;
    return nullptr;
}

// The first monitor that contains the pixel wins, so list order decides where monitors overlap.
// For a pixel outside them all, the squared distance to each rectangle is compared, and a tie goes
// to the earlier monitor.
const X11Monitor* X11Monitors::holding(QPointF pixel) const
{
    const X11Monitor* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (const X11Monitor& m : monitors_) {
        const QRectF r(m.pixels);
        if (r.contains(pixel))
            return &m;
        // The gap to the rectangle along one axis, 0 when the pixel lies between its edges: for
        // edges 0 and 1920 and x = 2000, the largest of −2000, 0 and 80 is 80.
        const double dx = std::max({r.left() - pixel.x(), 0.0, pixel.x() - r.right()});
        const double dy = std::max({r.top() - pixel.y(), 0.0, pixel.y() - r.bottom()});
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = &m;
        }
    }
    return nearest;
}

QPointF X11Monitors::toPoints(QPointF pixel) const
{
    const X11Monitor* m = holding(pixel);
    if (!m)
        return pixel;
    // With a monitor at pixel (1920, 0), scale 2 and points from (960, 0), pixel (2120, 100) lies
    // (200, 100) inside it, which is (100, 50) in points, and so becomes (1060, 50).
    return m->points.topLeft() + (pixel - QPointF(m->pixels.topLeft())) / m->scale;
}

// One monitor, the one at the centre, converts the whole rectangle, so a window lying across two
// monitors keeps its proportions instead of having each corner scaled differently.
QRectF X11Monitors::toPoints(const QRectF& pixels) const
{
    const X11Monitor* m = holding(pixels.center());
    if (!m)
        return pixels;
    const QPointF origin = m->points.topLeft() + (pixels.topLeft() - QPointF(m->pixels.topLeft())) / m->scale;
    return QRectF(origin, pixels.size() / m->scale);
}

// The choice between first output and name atom must stay the same as in the constructor, or a
// monitor that is still there would seem gone. An empty list means that the request failed or no
// monitor is active; the root window is not put in its place here.
std::vector<std::uint32_t> X11Monitors::currentIDs(xcb_connection_t* c, xcb_window_t root)
{
    std::vector<std::uint32_t> ids;
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), &rawError));
    XcbReply<xcb_generic_error_t> error(rawError);
    if (!reply)
        return ids;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        ids.push_back(xcb_randr_monitor_info_outputs_length(info) > 0 ? xcb_randr_monitor_info_outputs(info)[0]
                                                                       : info->name);
    }
    return ids;
}

} // namespace kestrine::platform::capture
