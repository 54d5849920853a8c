#pragma once
// Collects the timeline of one composed take while it runs. The capture engine owns it and
// calls it only from its media queue; it takes no locks. It drops samples that do not advance
// in time, turns button presses into clicks, ignores switches that change nothing and keeps at
// most one zoom box open. Values that are not finite never reach the timeline, so the finished
// timeline can always be saved.
#include "core/look/Cursor.h"
#include "core/project/RecordingTimeline.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace kestrine {

class TimelineRecorder {
public:
    TimelineRecorder(QSizeF outputSize, QSizeF screenSize, QSizeF cameraSize,
                     std::optional<double> clickZoomLevel);

    // A copy of the timeline so far.
    RecordingTimeline timeline() const { return timeline_; }

    void scene(bool screen, double time);
    void background(bool on, double time);
    void drawsCursor(const CursorStyle& style, double pixelsPerPoint);
    void recordsDevice();
    void setCursorShapes(const std::vector<CursorShape>& shapes);
    // One recorded frame: pointer and bubble normalised to the captured area (absent when
    // outside it), the left button's state and the pointer shape shown.
    void sample(double time, std::optional<QPointF> cursor, bool mouseDown,
                std::optional<QRectF> bubble, int shape);
    // Closes the open zoom box and opens `box`; no box means zoom off.
    void manualZoom(std::optional<QRectF> box, double time);
    // Sets the duration, closes an open box at it and returns a copy of the timeline.
    RecordingTimeline finish(double duration);
    // The timeline finish() would give now, made in one copy while the recorder goes on
    // unchanged (its box stays open).
    RecordingTimeline snapshot(double duration) const;

private:
    // finish()'s work on `t`: the duration set (from `t` when not finite) and the open box closed.
    void close(RecordingTimeline& t, double duration) const;

    RecordingTimeline timeline_;
    std::optional<std::size_t> openManual_;
    bool wasDown_ = false;
};

} // namespace kestrine
