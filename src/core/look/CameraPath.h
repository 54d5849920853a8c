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
#include <memory>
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

    // The samples are kept in blocks of `blockSamples`, shared between paths: a path made from
    // an earlier one holds the earlier one's blocks wherever the two agree instead of copies.
    static constexpr std::size_t blockSamples = 16 * 120;
    struct Sample {
        double level, x, y;
    };
    struct Block {
        std::vector<Sample> samples; // blockSamples of them, fewer in a path's last block
    };

    // One of the three sample lists, read in place: sample i belongs to the time i / 120 s.
    class Samples {
    public:
        std::size_t size() const noexcept { return path_->count_; }
        double operator[](std::size_t i) const noexcept
        {
            return path_->blocks_[i / blockSamples]->samples[i % blockSamples].*field_;
        }
        double back() const noexcept { return (*this)[size() - 1]; }
        friend bool operator==(const Samples& a, const Samples& b);

    private:
        friend class CameraPath;
        Samples(const CameraPath* path, double Sample::*field) : path_(path), field_(field) {}
        const CameraPath* path_;
        double Sample::*field_;
    };
    // The three lists have the same length, at least 2.
    Samples levels() const noexcept { return {this, &Sample::level}; }
    Samples xs() const noexcept { return {this, &Sample::x}; }
    Samples ys() const noexcept { return {this, &Sample::y}; }
    std::size_t count() const noexcept { return count_; }
    // How many of this path's samples lie in blocks it shares with `other` (the very same
    // blocks, not equal copies).
    std::size_t sharedWith(const CameraPath& other) const noexcept;

    // How many samples this path simulated itself (the rest it copied from an earlier path).
    std::size_t simulated() const noexcept { return simulated_; }

    friend bool operator==(const CameraPath& a, const CameraPath& b);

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

    // Appends one sample, into a new block when the last one is full.
    void push(double level, double x, double y);
    // Appends the earlier path's samples [from, to): its blocks themselves where whole blocks
    // line up, copies of the samples elsewhere.
    void append(const CameraPath& earlier, std::size_t from, std::size_t to);

    ZoomSpeed speed_ = ZoomSpeed::medium;
    std::vector<std::shared_ptr<const Block>> blocks_;
    Block* open_ = nullptr; // the last block while this path is made, when it is its own
    std::size_t count_ = 0;
    std::vector<Springs> springs_; // springs_[k]: the state before step k × keptEvery
    std::size_t simulated_ = 0;
};

} // namespace kestrine
