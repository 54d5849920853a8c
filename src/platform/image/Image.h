#pragma once
// A picture as a recipe: an immutable graph of sources and operations that is only computed
// when a RenderContext renders it. Copies share the graph, so passing images around is cheap
// and safe between threads. Coordinates are pixels with the origin at the bottom left and y
// upwards; the extent is where the picture may be non-transparent, and may be without end
// (a constant colour, a gradient, a picture clamped to its extent). Colours are sRGB with
// premultiplied alpha.
#include "platform/image/Bitmap.h"
#include "platform/image/PixelBuffer.h"

#include <QRectF>
#include <QTransform>

#include <memory>

namespace kestrine::platform::image {

namespace detail {
class Node;
}

// A colour as the filters take it: sRGB components and alpha in 0…1, not premultiplied.
struct Color {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
    static Color clear() { return {0, 0, 0, 0}; }
    friend bool operator==(const Color&, const Color&) = default;
};

class Image {
public:
    // The empty image: no extent, transparent everywhere.
    Image();
    static Image empty() { return Image(); }
    // Extent (0, 0, width, height); the bitmap's top row is the top of the picture.
    static Image fromBitmap(const Bitmap& bitmap);
    // Extent (0, 0, width, height). The buffer is read when the image is rendered, so it must
    // not change until then.
    static Image fromPixelBuffer(std::shared_ptr<const PixelBuffer> buffer);
    // The colour everywhere: an extent without end.
    static Image constantColor(const Color& color);

    // The extent of an image without end, and the test for one.
    static QRectF infiniteExtent();
    static bool isInfinite(const QRectF& rect);

    QRectF extent() const;
    bool isEmpty() const;

    // Nothing outside `rect`; the extent becomes the intersection.
    Image cropped(const QRectF& rect) const;
    // The picture moved by the affine map (QTransform's m31/m32 are the translation; a product
    // A * B applies A first). Shrinking filters with a widening kernel, so fine detail averages
    // instead of aliasing; edges on fractional positions are anti-aliased.
    Image transformed(const QTransform& t) const;
    Image translated(double dx, double dy) const { return transformed(QTransform::fromTranslate(dx, dy)); }
    // The edge pixels repeated without end.
    Image clampedToExtent() const;
    // Later transforms of this image pick the nearest pixel instead of interpolating.
    Image samplingNearest() const;
    // Source-over: this image on top of `background`.
    Image composited(const Image& background) const;

    const std::shared_ptr<const detail::Node>& node() const { return node_; }
    explicit Image(std::shared_ptr<const detail::Node> node);

private:
    std::shared_ptr<const detail::Node> node_;
};

} // namespace kestrine::platform::image
