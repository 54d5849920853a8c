#include "core/render/BlurFilter.h"

#include "platform/image/Filter.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace kestrine::BlurFilter {

using platform::image::Image;
namespace Filter = platform::image::Filter;

namespace {

// The smallest rectangle of whole pixels that holds `r`: origin down, far edges up.
QRectF integral(const QRectF& r)
{
    const double x0 = std::floor(r.left()), y0 = std::floor(r.top());
    const double x1 = std::ceil(r.right()), y1 = std::ceil(r.bottom());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

Image pixelated(const Image& picture, const QRectF& q, double m)
{
    // Blocks of n × n pixels aligned to the region's bottom-left corner.
    const double n = std::max(m / 6.0, 10.0);
    const Image small = Filter::lanczosScale(picture.cropped(q).translated(-q.x(), -q.y()), 1.0 / n, 1.0);
    return small.samplingNearest()
        .transformed(QTransform::fromScale(n, n) * QTransform::fromTranslate(q.x(), q.y()))
        .clampedToExtent();
}

Image blurred(const Image& picture, const QRectF& q, double m)
{
    // The edges extended first, so the blur pulls in the region's own colours, not transparency.
    const Image once = Filter::gaussianBlur(picture.cropped(q).clampedToExtent(), std::max(0.18 * m, 8.0));
    return Filter::gaussianBlur(once, std::max(0.08 * m, 4.0));
}

} // namespace

Image apply(const std::vector<BlurRegion>& regions, double time, const Image& picture)
{
    const QRectF e = picture.extent();
    if (e.isEmpty() || Image::isInfinite(e))
        return picture;
    Image result = picture;
    for (const BlurRegion& region : regions) {
        if (!region.isActive(time))
            continue;
        const QRectF r = region.rect.normalized().intersected(QRectF(0, 0, 1, 1));
        if (!(r.width() > 0) || !(r.height() > 0))
            continue;
        // Normalised with the origin at the top left; the picture's origin is at the bottom left.
        const QRectF q = integral(QRectF(e.left() + r.left() * e.width(), e.top() + (1 - r.bottom()) * e.height(),
                                         r.width() * e.width(), r.height() * e.height()));
        const double m = std::min(q.width(), q.height());
        // Made from the input, never from the running result: overlaps are hidden once, not twice.
        const Image patch = region.style == BlurRegion::Style::pixelate ? pixelated(picture, q, m)
                                                                        : blurred(picture, q, m);
        result = patch.cropped(q).composited(result);
    }
    return result;
}

} // namespace kestrine::BlurFilter
