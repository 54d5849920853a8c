#include "core/look/CameraPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kestrine {

namespace {

// Number of whole steps that cover `duration`: ceil(duration / step), 0 for a negative or
// non-finite duration, and never more than the cap.
std::size_t stepsFor(double duration)
{
    if (!std::isfinite(duration) || duration <= 0)
        return 0;
    const double steps = std::ceil(duration / CameraPath::step);
    if (steps >= static_cast<double>(CameraPath::maxSteps))
        return CameraPath::maxSteps;
    return static_cast<std::size_t>(steps);
}

// The zooms that can ever be active, in order of start (ties keep their given order).
std::vector<const ZoomSegment*> activeInOrder(const std::vector<ZoomSegment>& zooms)
{
    std::vector<const ZoomSegment*> sorted;
    sorted.reserve(zooms.size());
    for (const ZoomSegment& zoom : zooms)
        if (zoom.start < zoom.end)
            sorted.push_back(&zoom);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ZoomSegment* a, const ZoomSegment* b) { return a->start < b->start; });
    return sorted;
}

// Two zooms the simulation cannot tell apart (the identifier plays no part).
bool alike(const ZoomSegment& a, const ZoomSegment& b)
{
    if (!(a.start == b.start && a.end == b.end && a.level == b.level && a.center.has_value() == b.center.has_value()))
        return false;
    return !a.center || (a.center->x() == b.center->x() && a.center->y() == b.center->y());
}

template <class T>
bool sameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

} // namespace

bool operator==(const CameraPath::Springs& a, const CameraPath::Springs& b)
{
    const double x[] = {a.level, a.levelVelocity, a.cx, a.cy, a.cvx, a.cvy, a.ax, a.ay};
    const double y[] = {b.level, b.levelVelocity, b.cx, b.cy, b.cvx, b.cvy, b.ax, b.ay};
    return sameBits(x, y);
}

CameraPath::CameraPath(const std::vector<ZoomSegment>& zooms, double duration, ZoomSpeed speed,
                       const CursorLookup& cursor)
    : speed_(speed)
{
    const std::size_t samples = stepsFor(duration) + 2;
    blocks_.reserve(samples / blockSamples + 1);
    simulate(activeInOrder(zooms), 0, samples, Springs{}, cursor, nullptr, 0);
}

CameraPath::CameraPath(const std::vector<ZoomSegment>& zooms, double duration, ZoomSpeed speed,
                       const CursorLookup& cursor, const CameraPath& earlier,
                       const std::vector<ZoomSegment>& earlierZooms)
    : speed_(speed)
{
    const std::size_t samples = stepsFor(duration) + 2;
    const std::vector<const ZoomSegment*> sorted = activeInOrder(zooms);
    blocks_.reserve(samples / blockSamples + 1);
    if (earlier.speed_ != speed || earlier.count() != samples || earlier.springs_.empty()) {
        simulate(sorted, 0, samples, Springs{}, cursor, nullptr, 0);
        return;
    }

    // The zooms that differ: what lies between the longest common beginning and the longest
    // common end of the two lists in order of start. Before the first of them starts, both
    // lists have the same zooms active; after the last of them ends, they do again.
    const std::vector<const ZoomSegment*> before = activeInOrder(earlierZooms);
    std::size_t head = 0;
    while (head < sorted.size() && head < before.size() && alike(*sorted[head], *before[head]))
        ++head;
    std::size_t tail = 0;
    while (tail < sorted.size() - head && tail < before.size() - head
           && alike(*sorted[sorted.size() - 1 - tail], *before[before.size() - 1 - tail]))
        ++tail;
    if (head + tail == sorted.size() && head + tail == before.size()) {
        *this = earlier;
        open_ = nullptr; // every block is the earlier path's
        simulated_ = 0;
        return;
    }
    double changeStart = std::numeric_limits<double>::infinity();
    double changeEnd = -std::numeric_limits<double>::infinity();
    for (const auto* list : {&sorted, &before}) {
        const std::size_t last = list->size() - tail;
        for (std::size_t i = head; i < last; ++i) {
            changeStart = std::min(changeStart, (*list)[i]->start);
            changeEnd = std::max(changeEnd, (*list)[i]->end);
        }
    }

    // Resume from the last kept state a step or more before the change: every step before
    // it saw the same zooms.
    std::size_t kept = 0;
    const double firstStep = changeStart / step - 2;
    if (firstStep >= double(keptEvery))
        kept = std::min(std::size_t(firstStep) / keptEvery, earlier.springs_.size() - 1);
    if (kept == 0) {
        simulate(sorted, 0, samples, Springs{}, cursor, &earlier, changeEnd);
        return;
    }
    const std::size_t from = kept * keptEvery;
    append(earlier, 0, from);
    springs_.assign(earlier.springs_.begin(), earlier.springs_.begin() + std::ptrdiff_t(kept));
    simulate(sorted, from, samples, earlier.springs_[kept], cursor, &earlier, changeEnd);
}

void CameraPath::simulate(const std::vector<const ZoomSegment*>& sorted, std::size_t from, std::size_t samples,
                          Springs state, const CursorLookup& cursor, const CameraPath* earlier, double reuseFrom)
{
    // Per-step constants of one implicit step of a critically damped spring.
    const double w = omega(speed_);
    const double g = w * w * step;
    const double h = 1 + 2 * w * step;
    const double l = w * w * step * step;
    const double m = 1 / (h + l);

    // Swept in order of start, so each step looks only at the zooms active then.
    std::size_t started = 0;                // sorted[0, started) have started
    std::vector<const ZoomSegment*> active; // of those, the ones not yet ended, in sorted order

    double level = state.level;
    double levelVelocity = state.levelVelocity;
    double cx = state.cx;
    double cy = state.cy;
    double cvx = state.cvx;
    double cvy = state.cvy;
    QPointF aim(state.ax, state.ay);

    springs_.reserve(samples / keptEvery + 1);
    for (std::size_t i = from; i < samples; ++i) {
        const double t = static_cast<double>(i) * step;

        if (i % keptEvery == 0) {
            const Springs now{level, levelVelocity, cx, cy, cvx, cvy, aim.x(), aim.y()};
            const std::size_t k = i / keptEvery;
            // Past the change, in the very state the earlier path had here: the rest is its.
            if (earlier && i > from && t > reuseFrom + step && k < earlier->springs_.size()
                && earlier->springs_[k] == now) {
                append(*earlier, i, earlier->count_);
                springs_.insert(springs_.end(), earlier->springs_.begin() + std::ptrdiff_t(k), earlier->springs_.end());
                return;
            }
            springs_.push_back(now);
        }
        ++simulated_;

        // The active zoom with the highest level; of equal levels the earliest start.
        while (started < sorted.size() && sorted[started]->start <= t)
            active.push_back(sorted[started++]);
        std::erase_if(active, [t](const ZoomSegment* zoom) { return !(t < zoom->end); });
        const ZoomSegment* chosen = nullptr;
        for (const ZoomSegment* zoom : active) {
            if (!chosen || zoom->level > chosen->level)
                chosen = zoom;
        }

        double target = 1;
        double half = 0.5;
        if (chosen) {
            target = std::max(chosen->level, 1.0);
            if (chosen->center) {
                aim = *chosen->center;
            } else if (cursor) {
                if (const std::optional<QPointF> pointer = cursor(t))
                    aim = *pointer;
            }
            half = 0.5 / target;
        }
        const double tx = std::min(std::max(aim.x(), half), 1 - half);
        const double ty = std::min(std::max(aim.y(), half), 1 - half);

        if (i == 0) {
            if (target > 1) {
                cx = tx;
                cy = ty;
            }
        } else {
            const double nextLevel = (h * level + step * levelVelocity + l * target) * m;
            const double nextLevelVelocity = (levelVelocity + g * (target - level)) * m;
            if (nextLevel < 1.01 && target > 1) {
                // Still almost at full frame: jump to the aim so the zoom grows around it
                // instead of sliding across the picture.
                cx = tx;
                cy = ty;
                cvx = 0;
                cvy = 0;
            } else {
                const double nx = (h * cx + step * cvx + l * tx) * m;
                const double nvx = (cvx + g * (tx - cx)) * m;
                const double ny = (h * cy + step * cvy + l * ty) * m;
                const double nvy = (cvy + g * (ty - cy)) * m;
                cx = nx;
                cvx = nvx;
                cy = ny;
                cvy = nvy;
            }
            level = nextLevel;
            levelVelocity = nextLevelVelocity;
        }

        push(level, cx, cy);
    }
}

void CameraPath::push(double level, double x, double y)
{
    if (!open_ || open_->samples.size() == blockSamples) {
        auto block = std::make_shared<Block>();
        block->samples.reserve(blockSamples);
        open_ = block.get();
        blocks_.push_back(std::move(block));
    }
    open_->samples.push_back(Sample{level, x, y});
    ++count_;
}

void CameraPath::append(const CameraPath& earlier, std::size_t from, std::size_t to)
{
    std::size_t i = from;
    while (i < to) {
        const std::size_t b = i / blockSamples;
        const std::size_t within = i % blockSamples;
        const std::shared_ptr<const Block>& block = earlier.blocks_[b];
        const std::size_t end = std::min(to, b * blockSamples + block->samples.size());
        // A whole block of the earlier path that starts where this path's next block would:
        // held as it is. It is never written again (only this path's own open block is).
        if (within == 0 && count_ % blockSamples == 0 && end == b * blockSamples + block->samples.size()) {
            blocks_.push_back(block);
            open_ = nullptr;
            count_ += block->samples.size();
            i = end;
            continue;
        }
        for (; i < end; ++i) {
            const Sample& s = block->samples[i % blockSamples];
            push(s.level, s.x, s.y);
        }
    }
}

std::size_t CameraPath::sharedWith(const CameraPath& other) const noexcept
{
    std::size_t shared = 0;
    for (const auto& block : blocks_)
        if (std::find(other.blocks_.begin(), other.blocks_.end(), block) != other.blocks_.end())
            shared += block->samples.size();
    return shared;
}

bool operator==(const CameraPath::Samples& a, const CameraPath::Samples& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

bool operator==(const CameraPath& a, const CameraPath& b)
{
    return a.speed_ == b.speed_ && a.levels() == b.levels() && a.xs() == b.xs() && a.ys() == b.ys()
        && a.springs_ == b.springs_;
}

CameraPath::State CameraPath::state(double t) const
{
    const std::size_t last = count_ - 1;
    // Before 0 (and for NaN) the first sample; past the end the last one. The index is
    // worked out in doubles first so that no huge or non-finite time is converted.
    double f = t > 0 ? t / step : 0;
    std::size_t i = 0;
    double u = 0;
    if (f >= static_cast<double>(last)) {
        i = last - 1;
        u = 1;
    } else {
        i = static_cast<std::size_t>(f);
        u = std::min(f - static_cast<double>(i), 1.0);
    }
    const auto lerp = [u](double a, double b) { return a + (b - a) * u; };
    const Sample& p = blocks_[i / blockSamples]->samples[i % blockSamples];
    const Sample& q = blocks_[(i + 1) / blockSamples]->samples[(i + 1) % blockSamples];
    return {lerp(p.level, q.level), QPointF(lerp(p.x, q.x), lerp(p.y, q.y))};
}

QRectF CameraPath::crop(double t) const
{
    const State s = state(t);
    if (s.level <= 1.0005)
        return {0, 0, 1, 1};
    const double side = 1 / s.level;
    const double x = std::min(std::max(s.center.x() - side / 2, 0.0), 1 - side);
    const double y = std::min(std::max(s.center.y() - side / 2, 0.0), 1 - side);
    return {x, y, side, side};
}

} // namespace kestrine
