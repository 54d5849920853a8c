/*
 * Turns raw pointer samples into drawable frames with smoothed position, idle fade, click squeeze
 * and click ages. CursorStateTracker::frame takes samples in time order, updates its click and
 * movement history, and lets CursorSmoother move the point. CursorPath::make feeds a whole
 * timeline through one tracker and stores a result per sample; CursorPath::frame then only looks
 * up and blends those results, so it can be asked for times in any order.
 */
#include "core/look/CursorMotion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kestrine {

// ---- Smoother ----

CursorSmoother::CursorSmoother(double smoothing)
{
    // Written as "not below 1" so that NaN takes the heaviest smoothing rather than none.
    if (!(smoothing < 1))
        omega = 10;
    else if (smoothing > 0)
        omega = 34 - 24 * smoothing;
    else
        omega = 0;
}

// An implicit step of the spring: position and velocity are solved for the end of the step, which
// keeps it from blowing up at large dt. At rate 10 and dt 0.1, f is 3 and m is 1, so from rest at
// 0 towards 1 the position becomes 0.25 and the velocity 2.5.
std::optional<QPointF> CursorSmoother::step(std::optional<QPointF> target, double dt)
{
    if (!target) {
        position.reset();
        velocity = QPointF();
        return std::nullopt;
    }
    // The first target after a gap is taken over directly, at rest, so no old velocity carries
    // into the new motion.
    if (omega <= 0 || !position) {
        position = target;
        velocity = QPointF();
        return position;
    }
    dt = dt > 0 ? std::min(dt, 0.1) : 0; // negative and NaN give 0
    const double f = 1 + 2 * omega * dt;
    const double m = omega * omega * dt * dt;
    // Both results need the values from before the step, hence the copies.
    const QPointF p = *position;
    const QPointF v = velocity;
    position = (f * p + dt * v + m * *target) / (f + m);
    velocity = (v + omega * omega * dt * (*target - p)) / (f + m);
    return position;
}

// ---- Tracker ----

CursorStateTracker::CursorStateTracker(const CursorStyle& style)
    : smoother(style.smoothing), lastMove(-std::numeric_limits<double>::infinity()), style(style)
{
}

std::optional<CursorFrame> CursorStateTracker::frame(double t, std::optional<QPointF> raw,
                                                     std::optional<bool> mouseDown, bool clicked,
                                                     int shape)
{
    const double dt = lastTime ? t - *lastTime : 0;
    lastTime = t;

    // Only the down edge counts, and only over the captured area; a press elsewhere still
    // marks the button down so that it adds no click later either.
    bool edge = false;
    // An unknown button state leaves wasDown alone, so the next known state is compared with the
    // last known one.
    if (mouseDown) {
        edge = *mouseDown && !wasDown && raw.has_value();
        wasDown = *mouseDown;
    }
    // A reported click and a down edge in the same sample count as one click.
    if (clicked || edge) {
        clicks.push_back(t);
        lastMove = t;
    }

    // Compares raw positions, not smoothed ones, so the spring still settling doesn't put off the
    // idle fade. A pointer that reappears counts as moved.
    if (raw && (!lastRaw || std::abs(raw->x() - lastRaw->x()) > movementThreshold
                || std::abs(raw->y() - lastRaw->y()) > movementThreshold))
        lastMove = t;
    lastRaw = raw;

    std::erase_if(clicks, [t](double c) { return t - c > CursorStyle::clickDuration; });

    // Clicks and button state are already updated by now, so they are kept up even for samples
    // that yield no frame.
    const std::optional<QPointF> point = smoother.step(raw, dt);
    if (!point)
        return std::nullopt;

    CursorFrame frame;
    frame.point = *point;
    frame.shape = shape;

    if (style.hideWhenIdle) {
        // With the last move at 10 s, d is 0.175 at 12.175 s and alpha is 0.5; from 12.35 s on it
        // is 0.
        const double d = t - lastMove - CursorStyle::idleDelay;
        if (d > 0)
            frame.alpha = std::max(1 - d / CursorStyle::idleFade, 0.0);
    }

    if (!clicks.empty()) {
        const double a = t - clicks.back();
        // Half a sine wave: scale 1 at the click, 0.85 after 0.1 s, back to 1 at 0.2 s. Only the
        // newest click squeezes, whatever the click effect.
        if (a >= 0 && a < CursorStyle::pressDuration)
            frame.press = 1 - 0.15 * std::sin(std::numbers::pi * a / CursorStyle::pressDuration);
    }

    if (style.click != CursorStyle::ClickEffect::none) {
        for (double c : clicks) {
            const double age = t - c;
            if (age >= 0 && age < CursorStyle::clickDuration)
                frame.clickAges.push_back(age);
        }
    }
    return frame;
}

// ---- Replay ----

std::optional<CursorPath> CursorPath::make(const RecordingTimeline& timeline, const CursorStyle& style)
{
    if (!timeline.cursorDrawn.value_or(false))
        return std::nullopt;

    CursorPath path;
    path.times = timeline.sampleTimes;
    path.style = style;
    path.frames.reserve(timeline.sampleTimes.size());

    CursorStateTracker tracker(style);
    std::vector<double> clickTimes;
    clickTimes.reserve(timeline.clicks.size());
    for (const RecordingTimeline::Click& click : timeline.clicks)
        clickTimes.push_back(click.time);
    // The merge below stops at the first click later than the sample, so the times must ascend.
    std::stable_sort(clickTimes.begin(), clickTimes.end());

    const std::vector<int> noShapes;
    const std::vector<int>& shapes = timeline.cursorShapeIDs ? *timeline.cursorShapeIDs : noShapes;

    std::size_t nextClick = 0;
    for (std::size_t i = 0; i < timeline.sampleTimes.size(); ++i) {
        const double t = timeline.sampleTimes[i];

        // Every click up to this sample becomes one click at the sample's time.
        bool clicked = false;
        while (nextClick < clickTimes.size() && clickTimes[nextClick] <= t) {
            clicked = true;
            ++nextClick;
        }

        // A hand-edited file may have pointer lists shorter than the sample times: the
        // missing entries are samples without a pointer.
        std::optional<QPointF> raw;
        // A negative x marks a sample without a pointer.
        if (i < timeline.cursorX.size() && i < timeline.cursorY.size() && timeline.cursorX[i] >= 0)
            raw = QPointF(timeline.cursorX[i], timeline.cursorY[i]);
        const int shape = i < shapes.size() ? shapes[i] : 0;

        // The button state is passed as unknown, so clicks come from the timeline's list alone.
        // Samples without a pointer are stored too, keeping frames and times index for index.
        path.frames.push_back(tracker.frame(t, raw, std::nullopt, clicked, shape));
    }
    return path;
}

std::optional<CursorFrame> CursorPath::frame(double t) const
{
    // NaN needs its own test because it compares false with everything. Refusing times before the
    // first sample keeps the index below from going under 0; the search relies on ascending times.
    if (times.empty() || std::isnan(t) || t < times.front())
        return std::nullopt;

    // The last sample at or before t.
    const auto after = std::upper_bound(times.begin(), times.end(), t);
    const std::size_t i = static_cast<std::size_t>(after - times.begin()) - 1;
    if (i >= frames.size() || !frames[i])
        return std::nullopt;
    const CursorFrame& f = *frames[i];

    if (i + 1 >= times.size() || i + 1 >= frames.size() || !frames[i + 1])
        return f;
    const CursorFrame& g = *frames[i + 1];

    const double elapsed = t - times[i];
    const double span = times[i + 1] - times[i];
    const double u = span > 0 ? elapsed / span : 0;

    CursorFrame result;
    result.point = f.point + u * (g.point - f.point);
    result.alpha = f.alpha + u * (g.alpha - f.alpha);
    // An id can't be blended, so the shape stays that of the earlier sample until the next one is
    // reached.
    result.shape = f.shape;
    result.press = f.press;
    // Ages run on with real time instead of being blended: 0.40 s at the sample is 0.44 s when
    // 0.04 s have passed, and is dropped on reaching 0.45 s.
    for (double age : f.clickAges) {
        const double advanced = age + elapsed;
        if (advanced < CursorStyle::clickDuration)
            result.clickAges.push_back(advanced);
    }
    return result;
}

} // namespace kestrine
