#include "core/project/TimelineRecorder.h"

#include <algorithm>
#include <cmath>

namespace kestrine {

namespace {

// A switch time that is not a finite number would make the timeline unsavable; like a
// negative time it is stored as 0.
double switchTime(double t)
{
    return std::isfinite(t) ? std::max(t, 0.0) : 0.0;
}

bool isFinite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool isFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
        && std::isfinite(r.height());
}

} // namespace

TimelineRecorder::TimelineRecorder(QSizeF outputSize, QSizeF screenSize, QSizeF cameraSize,
                                   std::optional<double> clickZoomLevel)
    : timeline_(outputSize, screenSize, cameraSize, clickZoomLevel)
{
}

void TimelineRecorder::scene(bool screen, double time)
{
    auto& scenes = timeline_.scenes;
    if (!scenes.empty() && scenes.back().screen == screen)
        return;
    scenes.push_back({switchTime(time), screen});
}

void TimelineRecorder::background(bool on, double time)
{
    auto& backgrounds = timeline_.backgrounds;
    if (!backgrounds.empty() && backgrounds.back().on == on)
        return;
    backgrounds.push_back({switchTime(time), on});
}

void TimelineRecorder::drawsCursor(const CursorStyle& style, double pixelsPerPoint)
{
    timeline_.cursorDrawn = true;
    timeline_.cursorStyle = style;
    // A capture region of no width gives no meaningful scale; leave it out rather than store
    // a value the file cannot hold.
    timeline_.pixelsPerPoint =
        std::isfinite(pixelsPerPoint) ? std::optional<double>(pixelsPerPoint) : std::nullopt;
    timeline_.cursorShapes = std::vector<CursorShape>{};
    timeline_.cursorShapeIDs = std::vector<int>{};
}

void TimelineRecorder::recordsDevice()
{
    timeline_.deviceFrame = true;
}

void TimelineRecorder::setCursorShapes(const std::vector<CursorShape>& shapes)
{
    if (timeline_.cursorDrawn == true)
        timeline_.cursorShapes = shapes;
}

void TimelineRecorder::sample(double time, std::optional<QPointF> cursor, bool mouseDown,
                              std::optional<QRectF> bubble, int shape)
{
    auto& t = timeline_;
    // A time that is not finite cannot be placed on the take's clock: drop the sample.
    if (!std::isfinite(time) || (!t.sampleTimes.empty() && t.sampleTimes.back() >= time))
        return;
    if (cursor && !isFinite(*cursor))
        cursor.reset();
    if (bubble && !isFinite(*bubble))
        bubble.reset();

    t.sampleTimes.push_back(time);
    t.cursorX.push_back(cursor ? cursor->x() : -1);
    t.cursorY.push_back(cursor ? cursor->y() : -1);
    if (bubble) {
        const QRectF r = bubble->normalized();
        t.bubbleX.push_back(r.x());
        t.bubbleY.push_back(r.y());
        t.bubbleW.push_back(r.width());
        t.bubbleH.push_back(r.height());
    } else {
        t.bubbleX.push_back(0);
        t.bubbleY.push_back(0);
        t.bubbleW.push_back(0);
        t.bubbleH.push_back(0);
    }
    if (t.cursorDrawn == true && t.cursorShapeIDs)
        t.cursorShapeIDs->push_back(shape);
    // A click is the first accepted sample of a press, at that sample's pointer position.
    if (mouseDown && cursor && !wasDown_)
        t.clicks.push_back({time, cursor->x(), cursor->y()});
    wasDown_ = mouseDown;
}

void TimelineRecorder::manualZoom(std::optional<QRectF> box, double time)
{
    auto& zooms = timeline_.manualZooms;
    const double at = switchTime(time);
    if (openManual_) {
        auto& open = zooms[*openManual_];
        open.end = std::max(at, open.start);
        openManual_.reset();
    }
    // A box that is not finite cannot be stored: it turns the zoom off.
    if (!box || !isFinite(*box))
        return;
    zooms.push_back({at, std::nullopt, *box});
    openManual_ = zooms.size() - 1;
}

RecordingTimeline TimelineRecorder::finish(double duration)
{
    close(timeline_, duration);
    return timeline_;
}

RecordingTimeline TimelineRecorder::snapshot(double duration) const
{
    RecordingTimeline t = timeline_;
    close(t, duration);
    return t;
}

void TimelineRecorder::close(RecordingTimeline& t, double duration) const
{
    if (!std::isfinite(duration)) {
        // The caller could not measure the movie: the take lasted at least as long as the
        // latest time it recorded, which keeps open zooms and click zooms inside the take.
        duration = 0;
        if (!t.sampleTimes.empty())
            duration = t.sampleTimes.back();
        for (const auto& s : t.scenes)
            duration = std::max(duration, s.time);
        for (const auto& b : t.backgrounds)
            duration = std::max(duration, b.time);
        for (const auto& m : t.manualZooms)
            duration = std::max({duration, m.start, m.end.value_or(0.0)});
    }
    t.duration = duration;
    if (openManual_)
        t.manualZooms[*openManual_].end = duration;
}

} // namespace kestrine
