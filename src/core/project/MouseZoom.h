#pragma once
// The recorder's zoom-on-click setting, kept in the settings by its raw value.
#include <QString>

#include <array>
#include <optional>

namespace kestrine {

enum class MouseZoom { off, gentle, strong };

inline constexpr std::array<MouseZoom, 3> allMouseZooms{MouseZoom::off, MouseZoom::gentle, MouseZoom::strong};

// "off", "gentle", "strong"; also the setting's identity.
QString rawValue(MouseZoom zoom);
// Exactly the three raw values; anything else is none.
std::optional<MouseZoom> mouseZoomFromRawValue(const QString& raw);
// The level a click zooms to: none for off, 1.5 and 2.
std::optional<double> level(MouseZoom zoom);
// "Off", "1.5×", "2×".
QString label(MouseZoom zoom);

} // namespace kestrine
