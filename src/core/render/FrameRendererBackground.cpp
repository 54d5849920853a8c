// The background pictures of a look, made once per look and size and drawn under every frame.
#include "core/render/FrameRenderer.h"

#include "platform/image/Filter.h"
#include "platform/image/ImageFile.h"

#include <algorithm>

namespace kestrine {

using platform::image::Bitmap;
using platform::image::Image;
namespace Filter = platform::image::Filter;
namespace ImageFile = platform::image::ImageFile;

std::optional<Bitmap> FrameRenderer::makeBackground(const BackgroundKind& kind, QSizeF size,
                                                    const std::optional<Bitmap>& wallpaper) const
{
    const double W = size.width(), H = size.height();
    const QRectF whole(0, 0, W, H);
    // `from` in the top-left corner, `to` in the bottom-right one.
    auto gradient = [&](const RGB& from, const RGB& to) {
        return Filter::linearGradient(QPointF(0, H), from.ciColor(), QPointF(W, 0), to.ciColor()).cropped(whole);
    };
    // A picture file covering the size; a file that cannot be used gives the fallback backdrop,
    // whatever desktop picture there is.
    auto file = [&](const std::optional<QString>& path) -> std::optional<Image> {
        if (!path)
            return std::nullopt;
        const Bitmap picture = ImageFile::readFirstPicture(*path);
        if (picture.isNull() || picture.width() == 0 || picture.height() == 0)
            return std::nullopt;
        return filling(Image::fromBitmap(picture), whole);
    };

    std::optional<Image> picture;
    bool fallback = false;
    if (const auto* g = kind.as<BackgroundKind::Gradient>()) {
        const auto& table = GradientPreset::all();
        const auto i = std::size_t(std::clamp<std::int64_t>(g->index, 0, std::int64_t(table.size()) - 1));
        picture = gradient(table[i].from, table[i].to);
    } else if (const auto* c = kind.as<BackgroundKind::CustomGradient>()) {
        picture = gradient(c->from, c->to);
    } else if (const auto* c = kind.as<BackgroundKind::Color>()) {
        picture = Image::constantColor(c->color.ciColor()).cropped(whole);
    } else if (const auto* i = kind.as<BackgroundKind::Image>()) {
        picture = file(i->path);
        fallback = !picture;
    } else if (const auto* p = kind.as<BackgroundKind::Photo>()) {
        const auto photo = PhotoBackground::named(p->name);
        picture = file(photo ? photo->url() : std::nullopt);
        fallback = !picture;
    } else if (kind.is<BackgroundKind::Wallpaper>()) {
        return makeBackdrop(wallpaper, size);
    } else {
        return std::nullopt; // recorded, none
    }
    if (fallback)
        return makeBackdrop(std::nullopt, size);
    if (!(W > 0) || !(H > 0))
        return std::nullopt;
    Bitmap b = context_.createBitmap(*picture, whole);
    if (b.isNull())
        return std::nullopt;
    return b;
}

} // namespace kestrine
