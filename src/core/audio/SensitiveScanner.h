#pragma once
// Looks through a stretch of a video for sensitive text and gives one blur region for every
// piece found, sized to where the piece showed and timed to when it showed. One picture is
// taken every interval, its text recognised, the sensitive pieces of each line picked out
// (SensitiveText::matches), followed from sample to sample and turned into BlurRegions.
//
// Rectangles are normalised to the picture with the origin at the top left.
#include "core/audio/SensitiveText.h"
#include "core/render/BlurRegion.h"
#include "platform/image/Bitmap.h"
#include "platform/media/Asset.h"
#include "platform/media/VideoComposition.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace kestrine::platform::vision {
class TextRecognizer;
}

namespace kestrine::SensitiveScanner {

// One sensitive piece seen in one sampled picture. `time` is the sample time that was asked
// for, not the time of the frame shown.
struct Sighting {
    double time = 0;
    SensitiveKind kind = SensitiveKind::email;
    QString text;
    QRectF rect;

    // Exact comparison (Qt's own rectangle comparison is fuzzy).
    friend bool operator==(const Sighting& a, const Sighting& b)
    {
        return a.time == b.time && a.kind == b.kind && a.text == b.text && a.rect.x() == b.rect.x()
            && a.rect.y() == b.rect.y() && a.rect.width() == b.rect.width() && a.rect.height() == b.rect.height();
    }
};

// One piece followed over time: the union of its sightings' boxes and the times of its first
// and latest sighting.
struct Track {
    SensitiveKind kind = SensitiveKind::email;
    QString text;
    QRectF rect;
    double first = 0;
    double last = 0;
};

// Called with the fraction done, 0…1, once per sample, on any thread.
using Progress = std::function<void(double)>;

// Scans from `start` to `end` (seconds of the asset's time line) every `interval` seconds
// (> 0), with pictures drawn through `videoComposition` when given and scaled down to fit
// maxWidth × maxWidth. Pictures that cannot be made and pictures whose recognition fails give
// nothing. Throws only MediaError (cancelled), when `stop` is requested before a sample.
// Blocking: several pictures are recognised at once on threads of its own.
std::vector<BlurRegion> scan(const std::shared_ptr<const platform::media::Asset>& asset,
                             const std::shared_ptr<const platform::media::VideoComposition>& videoComposition,
                             double start, double end, double interval, int maxWidth, const Progress& progress = {},
                             std::stop_token stop = {});

// The sensitive pieces in `picture`, read with `recognizer`, at sample time `time`. Throws
// TextRecognitionError when recognition fails.
std::vector<Sighting> sightings(platform::vision::TextRecognizer& recognizer, const platform::image::Bitmap& picture,
                                double time);

// Follows the sightings over time and makes one blur region per followed piece; `duration` is
// the time no region ends after (the scan's end).
std::vector<BlurRegion> regions(const std::vector<Sighting>& sightings, double interval, double duration);

} // namespace kestrine::SensitiveScanner
