/*
 * Prepares pointer pictures at several sizes and finds the right set for a shape number. Loading
 * reads one file per shape and hands records and pictures to the constructor, which builds all
 * levels up front. The result is then held as shared constant data, so lookups only read and can
 * hand out references into it.
 */
#include "core/render/CursorSprites.h"

#include "core/look/SystemCursorBook.h"
#include "core/project/RecordingProject.h"
#include "platform/image/ImageFile.h"

#include <QImage>

#include <algorithm>

namespace kestrine {

using platform::image::Bitmap;
using platform::image::Image;

// Points at empty data rather than nothing, so the accessors can dereference data_ without a
// check.
CursorSprites::CursorSprites() : data_(std::make_shared<const Data>()) {}

CursorSprites::CursorSprites(const std::vector<CursorShape>& shapes, const std::map<int, Bitmap>& images)
{
    auto data = std::make_shared<Data>();
    for (const CursorShape& shape : shapes)
        data->shapes.emplace(shape.id, shape);
    // A null picture gets no entry, so every entry in `images` has at least one level.
    for (const auto& [number, picture] : images) {
        if (picture.isNull())
            continue;
        std::vector<Image> wrapped;
        for (const Bitmap& level : levels(picture))
            wrapped.push_back(Image::fromBitmap(level));
        data->images.emplace(number, std::move(wrapped));
    }
    data_ = std::move(data);
}

std::vector<Bitmap> CursorSprites::levels(const Bitmap& picture)
{
    std::vector<Bitmap> result{picture};
    int w = picture.width(), h = picture.height();
    if (picture.isNull() || h <= 31)
        return result;
    for (;;) {
        // The stop test uses the height before halving: 64 gives 32 and then 16, while 40 gives
        // only 20. Height therefore never drops below 16, but the width of a narrow picture needs
        // its floor of 1.
        const int h0 = h;
        w = std::max(w / 2, 1);
        h = h / 2;
        // Each level is drawn from the one before, so every step averages only 2 × 2 pixels.
        const QImage smaller =
            result.back().toQImage().scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A failed step ends the series and keeps the levels already made.
        if (smaller.isNull())
            break;
        const Bitmap level = Bitmap::fromQImage(smaller);
        if (level.isNull())
            break;
        result.push_back(level);
        if (h0 < 64)
            break;
    }
    return result;
}

std::optional<CursorSprites::Sprite> CursorSprites::sprite(int n) const
{
    const auto shape = data_->shapes.find(n);
    const auto levels = data_->images.find(n);
    if (shape != data_->shapes.end() && levels != data_->images.end())
        return Sprite{shape->second, levels->second};
    // Shape 0 is the first pointer of the take, as a rule the arrow: the best stand-in.
    if (data_->shapes.empty())
        return std::nullopt;
    // The map is ordered by id, so its first entry is the lowest. With shapes 2 and 5, asking for
    // 9 gives 2; if 2 has no picture the answer is none, and 5 is not tried.
    const auto lowest = data_->shapes.begin();
    const auto lowestLevels = data_->images.find(lowest->first);
    if (lowestLevels == data_->images.end())
        return std::nullopt;
    return Sprite{lowest->second, lowestLevels->second};
}

CursorSprites CursorSprites::load(const QString& movie, const std::vector<CursorShape>& shapes)
{
    std::map<int, Bitmap> pictures;
    for (const CursorShape& shape : shapes) {
        // Skips a repeated id once its picture has been read; after a failed read, a repeat tries
        // again.
        if (pictures.count(shape.id))
            continue;
        const Bitmap picture =
            platform::image::ImageFile::readFirstPicture(RecordingProject::cursorURL(movie, shape.id));
        if (!picture.isNull())
            pictures.emplace(shape.id, picture);
    }
    CursorSprites sprites(shapes, pictures);
    // One readable picture is enough to keep the take's own shapes.
    if (!sprites.images().empty())
        return sprites;
    // The picture is filed under 0, so the arrow's record must carry id 0 for sprite() to pair
    // them; other numbers then fall back to it.
    if (auto arrow = SystemCursorBook::arrow())
        return CursorSprites({arrow->first}, {{0, arrow->second}});
    return sprites;
}

} // namespace kestrine
