#include "core/look/CameraPath.h"

#include <algorithm>
#include <cmath>

namespace kestrine {

namespace {

// Number of whole steps that cover `duration`: ceil(duration / step), 0 for a negative or
// non-finite duration, and never more than the cap.
std::size_t stepsFor(double duration)
{
    if (!std::isfinite(duration) || duration <= 0)
        return 0;
    const double steps = std::ceil(duration / CameraPath::step);
    if (steps >= static_cast<double>(CameraPath::maxSteps))
        return CameraPath::maxSteps;
    return static_cast<std::size_t>(steps);
}

} // namespace

CameraPath::CameraPath(const std::vector<ZoomSegment>& zooms, double duration, ZoomSpeed speed,
                       const CursorLookup& cursor)
{
    const std::size_t n = stepsFor(duration);
    const std::size_t samples = n + 2;

    // Per-step constants of one implicit step of a critically damped spring.
    const double w = omega(speed);
    const double g = w * w * step;
    const double h = 1 + 2 * w * step;
    const double l = w * w * step * step;
    const double m = 1 / (h + l);

    // A zoom that is never active (its start not before its end) never counts; the others are
    // swept in order of start, so each step looks only at the zooms active then.
    std::vector<const ZoomSegment*> sorted;
    sorted.reserve(zooms.size());
    for (const ZoomSegment& zoom : zooms)
        if (zoom.start < zoom.end)
            sorted.push_back(&zoom);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ZoomSegment* a, const ZoomSegment* b) { return a->start < b->start; });
    std::size_t started = 0;                // sorted[0, started) have started
    std::vector<const ZoomSegment*> active; // of those, the ones not yet ended, in sorted order

    levels_.reserve(samples);
    xs_.reserve(samples);
    ys_.reserve(samples);

    double level = 1;
    double levelVelocity = 0;
    double cx = 0.5;
    double cy = 0.5;
    double cvx = 0;
    double cvy = 0;
    QPointF aim(0.5, 0.5);

    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) * step;

        // The active zoom with the highest level; of equal levels the earliest start.
        while (started < sorted.size() && sorted[started]->start <= t)
            active.push_back(sorted[started++]);
        std::erase_if(active, [t](const ZoomSegment* zoom) { return !(t < zoom->end); });
        const ZoomSegment* chosen = nullptr;
        for (const ZoomSegment* zoom : active) {
            if (!chosen || zoom->level > chosen->level)
                chosen = zoom;
        }

        double target = 1;
        double half = 0.5;
        if (chosen) {
            target = std::max(chosen->level, 1.0);
            if (chosen->center) {
                aim = *chosen->center;
            } else if (cursor) {
                if (const std::optional<QPointF> pointer = cursor(t))
                    aim = *pointer;
            }
            half = 0.5 / target;
        }
        const double tx = std::min(std::max(aim.x(), half), 1 - half);
        const double ty = std::min(std::max(aim.y(), half), 1 - half);

        if (i == 0) {
            if (target > 1) {
                cx = tx;
                cy = ty;
            }
        } else {
            const double nextLevel = (h * level + step * levelVelocity + l * target) * m;
            const double nextLevelVelocity = (levelVelocity + g * (target - level)) * m;
            if (nextLevel < 1.01 && target > 1) {
                // Still almost at full frame: jump to the aim so the zoom grows around it
                // instead of sliding across the picture.
                cx = tx;
                cy = ty;
                cvx = 0;
                cvy = 0;
            } else {
                const double nx = (h * cx + step * cvx + l * tx) * m;
                const double nvx = (cvx + g * (tx - cx)) * m;
                const double ny = (h * cy + step * cvy + l * ty) * m;
                const double nvy = (cvy + g * (ty - cy)) * m;
                cx = nx;
                cvx = nvx;
                cy = ny;
                cvy = nvy;
            }
            level = nextLevel;
            levelVelocity = nextLevelVelocity;
        }

        levels_.push_back(level);
        xs_.push_back(cx);
        ys_.push_back(cy);
    }
}

CameraPath::State CameraPath::state(double t) const
{
    const std::size_t last = levels_.size() - 1;
    // Before 0 (and for NaN) the first sample; past the end the last one. The index is
    // worked out in doubles first so that no huge or non-finite time is converted.
    double f = t > 0 ? t / step : 0;
    std::size_t i = 0;
    double u = 0;
    if (f >= static_cast<double>(last)) {
        i = last - 1;
        u = 1;
    } else {
        i = static_cast<std::size_t>(f);
        u = std::min(f - static_cast<double>(i), 1.0);
    }
    const auto lerp = [u](double a, double b) { return a + (b - a) * u; };
    return {lerp(levels_[i], levels_[i + 1]), QPointF(lerp(xs_[i], xs_[i + 1]), lerp(ys_[i], ys_[i + 1]))};
}

QRectF CameraPath::crop(double t) const
{
    const State s = state(t);
    if (s.level <= 1.0005)
        return {0, 0, 1, 1};
    const double side = 1 / s.level;
    const double x = std::min(std::max(s.center.x() - side / 2, 0.0), 1 - side);
    const double y = std::min(std::max(s.center.y() - side / 2, 0.0), 1 - side);
    return {x, y, side, side};
}

} // namespace kestrine
