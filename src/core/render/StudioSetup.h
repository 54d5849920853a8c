#pragma once
// A recorded take opened for redrawing: the recorded movie's picture, the raw screen and
// camera pictures of its project and the recorded movie's sound in one composition, with the
// decoded timeline, the backdrop picture and the pointer pictures. Made only by load(); every
// field is set there and never changed, so one setup is read from any thread without a lock.
// The one exception is the memory of the last zoom camera and pointer path it simulated,
// which has a lock of its own: an edit that changes neither's inputs (a cut, a speed, a trim)
// reuses them instead of simulating the whole take again.
//
// lookRender() turns an edit's look into the per-frame answers the studio compositor needs:
// where the zoom crop lies, how visible the pointer is, which backdrop and card are drawn and
// how long the virtual shutter stays open. videoComposition() (StudioCompositor.cpp) makes the
// composition that redraws every frame.
#include "core/look/CameraPath.h"
#include "core/look/Cursor.h"
#include "core/look/CursorMotion.h"
#include "core/look/Look.h"
#include "core/project/EditPlan.h"
#include "core/project/EditRanges.h"
#include "core/project/RecordingTimeline.h"
#include "core/project/ZoomSegment.h"
#include "core/render/BlurRegion.h"
#include "core/render/CursorSprites.h"
#include "core/render/FrameRenderer.h"
#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaTime.h"
#include "platform/media/Track.h"
#include "platform/media/VideoComposition.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace kestrine {

class StudioSetup : public std::enable_shared_from_this<StudioSetup> {
public:
    // The look of one preview or export, read-only once made.
    struct LookRender {
        // When the backdrop is drawn behind the card.
        enum class When {
            recorded, // where the timeline's background changes say it was on
            never,
            always,
        };

        explicit LookRender(std::shared_ptr<const CameraPath> camera) : camera(std::move(camera)) {}

        // The zoom camera over the whole take, in the coordinates of `frame`; never null.
        // Shared with the setup's memory and with other looks of the same inputs.
        std::shared_ptr<const CameraPath> camera;
        When when = When::recorded;
        std::optional<platform::image::Bitmap> backdrop;
        CardStyle card;
        double shutter = 0;       // fraction of a 1/30 s frame the virtual shutter stays open
        QRectF frame{0, 0, 1, 1}; // the shown part of the screen, normalised, origin top left
        std::vector<TimeRange> hiddenCursor; // source-time ranges without pointer

        // The zoom camera's crop at source time t, placed into `frame`; normalised, origin top left.
        QRectF crop(double t) const;
        // The crop of a camera state placed into `frame`: the whole frame at level 1.0005 or
        // below, else a square of side 1 / level around the centre, kept inside the frame.
        static QRectF crop(const CameraPath::State& state, const QRectF& frame);
        // 0 inside a hidden range, fading in over the 0.15 s after it and out over the 0.15 s
        // before it; 1 elsewhere. Overlapping ranges: the smallest value.
        double cursorVisibility(double t) const;

        static constexpr double fadeSeconds = 0.15;
    };

    // The step run on every finished frame (reframing, captions): the picture and its source
    // time in, the final picture out. Called from several threads at once.
    using Post = std::function<platform::image::Image(const platform::image::Image&, double)>;

    // Opens the take of `movie`. None when the movie has no usable project (no source movie or
    // timeline file, a source with fewer than two pictures, a movie without picture). Throws
    // what reading the timeline throws (FileOps::FileError, json::DecodingError), the platform's
    // MediaError, and EditorError::cannotExport("can't open the recording's project") when the
    // composition refuses a track.
    static std::shared_ptr<const StudioSetup> load(const QString& movie);

    const QString& movie() const { return movie_; }
    // The recorded picture, the source screen and camera, then every enabled sound track of the
    // recorded movie, each over [0, duration) from time zero.
    const std::shared_ptr<const platform::media::Composition>& asset() const { return asset_; }
    const RecordingTimeline& timeline() const { return timeline_; }
    const std::optional<platform::image::Bitmap>& backdrop() const { return backdrop_; }
    // Loaded only when the timeline says the pointer was recorded apart.
    const std::optional<CursorSprites>& cursorSprites() const { return cursorSprites_; }
    std::int32_t screenID() const { return screenID_; }
    std::int32_t cameraID() const { return cameraID_; }
    std::int32_t mainID() const { return mainID_; }
    // The recorded movie's picture size (its first video track, sides made positive).
    QSizeF size() const { return size_; }
    platform::media::MediaTime duration() const { return duration_; }

    // The composition's tracks for the main picture, screen and camera, in this order. Throws
    // EditorError::noVideoTrack when one is missing.
    std::vector<platform::media::Track> videoTracks() const;
    // The timeline's pointer style, else the default style.
    CursorStyle recordedCursorStyle() const;
    // The take's pointer is drawn by the program: recorded apart, and its pictures loaded.
    bool drawsCursor() const;

    // The answers for one look over this take. `crop` is normalised with the origin at the top
    // left; one of 5 % or less of a side (after clipping to the picture) is ignored.
    LookRender lookRender(const LookStyle& look, const std::vector<ZoomSegment>& zooms,
                          const std::optional<platform::image::Bitmap>& wallpaper, const std::optional<QRectF>& crop,
                          const std::vector<TimeRange>& hiddenCursor) const;

    // The take's pointer replayed with `style` (what CursorPath::make gives; null where that
    // gives none). The last path made is kept and handed out again for the same style.
    std::shared_ptr<const CursorPath> cursorPath(const CursorStyle& style) const;

    // The shutter sub-frames of motion blur for `times` (newest first, oldest last): none when
    // fewer than two times are given or when the crop's edges and the pointer move by at most
    // one output pixel of `size` between the first and the last time; else one sample per 2.5
    // pixels of movement plus one, between 2 and 12, spread evenly from the first to the last.
    static std::vector<FrameRenderer::MotionSample> motionSamples(std::span<const double> times,
                                                                  const std::function<QRectF(double)>& crop,
                                                                  const CursorPath* cursor, QSizeF size);

    // A new composition of the screen picture alone; none when it cannot be made.
    std::shared_ptr<platform::media::Composition> screenOnly() const;
    // The screen picture at a time (within half a second), at most maxWidth on either side;
    // none on any failure.
    std::optional<platform::image::Bitmap> screenStill(double time, double maxWidth) const;

    // The composition that redraws every frame of this take (or of an edit laid out from it:
    // `ids` maps the setup's track ids to the edit's, `plan` its output times to source times)
    // with the studio compositor: 30 frames a second at `renderSize` (else the setup's size).
    // `cursor` none: the recorded style.
    std::shared_ptr<platform::media::VideoComposition>
    videoComposition(const std::vector<ZoomSegment>& zooms, const std::vector<BlurRegion>& blurs,
                     const std::optional<CursorStyle>& cursor, const LookStyle& look,
                     const std::optional<platform::image::Bitmap>& wallpaper, const std::optional<QRectF>& crop,
                     const std::vector<TimeRange>& hiddenCursor, const std::optional<QSizeF>& renderSize, Post post,
                     const std::optional<std::map<std::int32_t, std::int32_t>>& ids,
                     const std::optional<EditPlan>& plan) const;

    StudioSetup(const StudioSetup&) = delete;
    StudioSetup& operator=(const StudioSetup&) = delete;

private:
    StudioSetup() = default;

    // The zoom camera over the whole take for `framed` (centres already in the frame's square)
    // and `speed`, following the pointer moved into `frame`; the last one made is reused for
    // the same three inputs (the timeline and duration are the setup's own, never changed),
    // and for other zooms with the same speed and frame it is where the new one starts from.
    std::shared_ptr<const CameraPath> cameraPath(const std::vector<ZoomSegment>& framed, ZoomSpeed speed,
                                                 const QRectF& frame) const;

    // The last simulated paths and what they were made from; one of each, as one whole-take
    // path is megabytes. Paths are made outside the lock: two preparations of the same new
    // inputs at once may both simulate, and the later one is kept.
    struct LastPaths {
        struct Camera {
            std::vector<ZoomSegment> zooms;
            ZoomSpeed speed;
            QRectF frame;
            std::shared_ptr<const CameraPath> path;
        };
        struct Pointer {
            CursorStyle style;
            std::shared_ptr<const CursorPath> path;
        };
        std::mutex mutex;
        std::optional<Camera> camera;
        std::optional<Pointer> pointer;
    };
    mutable LastPaths last_;

    QString movie_;
    std::shared_ptr<const platform::media::Composition> asset_;
    RecordingTimeline timeline_;
    std::optional<platform::image::Bitmap> backdrop_;
    std::optional<CursorSprites> cursorSprites_;
    std::int32_t screenID_ = 0;
    std::int32_t cameraID_ = 0;
    std::int32_t mainID_ = 0;
    QSizeF size_;
    platform::media::MediaTime duration_;
};

} // namespace kestrine
