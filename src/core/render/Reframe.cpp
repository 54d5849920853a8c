/*
 * Computes scale-and-move transforms and applies them to a picture to fill a canvas of another
 * shape. The picture is first moved to the origin, since the transforms know only sizes. From
 * there it is either covered and cut, or laid whole over a blurred copy of itself, and the last
 * step cuts the result to the canvas.
 */
#include "core/render/Reframe.h"

#include "platform/image/Filter.h"

#include <algorithm>

namespace kestrine {

namespace image = platform::image;

QString rawValue(ReframeStyle style)
{
    switch (style) {
    case ReframeStyle::crop:
        return QStringLiteral("crop");
    case ReframeStyle::blurFit:
        return QStringLiteral("blurFit");
    }
    return QStringLiteral("crop");
}

QString label(ReframeStyle style)
{
    switch (style) {
    case ReframeStyle::crop:
        return QStringLiteral("Fill (crop)");
    case ReframeStyle::blurFit:
        return QStringLiteral("Fit (blur background)");
    }
    return {};
}

template <>
std::optional<ReframeStyle> fromRaw<ReframeStyle>(QStringView raw)
{
    for (ReframeStyle style : allReframeStyles) {
        if (raw == rawValue(style))
            return style;
    }
    return std::nullopt;
}

namespace Reframe {

namespace {

// x' = a·x + tx, y' = d·y + ty.
QTransform scaleThenMove(double a, double d, double tx, double ty)
{
    return QTransform(a, 0, 0, d, tx, ty);
}

} // namespace

QTransform fill(QSizeF source, QSizeF target, double position)
{
    const double w = source.width(), h = source.height();
    const double W = target.width(), H = target.height();
    // A picture without area cannot cover anything; leaving it alone keeps the numbers finite.
    if (!(w > 0) || !(h > 0))
        return QTransform();
    // The larger ratio leaves no gap: 1920×1080 into 1080×1920 scales by 1.78 to about 3413×1920,
    // so 2333 pixels overhang in width.
    const double s = std::max(W / w, H / h);
    const double q = std::clamp(position, 0.0, 1.0);
    // Both differences are zero or negative here. Since y grows upward, the vertical share is 1 -
    // q: position 0 moves the picture down by the whole overhang, which puts its top edge at the
    // canvas top.
    return scaleThenMove(s, s, (W - w * s) * q, (1 - q) * (H - h * s));
}

QTransform fit(QSizeF source, QSizeF target)
{
    const double w = source.width(), h = source.height();
    const double W = target.width(), H = target.height();
    // Written as a negated test so that NaN sizes are caught as well.
    if (!(w > 0) || !(h > 0))
        return QTransform();
    const double k = std::min(H / h, W / w);
    const QRectF rect((W - w * k) / 2, (H - h * k) / 2, w * k, h * k);
    return scaleThenMove(rect.width() / w, rect.height() / h, rect.x(), rect.y());
}

image::Image render(const image::Image& picture, QSizeF target, ReframeStyle style, double position)
{
    const QRectF canvas(0, 0, target.width(), target.height());
    const QRectF e = picture.extent();
    // A picture without end has no shape to reframe: the canvas simply shows it.
    if (picture.isEmpty() || image::Image::isInfinite(e))
        return picture.cropped(canvas);

    const image::Image moved = picture.translated(-e.x(), -e.y());
    const QSizeF size = e.size();
    const double W = target.width(), H = target.height();

    if (style == ReframeStyle::crop)
        return moved.transformed(fill(size, target, position)).cropped(canvas);

    const double s = std::max(W / size.width(), H / size.height());
    // Repeats the edge pixels outward before the blur; otherwise the blur would mix in
    // transparency and the canvas border would fade.
    const image::Image cover =
        moved.transformed(scaleThenMove(s, s, (W - size.width() * s) / 2, (H - size.height() * s) / 2))
            .clampedToExtent();
    // The blur grows with the canvas width, 60 for a width of 1080, so the look is the same at
    // every size.
    image::Image background = image::Filter::exposureAdjust(image::Filter::gaussianBlur(cover, blurRadius(W)),
                                                            backgroundExposure);
    if (background.isEmpty())
        background = moved;
    // The clamped copy has no end, so it is cut to the canvas before the front picture goes over
    // it.
    background = background.cropped(canvas);
    const image::Image front = moved.transformed(fit(size, target));
    return front.composited(background).cropped(canvas);
}

} // namespace Reframe

} // namespace kestrine
