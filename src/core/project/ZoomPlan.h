#pragma once
// A stateless rule that turns a list of zoom segments into a normalised crop square at any
// time: each segment ramps in over `ease` after its start and out over `ease` after its end,
// and the strongest segment at a time wins.
#include "core/project/RecordingTimeline.h"
#include "core/project/ZoomSegment.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace kestrine::ZoomPlan {

inline constexpr double ease = 0.45;

using CursorFunction = std::function<std::optional<QPointF>(double)>;

// The crop square at t; a segment without a centre follows `cursor` (the middle without one).
QRectF crop(double t, const std::vector<ZoomSegment>& zooms, const CursorFunction& cursor);
// The same, following the timeline's quarter-second mean of the recorded pointer.
QRectF crop(double t, const std::vector<ZoomSegment>& zooms, const RecordingTimeline& timeline);

} // namespace kestrine::ZoomPlan
