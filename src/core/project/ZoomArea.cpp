/*
 * Converts between zoom levels and rectangles of the frame's shape. A dragged box is first reduced
 * to a clamped level, and `box` then builds the rectangle for that level and slides it inside the
 * frame. All functions are pure, so they can be called in any order.
 */
#include "core/project/ZoomArea.h"

#include <algorithm>
#include <cmath>

namespace kestrine::ZoomArea {

namespace {

// Into 1 ... maxZoom; a level that is not a number is no zoom at all.
double clampLevel(double level)
{
    if (std::isnan(level))
        return 1;
    return std::min(std::max(level, 1.0), maxZoom);
}

} // namespace

double level(const QRectF& box, const QRectF& frame)
{
    if (!(box.width() > 0) || !(box.height() > 0))
        return 1;
    return clampLevel(std::min(frame.height() / box.height(), frame.width() / box.width()));
}

QRectF box(QPointF point, double level, const QRectF& frame)
{
    // Only the lower bound is applied here: a level of 8 really gives a box an eighth as wide.
    const double k = std::isnan(level) ? 1 : std::max(level, 1.0);
    const double w = frame.width() / k;
    const double h = frame.height() / k;
    // For a frame from 0 to 1920 at level 2, w is 960: a point at 100 gives -380, raised to 0, and
    // one at 1900 gives 1420, lowered to 960.
    const double x = std::min(std::max(point.x() - w / 2, frame.left()), frame.right() - w);
    const double y = std::min(std::max(point.y() - h / 2, frame.top()), frame.bottom() - h);
    return {x, y, w, h};
}

QRectF fitted(const QRectF& dragged, const QRectF& frame)
{
    if (!(frame.width() > 0) || !(frame.height() > 0))
        return dragged;
    // Sides below 1 count as 1, so a drag of no size cannot divide by zero. A 480 × 540 drag on a
    // 1920 × 1080 frame gives min(4, 2) = 2.
    const double fit = std::min(frame.width() / std::max(dragged.width(), 1.0),
                                frame.height() / std::max(dragged.height(), 1.0));
    return box(dragged.center(), clampLevel(fit), frame);
}

QString label(double level)
{
    if (level == std::round(level)) {
        // Whole numbers of any size (an infinite one included) without a fraction.
        if (std::abs(level) < 1e15)
            return QString::number(qint64(level)) + QStringLiteral("×");
        return QString::asprintf("%.0f", level) + QStringLiteral("×");
    }
    return QString::asprintf("%.1f", level) + QStringLiteral("×");
}

} // namespace kestrine::ZoomArea
