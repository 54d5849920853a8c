#pragma once
// The zoom camera of a preview or export: the whole move simulated once at 120 steps per
// second with critically damped springs, then looked up by time. Centres and crops are in one
// unit square chosen by the caller; a crop of level L is a square of side 1 / L.
// Immutable after construction, so rendering threads read it without a lock.
//
// The springs' whole state is kept once a second, so that a path for zooms changed in one
// place is made from an earlier path: what lies before the change is copied, the simulation
// resumes from the state before it, and once past the change and back in the earlier path's
// very state, the rest is copied too. The result is the same, sample for sample, as a path
// simulated from the start.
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

    // The same path as the constructor above gives, made from `earlier`, the path of
    // `earlierZooms` with the same duration, speed and pointer (the caller's promise: `cursor`
    // answers as the earlier one's did); only the stretch the change can reach is simulated.
    // An earlier path of another length or speed is not used.
    CameraPath(const std::vector<ZoomSegment>& zooms, double duration, ZoomSpeed speed, const CursorLookup& cursor,
               const CameraPath& earlier, const std::vector<ZoomSegment>& earlierZooms);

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

    // How many samples this path simulated itself (the rest it copied from an earlier path).
    std::size_t simulated() const noexcept { return simulated_; }

    friend bool operator==(const CameraPath& a, const CameraPath& b)
    {
        return a.speed_ == b.speed_ && a.levels_ == b.levels_ && a.xs_ == b.xs_ && a.ys_ == b.ys_
            && a.springs_ == b.springs_;
    }

    // The springs' state before a step: levels, centres, their speeds, and the aim the centre
    // follows (kept between zooms).
    struct Springs {
        double level = 1, levelVelocity = 0;
        double cx = 0.5, cy = 0.5, cvx = 0, cvy = 0;
        double ax = 0.5, ay = 0.5;
        // Exactly, bit for bit: only the very same state goes on the very same way.
        friend bool operator==(const Springs& a, const Springs& b);
    };
    // The state is kept before every step that is a multiple of this.
    static constexpr std::size_t keptEvery = 120;

private:
    // Simulates steps [from, samples) of `sorted` (the active zooms in order of start) from
    // `state`; past `reuseFrom` seconds, hands over to `earlier` at the first kept state they
    // share.
    void simulate(const std::vector<const ZoomSegment*>& sorted, std::size_t from, std::size_t samples,
                  Springs state, const CursorLookup& cursor, const CameraPath* earlier, double reuseFrom);

    ZoomSpeed speed_ = ZoomSpeed::medium;
    std::vector<double> levels_;
    std::vector<double> xs_;
    std::vector<double> ys_;
    std::vector<Springs> springs_; // springs_[k]: the state before step k × keptEvery
    std::size_t simulated_ = 0;
};

} // namespace kestrine
