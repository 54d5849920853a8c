#pragma once
// A recorded take opened for redrawing: the recorded movie's picture, the raw screen and
// camera pictures of its project and the recorded movie's sound in one composition, with the
// decoded timeline, the backdrop picture and the pointer pictures. Made only by load(); every
// field is set there and never changed, so one setup is read from any thread without a lock.
//
// lookRender() turns an edit's look into the per-frame answers the studio compositor needs:
// where the zoom crop lies, how visible the pointer is, which backdrop and card are drawn and
// how long the virtual shutter stays open.
#include "core/look/CameraPath.h"
#include "core/look/CursorMotion.h"
#include "core/look/Look.h"
#include "core/project/EditRanges.h"
#include "core/project/RecordingTimeline.h"
#include "core/project/ZoomSegment.h"
#include "core/render/FrameRenderer.h"
#include "platform/image/Bitmap.h"

#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kestrine {

class StudioSetup {
public:
// The look of one preview or export, read-only once made.
struct LookRender {
    // When the backdrop is drawn behind the card.
    enum class When {
        recorded, // where the timeline's background changes say it was on
        never,
        always,
    };

    CameraPath camera;     // the zoom camera over the whole take, in the coordinates of `frame`
    When when = When::recorded;
    std::optional<platform::image::Bitmap> backdrop;
    CardStyle card;
    double shutter = 0;    // fraction of a 1/30 s frame the virtual shutter stays open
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

// The shutter sub-frames of motion blur for `times` (newest first, oldest last): none when
// fewer than two times are given or when the crop's edges and the pointer move by at most one
// output pixel of `size` between the first and the last time; else one sample per 2.5 pixels of
// movement plus one, between 2 and 12, spread evenly from the first time to the last.
static std::vector<FrameRenderer::MotionSample> motionSamples(std::span<const double> times,
                                                              const std::function<QRectF(double)>& crop,
                                                              const CursorPath* cursor, QSizeF size);
};

} // namespace kestrine
