#include "core/project/ZoomTracker.h"

#include <algorithm>
#include <cmath>

namespace kestrine {

namespace {

// The longest step the springs take, so a stalled frame does not fling the camera.
constexpr double longestStep = 0.1;
// Past this zoom the camera pans; at or below it, a zoom starting out jumps to its target.
constexpr double panFromZoom = 1.01;
// The pointer re-centres the camera only in this share of the crop along each edge.
constexpr double edgeShare = 0.2;

// One implicit step of a critically damped spring with rate ω over dt.
struct SpringStep {
    double position;
    double velocity;
};

SpringStep spring(double x, double v, double target, double omega, double dt)
{
    const double f = 1 + 2 * omega * dt;
    const double m = omega * omega * dt * dt;
    return {(f * x + dt * v + m * target) / (f + m), (v + omega * omega * dt * (target - x)) / (f + m)};
}

// Inside with the left and top edges, outside with the right and bottom ones.
bool inside(const QRectF& r, QPointF p)
{
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

} // namespace

ZoomTracker::ZoomTracker(double level, double hold)
    : level_(std::isnan(level) ? 1 : std::max(level, 1.0)), hold_(hold)
{
}

QRectF ZoomTracker::crop(double zoom, QPointF center)
{
    const double s = 1 / std::max(zoom, 1.0);
    const double x = std::min(std::max(center.x() - s / 2, 0.0), 1 - s);
    const double y = std::min(std::max(center.y() - s / 2, 0.0), 1 - s);
    return {x, y, s, s};
}

void ZoomTracker::setManual(std::optional<QRectF> box)
{
    if (box && box->width() > 0 && box->height() > 0) {
        const double zoom = std::min(std::max(1 / std::max(box->width(), box->height()), 1.0), maxZoom);
        manual_ = Manual{box->center(), zoom};
    } else {
        manual_.reset();
        lastClick_ = -std::numeric_limits<double>::infinity();
    }
}

QRectF ZoomTracker::update(double time, std::optional<QPointF> cursor, bool mouseDown)
{
    double dt = 0;
    if (lastTime_ && time - *lastTime_ > 0)
        dt = std::min(time - *lastTime_, longestStep);
    lastTime_ = time;

    double targetZoom = 1;
    if (manual_) {
        targetZoom = manual_->zoom;
        targetCenter_ = manual_->center;
    } else {
        // Every update with the button down counts as a click, so a held button keeps the
        // zoom and the hold runs from the release.
        if (mouseDown && cursor) {
            lastClick_ = time;
            targetCenter_ = *cursor;
        }
        if (time - lastClick_ <= hold_) {
            targetZoom = level_;
            if (level_ > 1 && cursor) {
                const QRectF current = crop(zoom_, center_);
                const double dx = current.width() * edgeShare;
                const double dy = current.height() * edgeShare;
                if (!inside(current.adjusted(dx, dy, -dx, -dy), *cursor))
                    targetCenter_ = *cursor;
            }
        }
    }

    const SpringStep z = spring(zoom_, zoomVelocity_, targetZoom, zoomOmega_, dt);
    if (std::abs(z.position - targetZoom) < 0.002 && std::abs(z.velocity) < 0.01) {
        zoom_ = targetZoom;
        zoomVelocity_ = 0;
    } else {
        zoom_ = z.position;
        zoomVelocity_ = z.velocity;
    }

    if (zoom_ <= panFromZoom && targetZoom > 1) {
        center_ = targetCenter_;
        centerVelocity_ = {0, 0};
    } else {
        const SpringStep x = spring(center_.x(), centerVelocity_.x(), targetCenter_.x(), panOmega_, dt);
        const SpringStep y = spring(center_.y(), centerVelocity_.y(), targetCenter_.y(), panOmega_, dt);
        center_ = {x.position, y.position};
        centerVelocity_ = {x.velocity, y.velocity};
    }

    return zoom_ <= 1 ? fullFrame : crop(zoom_, center_);
}

} // namespace kestrine
