#pragma once
// Pictures of an asset at chosen times: the frame shown at (or, within the requested
// tolerance, near) a time, turned upright by the quarter turn and flip of the track's preferred
// transform when asked (its scale is never applied) and scaled down to fit a maximum size. With a video composition (or for a composition, which
// shows its first video track without one) the picture is the composition's output frame:
// the frame of its frame grid that shows at the time when the tolerance before reaches it,
// else one drawn for the exact time. Requests are served one after another; each either gives
// a picture or throws one MediaError, and a failed request does not affect the next. Requests
// in rising time order reuse the decoder's position.
#include "platform/image/Bitmap.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoComposition.h"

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
    // Threads of the movie's decoder, set before the first request: 0 (the default) lets the
    // decoder use every core; 1 suits a generator that runs beside others on a pool.
    void setDecoderThreadCount(int threads) { decoderThreads_ = threads; }
    // Draws the pictures through this composition; set before the first request.
    void setVideoComposition(std::shared_ptr<const VideoComposition> composition) { videoComposition_ = std::move(composition); }

    // The picture at `time`; `actualTime`, when given, receives the shown frame's time.
    // Throws MediaError, and nothing else: unreadable file or a track transform that can't be
    // turned upright (unreadable), no video track (noSuchTrack), no frame near enough
    // (noPicture), a frame that cannot be decoded or made (decodeFailed).
    image::Bitmap image(const MediaTime& time, MediaTime* actualTime = nullptr);

private:
    struct Impl;
    struct Drawn;
    image::Bitmap pictureAt(const MediaTime& time, MediaTime* actualTime);
    image::Bitmap drawnImage(const MediaTime& time, MediaTime* actualTime);
    std::shared_ptr<const Asset> asset_;
    bool appliesTransform_ = false;
    int decoderThreads_ = 0;
    QSizeF maximumSize_;
    MediaTime toleranceBefore_ = MediaTime::positiveInfinity();
    MediaTime toleranceAfter_ = MediaTime::positiveInfinity();
    std::shared_ptr<const VideoComposition> videoComposition_;
    std::mutex mutex_;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<Drawn> drawn_;
};

} // namespace kestrine::platform::media
