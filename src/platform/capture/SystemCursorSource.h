#pragma once
// Where the system pointer's current picture comes from. The X11 source asks the display
// server (XFixes); tests use their own sources. X11 has no points: one point is one pixel
// here, so a picture's size in points equals its bitmap's size in pixels.
#include "platform/image/Bitmap.h"

#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <optional>

namespace kestrine::platform::capture {

// The picture the system shows as its pointer right now.
struct SystemCursorImage {
    QSizeF size;           // in points (= pixels on X11)
    QPointF hotSpot;       // in points from the top-left corner, y downwards
    image::Bitmap bitmap;  // the pixels; null when the server gave none
    std::uint32_t serial = 0; // the server's number of this pointer picture; changes when it changes
};

class SystemCursorSource {
public:
    virtual ~SystemCursorSource() = default;
    // The current pointer picture; none when the system shows no pointer or cannot be asked.
    // Called from one thread at a time.
    virtual std::optional<SystemCursorImage> current() = 0;

    // The source of this system: the synthetic arrow when the screen is synthetic
    // (SyntheticChoice), else X11 when a display can be reached, otherwise one that never has a
    // pointer.
    static std::shared_ptr<SystemCursorSource> system();
};

} // namespace kestrine::platform::capture
