// The pointer drawing operations of FrameRenderer: click rings and pulses under the pointer
// picture, all built as picture-graph nodes for the frame being composed.
#include "core/render/CursorDraw.h"
#include "core/render/FrameRenderer.h"
#include "platform/image/Filter.h"

#include <QTransform>
#include <QVector4D>

#include <algorithm>
#include <cmath>

namespace kestrine {

using platform::image::Color;
using platform::image::Image;
namespace Filter = platform::image::Filter;

namespace {

const Color kOpaqueWhite{1, 1, 1, 1};

// A ring: the disk of `outer` radius with the disk of `inner` radius cut out of it.
Image ring(QPointF center, double outer, double inner, const Color& color)
{
    return Filter::sourceOut(FrameRenderer::disk(center, outer, color),
                             FrameRenderer::disk(center, std::max(inner, 0.0), kOpaqueWhite));
}

} // namespace

Image FrameRenderer::disk(QPointF center, double radius, const Color& color)
{
    const Color clear{color.red, color.green, color.blue, 0};
    return Filter::radialGradient(center, std::max(radius - 0.75, 0.0), radius + 0.75, color, clear)
        .cropped(QRectF(center.x() - radius - 2, center.y() - radius - 2, 2 * radius + 4, 2 * radius + 4));
}

Image FrameRenderer::drawCursor(const CursorDraw& draw, QPointF p, double scale, const Image& base)
{
    const CursorFrame& frame = draw.frame;
    if (!(frame.alpha > 0.01))
        return base;
    const auto sprite = draw.sprites.sprite(frame.shape);
    if (!sprite || sprite->levels.empty())
        return base;
    const CursorShape& shape = sprite->shape;

    // H: the pointer's full height in output pixels; D: the height drawn now (squeezed on a click).
    const double H = scale * draw.pixelsPerPoint * draw.style.size * shape.size.height();
    const double D = H * frame.press;

    // The smallest level still at least as tall as the drawing, else the full-size one.
    const Image* level = &sprite->levels.front();
    for (const Image& candidate : sprite->levels) {
        if (candidate.extent().height() >= D)
            level = &candidate;
    }
    const QRectF levelExtent = level->extent();
    // Written so that a height that is not a number draws nothing too.
    if (!(D >= 2) || !(levelExtent.height() > 0) || !std::isfinite(D))
        return base;

    // The effects and the pointer are stacked on their own first and then laid over the frame
    // in one step: source-over is associative, so the picture is the same as laying each over
    // the frame in turn, but the stacking only touches the few pixels around the pointer.
    Image overlay;
    if (!frame.clickAges.empty()) {
        const double R = std::max(0.55 * H, 10.0);
        const double k = std::max(0.11 * R, 1.5);
        for (const double age : frame.clickAges) {
            const double fade = 1 - std::min(std::max(age / 0.45, 0.0), 1.0);
            const double grow = 1 - fade * fade * fade;
            switch (draw.style.click) {
            case CursorStyle::ClickEffect::ring: {
                const double r = (0.95 * grow + 0.35) * R;
                const double o = 0.95 * fade;
                // A dark ring reaching 0.6 k past the white one on both sides, then the white ring.
                const double darkOuter = r + 0.6 * k;
                overlay = ring(p, darkOuter, darkOuter - 2.2 * k, Color{0, 0, 0, 0.28 * o}).composited(overlay);
                overlay = ring(p, r, r - k, Color{1, 1, 1, o}).composited(overlay);
                break;
            }
            case CursorStyle::ClickEffect::pulse:
                overlay = disk(p, (0.8 * grow + 0.3) * R, Color{0.55, 0.42, 1.0, 0.38 * fade}).composited(overlay);
                break;
            case CursorStyle::ClickEffect::none:
                break;
            }
        }
    }

    // The level scaled to height D, placed so the hot spot (measured from the top left) lands
    // on p; a click squeeze therefore shrinks the pointer towards its hot spot.
    const double f = D / levelExtent.height();
    const double pointScale = D / shape.size.height();
    const QPointF corner(p.x() - shape.hotSpot.x() * pointScale,
                         p.y() - (shape.size.height() - shape.hotSpot.y()) * pointScale);
    const QTransform place = QTransform::fromTranslate(-levelExtent.x(), -levelExtent.y())
        * QTransform::fromScale(f, f) * QTransform::fromTranslate(corner.x(), corner.y());
    Image pointer = level->transformed(place);
    if (frame.alpha < 0.999) {
        pointer = Filter::colorMatrix(pointer, QVector4D(1, 0, 0, 0), QVector4D(0, 1, 0, 0), QVector4D(0, 0, 1, 0),
                                      QVector4D(0, 0, 0, float(frame.alpha)));
    }
    return pointer.composited(overlay).composited(base);
}

} // namespace kestrine
