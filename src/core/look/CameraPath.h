#pragma once
// The zoom camera of a preview or export: the whole move simulated once at 120 steps per
// second with critically damped springs, then looked up by time. Centres and crops are in one
// unit square chosen by the caller; a crop of level L is a square of side 1 / L.
// Immutable after construction, so rendering threads read it without a lock.
#include "core/look/Look.h"
#include "core/project/ZoomSegment.h"

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace kestrine {

class CameraPath {
public:
    static constexpr double samplesPerSecond = 120;
    static constexpr double step = 1.0 / samplesPerSecond;
    // The longest path simulated: 24 hours of samples. Later times hold the last sample.
    static constexpr std::size_t maxSteps = std::size_t(24) * 3600 * 120;

    // The pointer in the path's unit square at a time, none when unknown.
    using CursorLookup = std::function<std::optional<QPointF>(double)>;

    // Simulates `zooms` over `duration` seconds (a negative or non-finite duration gives the
    // shortest path). `cursor` is called, in increasing time order, only for samples whose
    // chosen zoom has no fixed centre; it may be empty when there is no pointer.
    CameraPath(const std::vector<ZoomSegment>& zooms, double duration, ZoomSpeed speed,
               const CursorLookup& cursor = {});

    struct State {
        double level = 1;
        QPointF center{0.5, 0.5};
    };
    // Level and centre at a time, interpolated between samples; before 0 the first sample,
    // past the end the last.
    State state(double t) const;
    // The normalised crop at a time: the full frame (0, 0, 1, 1) at level 1.0005 or below.
    QRectF crop(double t) const;

    // Sample i belongs to the time i / 120 s; the three lists have the same length, at least 2.
    const std::vector<double>& levels() const noexcept { return levels_; }
    const std::vector<double>& xs() const noexcept { return xs_; }
    const std::vector<double>& ys() const noexcept { return ys_; }
    std::size_t count() const noexcept { return levels_.size(); }

    friend bool operator==(const CameraPath&, const CameraPath&) = default;

private:
    std::vector<double> levels_;
    std::vector<double> xs_;
    std::vector<double> ys_;
};

} // namespace kestrine
