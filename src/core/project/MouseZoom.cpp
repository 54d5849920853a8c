/*
 * Maps each zoom setting to its stored text, level and label, and stored text back to the setting.
 */
#include "core/project/MouseZoom.h"

namespace kestrine {

QString rawValue(MouseZoom zoom)
{
    switch (zoom) {
    case MouseZoom::off:
        return QStringLiteral("off");
    case MouseZoom::gentle:
        return QStringLiteral("gentle");
    case MouseZoom::strong:
        return QStringLiteral("strong");
    }
    return {};
}

std::optional<MouseZoom> mouseZoomFromRawValue(const QString& raw)
{
    // Searching through rawValue keeps both directions in step, but a new setting must also join
    // allMouseZooms to be read back. The comparison is case-sensitive: "Gentle" gives none.
    for (MouseZoom zoom : allMouseZooms)
        if (rawValue(zoom) == raw)
            return zoom;
    return std::nullopt;
}

std::optional<double> level(MouseZoom zoom)
{
    switch (zoom) {
    case MouseZoom::off:
        return std::nullopt;
    case MouseZoom::gentle:
        return 1.5;
    case MouseZoom::strong:
        return 2.0;
    }
    return std::nullopt;
}

QString label(MouseZoom zoom)
{
    // These texts repeat the numbers in level by hand, so change both together.
    switch (zoom) {
    case MouseZoom::off:
        return QStringLiteral("Off");
    case MouseZoom::gentle:
        return QStringLiteral("1.5×");
    case MouseZoom::strong:
        return QStringLiteral("2×");
    }
    return {};
}

} // namespace kestrine
