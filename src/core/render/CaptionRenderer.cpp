#include "core/render/CaptionRenderer.h"

#include "platform/image/CaptionText.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace kestrine {

using platform::image::Bitmap;
using platform::image::CaptionText;
using platform::image::Image;

double CaptionRenderer::fontSize(double frameWidth)
{
    // Narrow frames (portrait, small exports) get relatively larger text.
    return frameWidth < 1300 ? std::max(frameWidth * 0.058, 28.0) : std::max(frameWidth * 0.032, 28.0);
}

QPointF CaptionRenderer::placement(QSizeF size, double boxWidth)
{
    const double W = size.width(), H = size.height();
    return QPointF((W - boxWidth) / 2, H > W ? H * 0.2 : H * 0.08);
}

Image CaptionRenderer::render(const QString& text, double frameWidth)
{
    // A width that is not a finite number has no caption to draw.
    if (!std::isfinite(frameWidth) || std::abs(frameWidth) > 1.0e6)
        return Image::empty();
    const QString key = QString::number(static_cast<long long>(frameWidth)) + QLatin1Char('|') + text;

    std::lock_guard guard(lock_);
    if (const auto cached = cache_.find(key); cached != cache_.end())
        return cached->second;

    const double f = fontSize(frameWidth);
    const CaptionText layout(text, f, 0.84 * frameWidth);
    const QSizeF suggested = layout.size();
    const QPointF padding(0.55 * f, 0.3 * f);
    const int boxWidth = int(std::ceil(2 * padding.x() + suggested.width()));
    const int boxHeight = int(std::ceil(2 * padding.y() + suggested.height()));
    // The text block sits `padding` in from the bottom left, as in picture coordinates;
    // the bitmap counts rows from the top.
    const double textHeight = std::ceil(suggested.height());
    const QRectF textRect(padding.x(), boxHeight - padding.y() - textHeight, std::ceil(suggested.width()), textHeight);
    const Bitmap bitmap = layout.draw(QSize(boxWidth, boxHeight), textRect, QColor(255, 255, 255),
                                      CaptionText::Backdrop{QColor::fromRgbF(0, 0, 0, 0.6), 0.35 * f});
    if (bitmap.isNull())
        return Image::empty();
    Image picture = Image::fromBitmap(bitmap);
    cache_.emplace(key, picture);
    return picture;
}

Image CaptionRenderer::composite(const QString& text, const Image& frame, QSizeF size)
{
    const Image caption = render(text, size.width());
    const QPointF at = placement(size, caption.extent().width());
    return caption.translated(at.x(), at.y()).composited(frame);
}

} // namespace kestrine
