#pragma once
// The pointer the program draws itself, made from raw pointer samples: smoothed position,
// idle fade, click squeeze and the ages of recent clicks. A tracker makes one frame per live
// sample during a take; a CursorPath replays a take's timeline once and answers for any time.
// Positions are normalised to the captured area (origin top left); times are seconds.
#include "core/look/Cursor.h"
#include "core/project/RecordingTimeline.h"

#include <QPointF>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrine {

// A critically damped spring that follows the raw pointer.
struct CursorSmoother {
    double omega = 0; // spring rate, 1/s; 0 means no smoothing
    std::optional<QPointF> position;
    QPointF velocity;

    // Smoothing 1 or more (or NaN) gives rate 10, 0 < s < 1 gives 34 - 24 s, 0 or less none.
    explicit CursorSmoother(double smoothing);

    // One step towards `target` over `dt` seconds (clamped to 0 ... 0.1). Without a target the
    // position is forgotten, so the pointer comes back where it is instead of sliding in.
    std::optional<QPointF> step(std::optional<QPointF> target, double dt);

    friend bool operator==(const CursorSmoother&, const CursorSmoother&) = default;
};

// The pointer at one instant.
struct CursorFrame {
    QPointF point;
    int shape = 0;                  // CursorShape id
    double alpha = 1;               // 0 ... 1, the idle fade
    double press = 1;               // scale of the picture: 1, down to 0.85 during a click
    std::vector<double> clickAges;  // seconds since each recent click, oldest first

    friend bool operator==(const CursorFrame&, const CursorFrame&) = default;
};

// The pointer state of one take (or one replay): one frame per sample.
struct CursorStateTracker {
    CursorSmoother smoother;
    std::optional<QPointF> lastRaw;
    double lastMove;             // time of the last movement or click; -infinity at first
    std::optional<double> lastTime;
    std::vector<double> clicks;  // times of the clicks not older than clickDuration
    bool wasDown = false;
    CursorStyle style;

    explicit CursorStateTracker(const CursorStyle& style);

    // `raw` is absent when the pointer is off the captured area, `mouseDown` when the button
    // state is unknown; `clicked` records a click whatever the button does. No frame without
    // a pointer.
    std::optional<CursorFrame> frame(double t, std::optional<QPointF> raw, std::optional<bool> mouseDown,
                                     bool clicked, int shape);

    // A movement of at most this much in both x and y is no movement.
    static constexpr double movementThreshold = 0.0005;
};

// A take's pointer replayed once, for preview and export; read-only afterwards.
struct CursorPath {
    std::vector<double> times;                      // the timeline's sample times
    std::vector<std::optional<CursorFrame>> frames; // one per sample, none without a pointer
    CursorStyle style;

    // No path unless the timeline says the program draws its pointer (`cursorDrawn`).
    static std::optional<CursorPath> make(const RecordingTimeline& timeline, const CursorStyle& style);

    // The pointer at a time: the frame of the last sample at or before it, moved and faded
    // towards the next sample when that one has a pointer too.
    std::optional<CursorFrame> frame(double t) const;
};

} // namespace kestrine
