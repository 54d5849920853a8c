/*
 * Wraps a shared graph node: operations hand node_ to a maker and return a new Image, leaving this
 * one unchanged. The constructors put the empty node in place of null, so methods call through
 * node_ unchecked.
 */
#include "platform/image/Image.h"

#include "platform/image/detail/Node.h"

#include <cmath>

namespace kestrine::platform::image {

using namespace detail;

Image::Image() : node_(makeEmpty()) {}

Image::Image(std::shared_ptr<const Node> node) : node_(node ? std::move(node) : makeEmpty()) {}

Image Image::fromBitmap(const Bitmap& bitmap) { return Image(makeBitmapSource(bitmap)); }

Image Image::fromPixelBuffer(std::shared_ptr<const PixelBuffer> buffer)
{
    return Image(makePixelBufferSource(std::move(buffer)));
}

Image Image::constantColor(const Color& c)
{
    const float a = float(std::clamp(c.alpha, 0.0, 1.0));
    auto ch = [a](double v) { return float(std::clamp(v, 0.0, 1.0)) * a; };
    return Image(makeConstant(ch(c.red), ch(c.green), ch(c.blue), a));
}

QRectF Image::infiniteExtent() { return infiniteRect(); }

// The qualifier is needed: plain isInfinite would find this member and recurse without end.
bool Image::isInfinite(const QRectF& rect) { return detail::isInfinite(rect); }

QRectF Image::extent() const { return node_->extent(); }

bool Image::isEmpty() const { return node_->domain().isEmpty(); }

Image Image::cropped(const QRectF& rect) const
{
    const QRectF r = rect.normalized();
    // A rectangle of zero width or height keeps nothing, so the result drops the source graph.
    if (r.isEmpty())
        return Image();
    return Image(makeCrop(node_, r));
}

Image Image::transformed(const QTransform& t) const
{
    // Only the affine entries are passed on; the perspective ones (m13, m23, m33) are ignored.
    return Image(makeTransform(node_, t.m11(), t.m12(), t.m21(), t.m22(), t.m31(), t.m32()));
}

Image Image::clampedToExtent() const { return Image(makeClamp(node_)); }

Image Image::samplingNearest() const { return Image(makeNearest(node_)); }

Image Image::composited(const Image& background) const { return Image(makeSourceOver(node_, background.node_)); }

} // namespace kestrine::platform::image
