/*
 * Turns filter arguments into nodes of the picture graph. Colours, radii, rectangles and the
 * dissolve time are first brought into range, then go with the inputs' nodes to a maker in detail,
 * whose result is wrapped in an Image. Blur, scale and matrix values pass on unclamped.
 */
#include "platform/image/Filter.h"

#include "platform/image/detail/Node.h"

#include <algorithm>
#include <cmath>

namespace kestrine::platform::image::Filter {

using namespace detail;

namespace {
f4 premultiplied(const Color& c)
{
    // Alpha is clamped before it scales the channels, so none can exceed it: red 1.0 at alpha 0.5
    // gives 0.5.
    const float a = float(std::clamp(c.alpha, 0.0, 1.0));
    auto ch = [a](double v) { return float(std::clamp(v, 0.0, 1.0)) * a; };
    return f4{ch(c.red), ch(c.green), ch(c.blue), a};
}
} // namespace

Image linearGradient(QPointF p0, const Color& c0, QPointF p1, const Color& c1)
{
    return Image(makeLinearGradient(p0.x(), p0.y(), premultiplied(c0), p1.x(), p1.y(), premultiplied(c1)));
}

Image radialGradient(QPointF center, double radius0, double radius1, const Color& c0, const Color& c1)
{
    return Image(makeRadialGradient(center.x(), center.y(), std::max(radius0, 0.0), std::max(radius1, 0.0),
                                    premultiplied(c0), premultiplied(c1)));
}

Image roundedRectangle(const QRectF& rect, double radius, const Color& color)
{
    // Negative sides are flipped to cover the same area: x 10, width −4 becomes x 6, width 4.
    return Image(makeRoundedRect(rect.normalized(), std::max(radius, 0.0), premultiplied(color)));
}

Image sourceOver(const Image& input, const Image& background) { return input.composited(background); }

Image sourceOut(const Image& input, const Image& background)
{
    return Image(makeSourceOut(input.node(), background.node()));
}

Image blendWithAlphaMask(const Image& input, const Image& background, const Image& mask)
{
    return Image(makeBlendWithMask(input.node(), background.node(), mask.node()));
}

Image dissolve(const Image& input, const Image& target, double time)
{
    return Image(makeDissolve(input.node(), target.node(), float(std::clamp(time, 0.0, 1.0))));
}

Image colorMatrix(const Image& input, const QVector4D& r, const QVector4D& g, const QVector4D& b,
                  const QVector4D& a, const QVector4D& bias)
{
    // One row per output channel, one column per input channel: m[0][3] is how much input alpha
    // adds to red.
    const float m[4][4] = {{r.x(), r.y(), r.z(), r.w()}, {g.x(), g.y(), g.z(), g.w()},
                           {b.x(), b.y(), b.z(), b.w()}, {a.x(), a.y(), a.z(), a.w()}};
    const float k[4] = {bias.x(), bias.y(), bias.z(), bias.w()};
    return Image(makeColorMatrix(input.node(), m, k));
}

Image gaussianBlur(const Image& input, double sigma) { return Image(makeGaussianBlur(input.node(), sigma)); }

Image exposureAdjust(const Image& input, double ev)
{
    // Zero, NaN and infinity all leave the picture as it is: the input's node is shared and the
    // graph gains no step.
    if (ev == 0.0 || !std::isfinite(ev))
        return input;
    return Image(makeExposure(input.node(), float(ev)));
}

Image hueAdjust(const Image& input, double angle)
{
    if (angle == 0.0 || !std::isfinite(angle))
        return input;
    return Image(makeHueAdjust(input.node(), float(angle)));
}

Image lanczosScale(const Image& input, double scale, double aspectRatio)
{
    // With scale 0.5 and aspectRatio 2, x keeps its size and y is halved.
    return Image(makeLanczos(input.node(), scale * aspectRatio, scale));
}

} // namespace kestrine::platform::image::Filter
