/*
 * Builds lazy image recipes and turns them into pixels through one of two render contexts. Whole
 * frames go through frames_ into a caller's buffer, while makeBackdrop draws its picture through
 * context_ into a bitmap the caller can reuse. fitOverBlack serves both the buffer overload of
 * render and fitted, so the two letterbox alike. filling covers a rectangle instead, and
 * makeBackdrop builds on it. The black-frame probe at the end reads pixel bytes directly and uses
 * neither context.
 */
#include "core/render/FrameRenderer.h"

#include "core/render/Geometry.h"
#include "platform/image/Filter.h"

#include <QTransform>

#include <algorithm>

namespace kestrine {

using platform::image::Bitmap;
using platform::image::Color;
using platform::image::Image;
using platform::image::PixelBuffer;
using platform::image::PixelFormat;
namespace Filter = platform::image::Filter;

namespace {

const Color kBlack{0, 0, 0, 1};

// The source scaled to its aspect fit in W × H and placed there, over black.
Image fitOverBlack(const std::shared_ptr<const PixelBuffer>& source, double W, double H)
{
    const double w = source ? source->width() : 0;
    const double h = source ? source->height() : 0;
    const QRectF fit = Geometry::aspectFit(QSizeF(w, h), QSizeF(W, H));
    Image picture;
    // A null source counts as 0 × 0; skipping it avoids dividing by zero and leaves only the
    // black.
    if (w > 0 && h > 0) {
        // Points are scaled first, then moved; nothing is rounded.
        const QTransform t = QTransform::fromScale(fit.width() / w, fit.height() / h)
            * QTransform::fromTranslate(fit.x(), fit.y());
        picture = Image::fromPixelBuffer(source).transformed(t);
    }
    return picture.composited(Image::constantColor(kBlack).cropped(QRectF(0, 0, W, H)));
}

} // namespace

FrameRenderer::FrameRenderer() = default;

// Both contexts get the same options, but each helper fills in its own default, tile size or kept
// scratch, only where the caller left it unset.
FrameRenderer::FrameRenderer(platform::image::RenderContext::Options options)
    : frames_(frameOptions(options)), context_(pictureOptions(options))
{
}

void FrameRenderer::render(const std::shared_ptr<const PixelBuffer>& source, PixelBuffer& target) const
{
    const double W = target.width(), H = target.height();
    frames_.render(fitOverBlack(source, W, H), target, QRectF(0, 0, W, H));
}

void FrameRenderer::render(const Image& image, PixelBuffer& target) const
{
    frames_.render(image, target, QRectF(0, 0, target.width(), target.height()));
}

Image FrameRenderer::fitted(const std::shared_ptr<const PixelBuffer>& source, QSizeF size) const
{
    return fitOverBlack(source, size.width(), size.height()).cropped(QRectF(QPointF(0, 0), size));
}

Image FrameRenderer::filling(const Image& picture, const QRectF& rect)
{
    const QRectF e = picture.extent();
    Image covered;
    if (Image::isInfinite(e)) {
        // A picture without end covers any rectangle as it is.
        covered = picture;
    } else if (e.width() > 0 && e.height() > 0) {
        // The larger ratio covers both sides: a 400 × 300 picture in a 1600 × 900 rectangle gets
        // max(4, 3) = 4, becoming 1600 × 1200 and losing 150 at top and bottom.
        const double s = std::max(rect.width() / e.width(), rect.height() / e.height());
        // Scaling about the origin also multiplies the extent's own offset by s, so e.x() * s and
        // e.y() * s are taken off again to centre it.
        const QTransform t = QTransform::fromScale(s, s)
            * QTransform::fromTranslate(rect.center().x() - e.width() * s / 2 - e.x() * s,
                                        rect.center().y() - e.height() * s / 2 - e.y() * s);
        covered = picture.transformed(t);
    } else {
        covered = Image::constantColor(kBlack);
    }
    return covered.cropped(rect);
}

std::optional<Bitmap> FrameRenderer::makeBackdrop(const std::optional<Bitmap>& wallpaper, QSizeF size) const
{
    const double W = size.width(), H = size.height();
    const QRectF whole(0, 0, W, H);
    // Written as negated comparisons so that a NaN size is refused too.
    if (!(W > 0) || !(H > 0))
        return std::nullopt;
    Image picture;
    if (wallpaper && !wallpaper->isNull()) {
        // Edges extended without end so the blur does not darken the borders.
        picture = Filter::gaussianBlur(filling(Image::fromBitmap(*wallpaper), whole).clampedToExtent(),
                                       std::max(W, H) * 0.006)
                      .cropped(whole);
    } else {
        picture = Filter::linearGradient(QPointF(0, H), Color{0.16, 0.2, 0.38, 1}, QPointF(W, 0),
                                         Color{0.45, 0.3, 0.45, 1})
                      .cropped(whole);
    }
    Bitmap b = context_.createBitmap(picture, whole);
    if (b.isNull())
        return std::nullopt;
    return b;
}

Image FrameRenderer::average(const std::vector<Image>& pictures)
{
    if (pictures.empty())
        return Image::empty();
    // A running mean: the k-th picture joins with weight 1 / (k + 1).
    Image result = pictures.front();
    // Every picture ends up with equal weight: values 0.3, 0.6 and 0.9 give 0.45 after the first
    // step, then 0.45 · 2/3 + 0.9 · 1/3 = 0.6.
    for (std::size_t k = 1; k < pictures.size(); ++k)
        result = Filter::dissolve(result, pictures[k], 1.0 / double(k + 1));
    return result;
}

namespace FrameProbe {

bool isNearlyBlack(const PixelBuffer& buffer, std::uint8_t threshold)
{
    if (buffer.format() != PixelFormat::BGRA || !buffer.data())
        return false;
    const std::uint8_t* base = buffer.data();
    const std::size_t bytesPerRow = buffer.bytesPerRow();
    const int w = buffer.width(), h = buffer.height();
    for (int i = 0; i < 12; ++i) {
        // Multiplying before dividing makes the last step land exactly on the last row: for h =
        // 1080, i = 1 gives 98 and i = 11 gives 1079.
        const int row = (h - 1) * i / 11;
        for (int j = 0; j < 12; ++j) {
            const int col = (w - 1) * j / 11;
            const std::uint8_t* p = base + std::size_t(row) * bytesPerRow + std::size_t(col) * 4;
            // One brighter channel settles the answer; a value equal to the threshold still counts
            // as black, and the alpha byte p[3] is ignored.
            if (p[0] > threshold || p[1] > threshold || p[2] > threshold)
                return false;
        }
    }
    return true;
}

} // namespace FrameProbe

} // namespace kestrine
