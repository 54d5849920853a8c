#pragma once
// Putting a picture into a canvas of another shape: either covering the canvas through a
// movable window (ReframeStyle::crop) or fitting it whole over a blurred, darkened cover copy
// of itself (ReframeStyle::blurFit). Pure functions, safe on any thread. Picture coordinates
// have their origin at the bottom left; every transform scales first, then moves.
#include "core/look/Look.h"
#include "platform/image/Image.h"

#include <QSizeF>
#include <QString>
#include <QStringView>
#include <QTransform>

#include <array>
#include <optional>

namespace kestrine {

enum class ReframeStyle { crop, blurFit };

inline constexpr std::array<ReframeStyle, 2> allReframeStyles{ReframeStyle::crop, ReframeStyle::blurFit};

// "crop", "blurFit".
QString rawValue(ReframeStyle style);
// "Fill (crop)", "Fit (blur background)".
QString label(ReframeStyle style);

template <>
std::optional<ReframeStyle> fromRaw<ReframeStyle>(QStringView raw);

namespace Reframe {

// Covers `target` with `source`: the larger of the two scale ratios, and the overhang placed
// by `position` (clamped to 0…1): 0 shows the left or top edge, 1 the right or bottom edge,
// 0.5 centres. An empty source gives the identity.
QTransform fill(QSizeF source, QSizeF target, double position);
// Fits `source` whole into `target`, centred; an empty source is stretched over the target.
QTransform fit(QSizeF source, QSizeF target);
// The picture on a canvas of exactly `target` with its origin at (0, 0).
platform::image::Image render(const platform::image::Image& picture, QSizeF target, ReframeStyle style,
                              double position);

// The blurFit background's blur (Gaussian sigma) for a canvas `targetWidth` wide, and its darkening.
inline double blurRadius(double targetWidth) { return targetWidth / 18; }
inline constexpr double backgroundExposure = -1.2;

} // namespace Reframe

} // namespace kestrine
