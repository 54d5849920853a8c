#pragma once
// The named picture filters: generators (gradients, rounded rectangles) and operations on
// images. Each returns a new lazy Image; nothing is computed until it is rendered.
#include "platform/image/Image.h"

#include <QPointF>
#include <QRectF>
#include <QVector4D>

namespace kestrine::platform::image::Filter {

// Colour c0 at p0 and c1 at p1, blended along the line between them and extended beyond both
// ends; lines of equal colour run at right angles to it. Extent without end.
Image linearGradient(QPointF p0, const Color& c0, QPointF p1, const Color& c1);
// Colour c0 within radius0 of the centre, c1 beyond radius1, blended between. Extent without end.
Image radialGradient(QPointF center, double radius0, double radius1, const Color& c0, const Color& c1);
// `rect` filled with `color`, corners rounded with `radius` (at most half the shorter side),
// anti-aliased. Extent: `rect`.
Image roundedRectangle(const QRectF& rect, double radius, const Color& color);

// Source-over: `input` on top of `background` (the same as input.composited(background)).
Image sourceOver(const Image& input, const Image& background);
// `input` where `background` is not: input × (1 − background alpha). Extent: the input's.
Image sourceOut(const Image& input, const Image& background);
// `input` where the mask's alpha is 1, `background` where it is 0, blended between.
Image blendWithAlphaMask(const Image& input, const Image& background, const Image& mask);
// input × (1 − time) + target × time, time in 0…1.
Image dissolve(const Image& input, const Image& target, double time);
// Each unpremultiplied pixel (r, g, b, a) becomes (R·p, G·p, B·p, A·p) + bias, clamped to 0…1.
Image colorMatrix(const Image& input, const QVector4D& r, const QVector4D& g, const QVector4D& b,
                  const QVector4D& a, const QVector4D& bias = {});
// Gaussian blur with standard deviation `sigma` pixels (the "radius" of blur filters elsewhere).
// Transparent outside the input's extent; the extent grows by about 3 sigma.
Image gaussianBlur(const Image& input, double sigma);
// Brightness changed by `ev` stops (−1 halves the light, in linear light).
Image exposureAdjust(const Image& input, double ev);
// Hue turned by `angle` radians around the grey axis.
Image hueAdjust(const Image& input, double angle);
// High-quality (Lanczos) scale: x by scale × aspectRatio, y by scale, about the origin. The
// extent becomes whole pixels; edge pixels repeat beyond the input rather than fading out.
Image lanczosScale(const Image& input, double scale, double aspectRatio = 1.0);

} // namespace kestrine::platform::image::Filter
