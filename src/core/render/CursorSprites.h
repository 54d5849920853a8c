#pragma once
// A take's pointer pictures ready to draw: for every shape number its record and its picture
// at full size and at halved sizes, made once when the sprites are built (never per frame).
// Copies share the pictures, so the sprites pass cheaply between queues and threads, which
// read them without a lock.
#include "core/look/Cursor.h"
#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kestrine {

class CursorSprites {
public:
    // What one shape number draws with: its record and its levels, largest first. Valid as
    // long as the sprites it came from.
    struct Sprite {
        const CursorShape& shape;
        const std::vector<platform::image::Image>& levels;
    };

    // No shapes, no pictures.
    CursorSprites();
    // The records keyed by id (the first of two with the same id wins) and, for every
    // picture, its levels.
    CursorSprites(const std::vector<CursorShape>& shapes, const std::map<int, platform::image::Bitmap>& images);

    const std::map<int, CursorShape>& shapes() const { return data_->shapes; }
    const std::map<int, std::vector<platform::image::Image>>& images() const { return data_->images; }

    // The sprite of shape `n`; when n has no record or no picture, the lowest-numbered shape's
    // when that one has pictures; otherwise none.
    std::optional<Sprite> sprite(int n) const;

    // The take's pictures read back from the project folder of `movie` (cursors/N.png for
    // each shape); a missing or unreadable file leaves its shape without pictures. When no
    // picture can be read at all, the standard arrow as shape 0 (or nothing when even that
    // cannot be made). Never fails.
    static CursorSprites load(const QString& movie, const std::vector<CursorShape>& shapes);

    // The resolution levels of one picture: the picture itself, then each level half the
    // one before (drawn from it), down to a level made from one under 64 pixels high; a
    // picture 31 pixels high or less has no further levels. 128 high gives 128, 64, 32, 16.
    static std::vector<platform::image::Bitmap> levels(const platform::image::Bitmap& picture);

private:
    struct Data {
        std::map<int, CursorShape> shapes;
        std::map<int, std::vector<platform::image::Image>> images;
    };
    std::shared_ptr<const Data> data_;
};

} // namespace kestrine
