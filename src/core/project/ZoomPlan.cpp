/*
 * Chooses the one segment with the greatest eased strength and turns its level into a crop;
 * segments are not blended. The timeline overload wraps the averaged pointer as a callback for the
 * general one, which calls it at most once, after the winner is known and only if that has no
 * centre.
 */
#include "core/project/ZoomPlan.h"

#include <algorithm>

namespace kestrine::ZoomPlan {

QRectF crop(double t, const std::vector<ZoomSegment>& zooms, const CursorFunction& cursor)
{
    const ZoomSegment* best = nullptr;
    double bestWeight = 0;
    for (const ZoomSegment& segment : zooms) {
        if (!(segment.start <= t && t < segment.end + ease))
            continue;
        const double u = (t - segment.start) / ease;
        double h;
        if (t <= segment.end) {
            h = std::clamp(u, 0.0, 1.0);
        } else {
            // Taking the smaller of rise and fall avoids a jump when a segment is shorter than
            // `ease`: one from 0 to 0.3 peaks at h = 0.83 when t = 0.375.
            const double v = 1 - (t - segment.end) / ease;
            h = std::clamp(std::min(u, v), 0.0, 1.0);
        }
        // Smoothstep: the slope is 0 at both ends, so the zoom starts and settles gently.
        const double w = h * h * (3 - 2 * h);
        if (!(w > 0))
            continue;
        // Level 3 at w = 0.5 ties with level 2 at w = 1. Levels of 1 or less never win.
        const double strength = (segment.level - 1) * w;
        // On a tie the earlier segment stays.
        if (best ? strength > (best->level - 1) * bestWeight : strength > 0) {
            best = &segment;
            bestWeight = w;
        }
    }
    if (!best)
        return QRectF(0, 0, 1, 1);

    const double zoom = (best->level - 1) * bestWeight + 1;
    const double side = 1 / std::max(1.0, zoom);
    QPointF center(0.5, 0.5);
    if (best->center)
        center = *best->center;
    else if (cursor)
        center = cursor(t).value_or(QPointF(0.5, 0.5));
    // Keeps the square inside the picture.
    const auto origin = [side](double c) { return std::min(1 - side, std::max(0.0, c - side / 2)); };
    return QRectF(origin(center.x()), origin(center.y()), side, side);
}

QRectF crop(double t, const std::vector<ZoomSegment>& zooms, const RecordingTimeline& timeline)
{
    return crop(t, zooms, [&timeline](double time) { return timeline.cursor(time, 0.25); });
}

} // namespace kestrine::ZoomPlan
