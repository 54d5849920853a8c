#pragma once
// The system pointer pictures of one take: every distinct picture gets a number in order of
// first sight (0, 1, 2, ...) and keeps its bitmap, which save() writes into the project
// folder at the end of the take. Numbers only grow; a number keeps its picture for the whole
// take. Used from one thread at a time (the pointer watcher's queue, then its caller).
#include "core/look/Cursor.h"
#include "platform/capture/SystemCursorSource.h"
#include "platform/image/Bitmap.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrine {

class SystemCursorBook {
public:
    // An empty book that asks this system's pointer source.
    SystemCursorBook();
    // An empty book that asks `source`.
    explicit SystemCursorBook(std::shared_ptr<platform::capture::SystemCursorSource> source);

    // The number of the pointer picture showing now, registering a picture not seen before.
    // With no pointer, or a picture without pixels, the previous number (0 at first) and
    // nothing is registered.
    int current();

    // A 64-bit key of a picture with its hot spot: equal keys mean the same shape. Keys are
    // only compared within one run of the program.
    static std::uint64_t key(const platform::capture::SystemCursorImage& picture);
    // The bitmap to keep of a picture; none when it has no pixels.
    static std::optional<platform::image::Bitmap> largest(const platform::capture::SystemCursorImage& picture);

    // Writes each kept picture as N.png into the "cursors" folder of the movie's project
    // folder. Throws FileOps::FileError when that folder cannot be made; a picture that
    // cannot be written is skipped.
    void save(const QString& movie) const;

    // The standard arrow as shape 0 with its picture, drawn by this program (X11 has no
    // standard arrow picture to ask for); none when it cannot be drawn.
    static std::optional<std::pair<CursorShape, platform::image::Bitmap>> arrow();

    // One record per number: the record at position i has id i.
    const std::vector<CursorShape>& shapes() const { return shapes_; }
    const std::map<int, platform::image::Bitmap>& images() const { return images_; }

private:
    std::shared_ptr<platform::capture::SystemCursorSource> source_;
    std::vector<CursorShape> shapes_;
    std::map<int, platform::image::Bitmap> images_;
    std::unordered_map<std::uint64_t, int> byKey_;
    int last_ = 0;
};

} // namespace kestrine
