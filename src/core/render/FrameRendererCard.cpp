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

// How many shadow geometries are kept: the live card and the export's, with room to spare
// for a look being changed while both run.
constexpr std::size_t kKeptShadows = 4;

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

} // namespace

Image FrameRenderer::shadow(const QRectF& rect, double radius, double alpha, double sigma) const
{
    const ShadowKey key{rect.x(), rect.y(), rect.width(), rect.height(), radius, alpha, sigma};
    auto placed = [](const ShadowEntry& e) { return Image::fromBitmap(e.bitmap).translated(e.x0, e.y0); };
    {
        const std::lock_guard lock(shadowMutex_);
        const auto it = std::find_if(shadows_.begin(), shadows_.end(), [&](const ShadowEntry& e) { return e.key == key; });
        if (it != shadows_.end()) {
            std::rotate(it, it + 1, shadows_.end());
            return placed(shadows_.back());
        }
    }
    // Blurred once, outside the lock, over the whole pixels it reaches; a frame then only
    // reads the finished pixels.
    const Image blurred = Filter::gaussianBlur(roundedRect(rect, radius, Color{0, 0, 0, alpha}), sigma);
    const QRectF e = blurred.extent();
    if (e.isEmpty() || Image::isInfinite(e))
        return blurred;
    const QRectF whole(std::floor(e.left()), std::floor(e.top()), std::ceil(e.right()) - std::floor(e.left()),
                       std::ceil(e.bottom()) - std::floor(e.top()));
    ShadowEntry entry{key, context_.createBitmap(blurred, whole), int(whole.left()), int(whole.top())};
    if (entry.bitmap.isNull())
        return blurred;
    const std::lock_guard lock(shadowMutex_);
    const auto it = std::find_if(shadows_.begin(), shadows_.end(), [&](const ShadowEntry& s) { return s.key == key; });
    if (it != shadows_.end())
        return placed(*it); // another thread made the same one meanwhile
    if (shadows_.size() >= kKeptShadows)
        shadows_.erase(shadows_.begin());
    shadows_.push_back(std::move(entry));
    return placed(shadows_.back());
}

Image FrameRenderer::card(const Image& content, const QRectF& rect, const Image& background,
                          const CardStyle& style) const
{
    const double s = std::min(rect.width(), rect.height());
    const double radius = std::max(style.radius, 0.0) * s;
    const Image masked = rounded(content, rect, radius);
    if (!(style.shadow > 0.01))
        return masked.composited(background);
    const double sigma = 0.03 * s;
    const QRectF shadowRect = rect.translated(0, -0.4 * sigma);
    const double alpha = std::clamp(style.shadow, 0.0, 1.0);
    const Image shade = shadow(shadowRect, radius, alpha, sigma).cropped(background.extent());
    return masked.composited(shade.composited(background));
}

Image FrameRenderer::deviceCard(const Image& content, const QRectF& rect, const Image& background,
                                const CardStyle& style) const
{
    const double s = std::min(rect.width(), rect.height());
    const double r = 0.11 * s;
    const double b = std::max(0.035 * s, 4.0);
    const QRectF body = rect.adjusted(-b, -b, b, b);
    Image result = background;
    if (style.shadow > 0.01) {
        const double sigma = 0.05 * s;
        const Image shade = shadow(body.translated(0, -0.4 * sigma), r + b, std::min(style.shadow, 1.0), sigma)
                                .cropped(background.extent());
        result = shade.composited(result);
    }
    result = roundedRect(body, r + b, Color{0.32, 0.33, 0.36, 1}).composited(result);
    // The grey body shows as a thin rim around the near-black bezel.
    const double i = std::max(0.12 * b, 1.0);
    result = roundedRect(body.adjusted(i, i, -i, -i), 0.88 * b + r, Color{0.03, 0.03, 0.035, 1}).composited(result);
    return rounded(content, rect, r).composited(result);
}

Image FrameRenderer::roundCamera(const std::shared_ptr<const PixelBuffer>& camera, double side)
{
    const QRectF square(0, 0, side, side);
    const double w = camera ? camera->width() : 0, h = camera ? camera->height() : 0;
    Image picture;
    if (w > 0 && h > 0 && side > 0) {
        // The shorter side fills the square; mirrored left to right, as people expect to see
        // themselves, and centred so the longer side loses equal parts at both ends.
        const double k = side / std::min(w, h);
        picture = Image::fromPixelBuffer(camera)
                      .transformed(QTransform::fromScale(-k, k)
                                   * QTransform::fromTranslate((w * k + side) / 2, (side - h * k) / 2))
                      .cropped(square);
    }
    const double rho = side / 2;
    const double ring = std::max(side / 60, 3.0);
    const QPointF centre(rho, rho);
    const Image inside = Filter::blendWithAlphaMask(picture, Image::empty(), softDisk(centre, rho - ring, square));
    return inside.composited(softDisk(centre, rho, square));
}

} // namespace kestrine
