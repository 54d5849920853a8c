#pragma once
// Pictures of a movie at chosen times: the frame shown at (or, within the requested
// tolerance, near) a time, turned upright by the track's preferred transform when asked and
// scaled down to fit a maximum size. Requests are served one after another; each either gives
// a picture or throws one MediaError, and a failed request does not affect the next. Requests
// in rising time order reuse the decoder's position.
#include "platform/image/Bitmap.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaTime.h"

#include <QSizeF>

#include <memory>
#include <mutex>

namespace kestrine::platform::media {

class ImageGenerator {
public:
    explicit ImageGenerator(std::shared_ptr<const Asset> asset);
    ~ImageGenerator();
    ImageGenerator(const ImageGenerator&) = delete;
    ImageGenerator& operator=(const ImageGenerator&) = delete;

    void setAppliesPreferredTrackTransform(bool applies) { appliesTransform_ = applies; }
    // Pictures larger than this are scaled down, keeping their shape; an empty size (the
    // default) keeps the picture's own size.
    void setMaximumSize(const QSizeF& size) { maximumSize_ = size; }
    // How far from the asked time the picture may be; unlimited by default.
    void setRequestedTimeToleranceBefore(const MediaTime& t) { toleranceBefore_ = t; }
    void setRequestedTimeToleranceAfter(const MediaTime& t) { toleranceAfter_ = t; }

    // The picture at `time`; `actualTime`, when given, receives the shown frame's time.
    // Throws MediaError: unreadable file, no video track (noSuchTrack), no frame near enough
    // (noPicture), a frame that cannot be decoded (decodeFailed).
    image::Bitmap image(const MediaTime& time, MediaTime* actualTime = nullptr);

private:
    struct Impl;
    std::shared_ptr<const Asset> asset_;
    bool appliesTransform_ = false;
    QSizeF maximumSize_;
    MediaTime toleranceBefore_ = MediaTime::positiveInfinity();
    MediaTime toleranceAfter_ = MediaTime::positiveInfinity();
    std::mutex mutex_;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestrine::platform::media
