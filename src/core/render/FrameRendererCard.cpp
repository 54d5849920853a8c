// The card, the device frame and the round camera bubble of the composed frame.
#include "core/render/FrameRenderer.h"

#include "platform/image/Filter.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace kestrine {

using platform::image::Bitmap;
using platform::image::Color;
using platform::image::Image;
using platform::image::PixelBuffer;
namespace Filter = platform::image::Filter;

namespace {

const Color kWhite{1, 1, 1, 1};

// How many flattened pictures are kept: a frame's shadow and its backdrop with the shadow,
// with room to spare for a look being changed while a preview runs.
constexpr std::size_t kKept = 4;
// The bubble's disks are kept apart from them, so a bubble that moves from frame to frame
// (dragged, or several frames of an export drawn at once) never pushes a backdrop out: two
// disks for each of a few bubbles.
constexpr std::size_t kKeptDisks = 8;

Image roundedRect(const QRectF& rect, double radius, const Color& color)
{
    return Filter::roundedRectangle(rect, radius, color).cropped(rect);
}

// A white disk of radius `radius` with a 1.5-pixel soft edge, cropped to `square`.
Image softDisk(QPointF centre, double radius, const QRectF& square)
{
    return Filter::radialGradient(centre, std::max(radius - 0.75, 0.0), radius + 0.75, kWhite, Color::clear())
        .cropped(square);
}

// The content with rounded corners and nothing outside them.
Image rounded(const Image& content, const QRectF& rect, double radius)
{
    return Filter::blendWithAlphaMask(content, Image::empty(), roundedRect(rect, radius, kWhite));
}

double cardRadius(const QRectF& rect, const CardStyle& style)
{
    return std::max(style.radius, 0.0) * std::min(rect.width(), rect.height());
}

double deviceRadius(const QRectF& rect) { return 0.11 * std::min(rect.width(), rect.height()); }

// The white ring around the camera bubble.
double bubbleRing(double side) { return std::max(side / 60, 3.0); }

} // namespace

template <class Make>
Image FrameRenderer::kept(const KeptKey& key, const Bitmap& source, const Make& make) const
{
    return kept(kept_, kKept, key, source, make);
}

template <class Make>
Image FrameRenderer::kept(std::vector<KeptEntry>& list, std::size_t capacity, const KeptKey& key,
                          const Bitmap& source, const Make& make) const
{
    auto placed = [](const KeptEntry& e) { return Image::fromBitmap(e.bitmap).translated(e.x0, e.y0); };
    auto find = [&] {
        return std::find_if(list.begin(), list.end(), [&](const KeptEntry& e) { return e.key == key; });
    };
    {
        const std::lock_guard lock(keptMutex_);
        const auto it = find();
        if (it != list.end()) {
            std::rotate(it, it + 1, list.end());
            return placed(list.back());
        }
    }
    // Drawn outside the lock, over the whole pixels the picture reaches.
    const Image picture = make();
    const QRectF e = picture.extent();
    if (e.isEmpty() || Image::isInfinite(e))
        return picture;
    const QRectF whole(std::floor(e.left()), std::floor(e.top()), std::ceil(e.right()) - std::floor(e.left()),
                       std::ceil(e.bottom()) - std::floor(e.top()));
    KeptEntry entry{key, source, context_.createBitmap(picture, whole), int(whole.left()), int(whole.top())};
    if (entry.bitmap.isNull())
        return picture;
    const std::lock_guard lock(keptMutex_);
    if (const auto it = find(); it != list.end())
        return placed(*it); // another thread made the same one meanwhile
    if (list.size() >= capacity)
        list.erase(list.begin());
    list.push_back(std::move(entry));
    return placed(list.back());
}

Image FrameRenderer::shadow(const QRectF& rect, double radius, double alpha, double sigma) const
{
    const KeptKey key{nullptr, {rect.x(), rect.y(), rect.width(), rect.height(), radius, alpha, sigma, 0, 0, 0}};
    return kept(key, Bitmap(),
                [&] { return Filter::gaussianBlur(roundedRect(rect, radius, Color{0, 0, 0, alpha}), sigma); });
}

Image FrameRenderer::underCard(const QRectF& rect, const Image& background, const CardStyle& style, bool keep) const
{
    if (!(style.shadow > 0.01))
        return background;
    const double s = std::min(rect.width(), rect.height());
    const double radius = cardRadius(rect, style);
    const double sigma = 0.03 * s;
    const QRectF shadowRect = rect.translated(0, -0.4 * sigma);
    const double alpha = std::clamp(style.shadow, 0.0, 1.0);
    const Image shade = keep ? shadow(shadowRect, radius, alpha, sigma)
                             : Filter::gaussianBlur(roundedRect(shadowRect, radius, Color{0, 0, 0, alpha}), sigma);
    return shade.cropped(background.extent()).composited(background);
}

Image FrameRenderer::card(const Image& content, const QRectF& rect, const Image& background,
                          const CardStyle& style) const
{
    return rounded(content, rect, cardRadius(rect, style)).composited(underCard(rect, background, style, true));
}

Image FrameRenderer::underDevice(const QRectF& rect, const Image& background, const CardStyle& style, bool keep) const
{
    const double s = std::min(rect.width(), rect.height());
    const double r = deviceRadius(rect);
    const double b = std::max(0.035 * s, 4.0);
    const QRectF body = rect.adjusted(-b, -b, b, b);
    Image result = background;
    if (style.shadow > 0.01) {
        const double sigma = 0.05 * s;
        const QRectF shadowRect = body.translated(0, -0.4 * sigma);
        const double alpha = std::min(style.shadow, 1.0);
        const Image shade = keep ? shadow(shadowRect, r + b, alpha, sigma)
                                 : Filter::gaussianBlur(roundedRect(shadowRect, r + b, Color{0, 0, 0, alpha}), sigma);
        result = shade.cropped(background.extent()).composited(result);
    }
    result = roundedRect(body, r + b, Color{0.32, 0.33, 0.36, 1}).composited(result);
    // The grey body shows as a thin rim around the near-black bezel.
    const double i = std::max(0.12 * b, 1.0);
    return roundedRect(body.adjusted(i, i, -i, -i), 0.88 * b + r, Color{0.03, 0.03, 0.035, 1}).composited(result);
}

Image FrameRenderer::deviceCard(const Image& content, const QRectF& rect, const Image& background,
                                const CardStyle& style) const
{
    return rounded(content, rect, deviceRadius(rect)).composited(underDevice(rect, background, style, true));
}

Image FrameRenderer::onBackdrop(const Image& content, const QRectF& rect, const Bitmap& backdrop, QSizeF size,
                                const CardStyle& style) const
{
    const double radius = style.device ? deviceRadius(rect) : cardRadius(rect, style);
    return rounded(content, rect, radius).composited(underContent(rect, backdrop, size, style));
}

Image FrameRenderer::underContent(const QRectF& rect, const Bitmap& backdrop, QSizeF size, const CardStyle& style) const
{
    // Everything under the screen depends only on the backdrop, the geometry and the look:
    // flattened once, a frame then reads one picture there.
    const QRectF whole(QPointF(0, 0), size);
    if (!style.device && !(style.shadow > 0.01))
        return filling(Image::fromBitmap(backdrop), whole);
    const KeptKey key{backdrop.data(),
                      {size.width(), size.height(), rect.x(), rect.y(), rect.width(), rect.height(), style.radius,
                       style.shadow, style.device ? 1.0 : 0.0, 1}};
    return kept(key, backdrop, [&] {
        cardPicturesMade_.fetch_add(1, std::memory_order_relaxed);
        const Image background = filling(Image::fromBitmap(backdrop), whole);
        return (style.device ? underDevice(rect, background, style, false) : underCard(rect, background, style, false))
            .cropped(whole);
    });
}

Image FrameRenderer::roundCamera(const std::shared_ptr<const PixelBuffer>& camera, double side)
{
    return roundCameraAt(camera, side, QPointF(0, 0));
}

Image FrameRenderer::roundCameraAt(const std::shared_ptr<const PixelBuffer>& camera, double side, QPointF origin)
{
    const QRectF square(origin, QSizeF(side, side));
    const double rho = side / 2;
    const double ring = bubbleRing(side);
    const QPointF centre = square.center();
    return inBubble(camera, side, origin, softDisk(centre, rho - ring, square), softDisk(centre, rho, square));
}

Image FrameRenderer::keptRoundCameraAt(const std::shared_ptr<const PixelBuffer>& camera, double side,
                                       QPointF origin) const
{
    // The two disks depend only on the bubble's size and place, which stay put while the camera
    // moves under them: drawn once and kept, a frame then reads them. The export draws its
    // bubble this way too, so the live frame and the export stay the same to the byte.
    const QRectF square(origin, QSizeF(side, side));
    const double rho = side / 2;
    const double ring = bubbleRing(side);
    const QPointF centre = square.center();
    auto disk = [&](double radius, double kind) {
        const KeptKey key{nullptr, {origin.x(), origin.y(), side, radius, 0, 0, 0, 0, 0, kind}};
        return kept(keptDisks_, kKeptDisks, key, Bitmap(), [&] { return softDisk(centre, radius, square); });
    };
    return inBubble(camera, side, origin, disk(rho - ring, 2), disk(rho, 3));
}

Image FrameRenderer::inBubble(const std::shared_ptr<const PixelBuffer>& camera, double side, QPointF origin,
                              const Image& inner, const Image& outer)
{
    // Drawn straight at its place (rather than drawn at the origin and moved by a fraction
    // of a pixel, which would resample it a second time).
    const QRectF square(origin, QSizeF(side, side));
    const double w = camera ? camera->width() : 0, h = camera ? camera->height() : 0;
    Image picture;
    if (w > 0 && h > 0 && side > 0) {
        // The shorter side fills the square; mirrored left to right, as people expect to see
        // themselves, and centred so the longer side loses equal parts at both ends.
        const double k = side / std::min(w, h);
        picture = Image::fromPixelBuffer(camera)
                      .transformed(QTransform::fromScale(-k, k)
                                   * QTransform::fromTranslate(origin.x() + (w * k + side) / 2,
                                                               origin.y() + (side - h * k) / 2))
                      .cropped(square);
    }
    const Image inside = Filter::blendWithAlphaMask(picture, Image::empty(), inner);
    return inside.composited(outer);
}

} // namespace kestrine
