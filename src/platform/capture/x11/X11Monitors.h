#pragma once
// The displays of an X server: its RandR monitors, each with the identifier, name, pixels and
// points the rest of the capture layer uses.
//   identifier  the monitor's first output, else its name atom
//   main        the primary monitor, else the first
//   name        the model its EDID names, else its output's name, else the monitor's own
//   scale       the device pixel ratio the toolkit gives the screen of that name, else 1
//   points      the toolkit's global geometry of that screen, else the pixels over the scale
// A server without RandR monitors counts as one monitor: the root window.
#include "platform/capture/x11/XcbConnection.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrine::platform::capture {

struct X11Monitor {
    std::uint32_t id = 0;
    QString name;
    bool primary = false;
    QRect pixels; // in the root window
    QRectF points;
    double scale = 1;
};

class X11Monitors {
public:
    // `useToolkitScreens`: whether the toolkit's screens are of this connection's server.
    X11Monitors(XcbConnection& connection, bool useToolkitScreens);

    const std::vector<X11Monitor>& all() const { return monitors_; }
    // The main monitor; null when there is none.
    const X11Monitor* main() const;
    const X11Monitor* find(std::uint32_t id) const;

    // Pixels of the root window as global points, and back; by the monitor that holds the
    // point (or the rectangle's centre), else the nearest.
    QPointF toPoints(QPointF pixel) const;
    QRectF toPoints(const QRectF& pixels) const;

    // Just the identifiers, as the server lists them now: for a cheap look whether one went.
    static std::vector<std::uint32_t> currentIDs(xcb_connection_t* c, xcb_window_t root);

private:
    const X11Monitor* holding(QPointF pixel) const;

    std::vector<X11Monitor> monitors_;
};

// Whether the toolkit runs on this process's X server (DISPLAY): only then do its screens say
// anything about a connection opened with the default display name.
bool toolkitSharesDisplay(const char* display);

// The monitor name in an EDID block (its descriptor 0xFC); none without one.
std::optional<QString> edidModelName(const std::uint8_t* edid, std::size_t size);

} // namespace kestrine::platform::capture
