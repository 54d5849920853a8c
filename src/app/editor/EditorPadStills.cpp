// Stills of the picture for the zoom aim pad, the blur pad and the crop controls. A still loads
// on the editor's pool and is never cancelled: one that arrives for an item no longer asked for
// is dropped, and a request for the same item at a time within half a second loads nothing.
#include "app/editor/EditorModel.h"

#include <cmath>

namespace kestrine {

using platform::image::Bitmap;

namespace {

// How far the moment of a still may move before the pad's still is made again.
constexpr double stillSlack = 0.5;

} // namespace

void EditorModel::loadStill(double seconds, double maxSize, std::function<void(std::optional<Bitmap>)> done) const
{
    // The project and the movie as they are now; the model itself is not needed to make it.
    EditorWork::run([services = services_, movie = asset_, studio = studio_, seconds, maxSize,
                     done = std::move(done)]() mutable {
        std::optional<Bitmap> picture;
        if (std::isfinite(seconds)) {
            try {
                picture = services->still(movie, studio, seconds, maxSize);
            } catch (const std::exception&) {
                picture.reset();
            }
        }
        EditorWork::toMain([picture = std::move(picture), done = std::move(done)]() mutable { done(std::move(picture)); });
    });
}

void EditorModel::pictureStill(double seconds, std::function<void(std::optional<Bitmap>)> done) const
{
    loadStill(seconds, blurStillSize, std::move(done));
}

// The still of a pad for the item (identifier, start, end) now selected, none when nothing is.
void EditorModel::refreshStill(std::optional<StillItem> item, std::optional<StillRequest> EditorModel::*asked,
                               double maxSize, void (EditorModel::*publish)(std::optional<Bitmap>))
{
    std::optional<StillRequest>& last = this->*asked;
    if (!item) {
        (this->*publish)(std::nullopt);
        last.reset();
        return;
    }
    // 0.2 s in, where the item shows, or its end when it is shorter.
    const double t = std::min(item->end, item->start + 0.2);
    if (last && last->id == item->id && std::abs(last->seconds - t) < stillSlack)
        return;
    last = StillRequest{item->id, t};
    const std::weak_ptr<EditorModel> weak = weak_from_this();
    loadStill(t, maxSize, [weak, asked, publish, id = item->id](std::optional<Bitmap> picture) {
        const auto model = weak.lock();
        if (!model)
            return;
        const std::optional<StillRequest>& current = (*model).*asked;
        if (current && current->id == id)
            ((*model).*publish)(std::move(picture));
    });
}

void EditorModel::refreshBlurImage()
{
    const std::optional<BlurRegion> b = selectedBlur();
    refreshStill(b ? std::optional<StillItem>({b->id, b->start, b->end}) : std::nullopt, &EditorModel::blurImageFor_,
                 blurStillSize, &EditorModel::setBlurImage);
}

void EditorModel::refreshAimImage()
{
    const std::optional<ZoomSegment> z = selectedZoom();
    refreshStill(z ? std::optional<StillItem>({z->id, z->start, z->end}) : std::nullopt, &EditorModel::aimFor_,
                 aimStillSize, &EditorModel::setAimImage);
}

} // namespace kestrine
