#pragma once
// Pulls a dragged time onto the nearest of a set of points (playhead, trim ends, splits, the
// edges of other ranges) when it comes close enough.
#include <span>

namespace kestrine::Snap {

// The point nearest to `value` (the first of equally near points) when it lies within
// `tolerance` (inclusive); otherwise `value` itself. No points: `value`.
double snap(double value, std::span<const double> points, double tolerance);

} // namespace kestrine::Snap
