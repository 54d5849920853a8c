#include "core/project/EditPlan.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kestrine {

namespace {

struct KeptRange {
    double lo;
    double hi;
};

bool longerThanMinimum(double lo, double hi) { return hi - lo > EditPlan::minimumLength; }

// Branch-free searches over ascending keys: the work per step is a compare and a
// conditional move, so a search costs a few nanoseconds whatever the pattern of the times.
// `strict` false: the first index whose key is > t; true: the first whose key is >= t.
template <bool strict>
std::size_t searchBound(const double* keys, std::size_t n, double t)
{
    if (n == 0)
        return 0;
    const double* base = keys;
    while (n > 1) {
        const std::size_t half = n / 2;
        const bool before = strict ? base[half] < t : base[half] <= t;
        base = before ? base + half : base;
        n -= half;
    }
    const bool before = strict ? *base < t : *base <= t;
    return std::size_t(base - keys) + (before ? 1 : 0);
}

std::size_t upperBound(const std::vector<double>& keys, double t)
{
    return searchBound<false>(keys.data(), keys.size(), t);
}

std::size_t lowerBound(const std::vector<double>& keys, double t)
{
    return searchBound<true>(keys.data(), keys.size(), t);
}

// The kept ranges: the trim range minus the cuts. Cuts are taken by ascending start, so a left
// remnant ends at or before every later cut's start and no later cut can touch it: only the
// last kept range is ever split again. That makes one pass over the sorted cuts give exactly
// what replacing every kept range for every cut gives.
std::vector<KeptRange> keptRanges(double trimStart, double trimEnd, std::span<const CutRange> cuts)
{
    // A non-finite trim end would make every conversion infinite; keep nothing instead.
    if (!(std::isfinite(trimStart) && std::isfinite(trimEnd) && trimStart < trimEnd))
        return {};

    // Cuts whose start is not before their end are skipped wherever they sit in the order,
    // so they are dropped before sorting; this also keeps NaN out of the comparison.
    std::vector<const CutRange*> order;
    order.reserve(cuts.size());
    for (const CutRange& cut : cuts)
        if (cut.start < cut.end)
            order.push_back(&cut);
    std::stable_sort(order.begin(), order.end(),
                     [](const CutRange* a, const CutRange* b) { return a->start < b->start; });

    std::vector<KeptRange> kept;
    std::optional<KeptRange> last = KeptRange{trimStart, trimEnd};
    for (const CutRange* cut : order) {
        if (!last)
            break;
        const auto [lo, hi] = *last;
        if (!(cut->end > lo && hi > cut->start))
            continue;
        const double leftHi = std::min(cut->start, hi);
        if (longerThanMinimum(lo, leftHi))
            kept.push_back({lo, leftHi});
        const double rightLo = std::max(lo, cut->end);
        if (longerThanMinimum(rightLo, hi))
            last = KeptRange{rightLo, hi};
        else
            last.reset();
    }
    if (last)
        kept.push_back(*last);
    return kept;
}

// The rate of every stretch of the source, answered by the last speed range in list order
// that contains a time. Proper ranges (start < end) are the only ones that can contain a
// time; their edges, sorted and unique, cut the source into elementary intervals, and each
// interval gets the rate of the last range covering it (painted from the back of the list,
// skipping painted intervals, so the work is linear in the intervals).
class RateMap {
public:
    explicit RateMap(std::span<const SpeedRange> speeds)
    {
        struct Edge {
            double value;
            std::size_t slot; // 2k: start of the k-th proper range, 2k + 1: its end
        };
        std::vector<Edge> sorted;
        std::vector<const SpeedRange*> proper;
        for (const SpeedRange& s : speeds) {
            if (s.start < s.end) {
                sorted.push_back({s.start, 2 * proper.size()});
                sorted.push_back({s.end, 2 * proper.size() + 1});
                proper.push_back(&s);
            } else if (s.start >= s.end) {
                // Inverted or empty, but not NaN: it only adds boundaries.
                inverted_.push_back({s.start, s.end});
            }
        }
        std::sort(sorted.begin(), sorted.end(), [](const Edge& a, const Edge& b) { return a.value < b.value; });
        std::vector<std::size_t> indexOfSlot(sorted.size());
        for (const Edge& edge : sorted) {
            if (edges_.empty() || edges_.back() != edge.value)
                edges_.push_back(edge.value);
            indexOfSlot[edge.slot] = edges_.size() - 1;
        }

        const std::size_t intervals = edges_.size() > 1 ? edges_.size() - 1 : 0;
        rates_.assign(intervals, 1.0);
        std::vector<std::size_t> nextUnpainted(intervals + 1);
        std::iota(nextUnpainted.begin(), nextUnpainted.end(), std::size_t(0));
        const auto find = [&](std::size_t i) {
            std::size_t root = i;
            while (nextUnpainted[root] != root)
                root = nextUnpainted[root];
            while (nextUnpainted[i] != root) {
                const std::size_t next = nextUnpainted[i];
                nextUnpainted[i] = root;
                i = next;
            }
            return root;
        };
        for (std::size_t k = proper.size(); k-- > 0;) {
            const std::size_t end = indexOfSlot[2 * k + 1];
            for (std::size_t i = find(indexOfSlot[2 * k]); i < end; i = find(i)) {
                rates_[i] = proper[k]->rate;
                nextUnpainted[i] = i + 1;
            }
        }
    }

    // Walks the source once in ascending order; every question it answers must come at or
    // after the previous one, which the plan's kept ranges and their boundary pairs do.
    class Cursor {
    public:
        explicit Cursor(const RateMap& map) : map_(map) {}

        // The sorted unique boundaries of the kept range (lo, hi): its ends, every proper
        // edge strictly inside it, and both ends of every inverted range lying strictly
        // inside it (an inverted range reaches into (lo, hi) exactly when both its ends lie
        // strictly inside). Edges of ranges reaching past lo or hi clamp onto lo or hi, which
        // are already there.
        void boundaries(double lo, double hi, std::vector<double>& out)
        {
            const std::vector<double>& edges = map_.edges_;
            while (afterLo_ < edges.size() && edges[afterLo_] <= lo)
                ++afterLo_;
            atHi_ = std::max(atHi_, afterLo_);
            while (atHi_ < edges.size() && edges[atHi_] < hi)
                ++atHi_;
            out.clear();
            out.push_back(lo);
            out.insert(out.end(), edges.begin() + std::ptrdiff_t(afterLo_), edges.begin() + std::ptrdiff_t(atHi_));
            bool unsorted = false;
            for (const auto& [start, end] : map_.inverted_) {
                if (end > lo && start < hi) {
                    out.push_back(std::max(lo, start));
                    out.push_back(std::min(hi, end));
                    unsorted = true;
                }
            }
            out.push_back(hi);
            if (unsorted) {
                std::sort(out.begin(), out.end());
                out.erase(std::unique(out.begin(), out.end()), out.end());
            }
        }

        // The rate at time m, raised to the plan's minimum (NaN included); 1 when no range
        // holds m.
        double rateAt(double m)
        {
            const std::vector<double>& edges = map_.edges_;
            while (afterM_ < edges.size() && edges[afterM_] <= m)
                ++afterM_;
            double rate = 1;
            if (afterM_ != 0 && afterM_ != edges.size())
                rate = map_.rates_[afterM_ - 1];
            if (rate < EditPlan::minimumRate || std::isnan(rate))
                rate = EditPlan::minimumRate;
            return rate;
        }

    private:
        const RateMap& map_;
        std::size_t afterLo_ = 0; // first edge > the current lo
        std::size_t atHi_ = 0;    // first edge >= the current hi
        std::size_t afterM_ = 0;  // first edge > the current midpoint
    };

private:
    std::vector<double> edges_;
    std::vector<double> rates_; // rates_[i]: the raw rate over (edges_[i], edges_[i + 1])
    std::vector<std::pair<double, double>> inverted_;
};

} // namespace

EditPlan::EditPlan(double trimStart, double trimEnd, std::span<const CutRange> cuts,
                   std::span<const SpeedRange> speeds)
{
    const std::vector<KeptRange> kept = keptRanges(trimStart, trimEnd, cuts);
    if (kept.empty())
        return;

    const RateMap rates(speeds);
    RateMap::Cursor cursor(rates);
    std::vector<double> bounds;
    double outputTime = 0;
    for (const auto& [lo, hi] : kept) {
        cursor.boundaries(lo, hi, bounds);
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            const double l = bounds[i];
            const double h = bounds[i + 1];
            // A sliver is left out as if it were cut: no piece, and the output does not advance.
            if (!longerThanMinimum(l, h))
                continue;
            const double rate = cursor.rateAt((l + h) * 0.5);
            if (!pieces_.empty() && std::abs(pieces_.back().sourceEnd - l) < joinTolerance &&
                pieces_.back().rate == rate) {
                pieces_.back().sourceEnd = h;
            } else {
                pieces_.push_back({l, h, rate, outputTime});
            }
            outputTime += (h - l) / rate;
        }
    }
    sourceStarts_.reserve(pieces_.size());
    outputStarts_.reserve(pieces_.size());
    for (const Piece& piece : pieces_) {
        sourceStarts_.push_back(piece.sourceStart);
        outputStarts_.push_back(piece.outputStart);
    }
}

std::ptrdiff_t EditPlan::lastAtOrBefore(const std::vector<double>& keys, double t)
{
    return std::ptrdiff_t(upperBound(keys, t)) - 1;
}

double EditPlan::outputDuration() const
{
    if (pieces_.empty())
        return 0;
    return pieces_.back().outputStart + pieces_.back().outputDuration();
}

bool EditPlan::isSimpleTrim() const
{
    return pieces_.empty() || (pieces_.size() == 1 && pieces_.front().rate == 1);
}

double EditPlan::sourceTime(double output) const
{
    if (pieces_.empty())
        return output;
    // The last piece starting on the output at or before t; the first when none does (a NaN
    // time included, since it is at or before nothing).
    const Piece* piece = &pieces_[std::size_t(std::max<std::ptrdiff_t>(0, lastAtOrBefore(outputStarts_, output)))];
    const double offset = std::min(output - piece->outputStart, piece->outputDuration());
    if (!(offset > 0))
        return piece->sourceStart; // also a NaN offset, and never 0 × an infinite rate
    return piece->sourceStart + offset * piece->rate;
}

std::optional<double> EditPlan::outputTime(double source) const
{
    if (pieces_.empty())
        return std::nullopt;
    // Pieces are sorted and disjoint: only the last one starting at or before x can hold x.
    if (const std::ptrdiff_t i = lastAtOrBefore(sourceStarts_, source); i >= 0) {
        const Piece& piece = pieces_[std::size_t(i)];
        if (piece.sourceStart <= source && source < piece.sourceEnd)
            return (source - piece.sourceStart) / piece.rate + piece.outputStart;
    }
    if (std::abs(source - pieces_.back().sourceEnd) < endTolerance)
        return outputDuration();
    return std::nullopt;
}

std::optional<double> EditPlan::nextKeptSource(double after) const
{
    if (pieces_.empty() || std::isnan(after))
        return std::nullopt;
    const std::size_t next = lowerBound(sourceStarts_, after);
    // The piece before the first one starting at or after t may still hold t.
    if (next != 0) {
        const Piece& previous = pieces_[next - 1];
        if (previous.sourceStart <= after && after < previous.sourceEnd)
            return after;
    }
    if (std::abs(after - pieces_.back().sourceEnd) < endTolerance)
        return after;
    if (next != pieces_.size())
        return pieces_[next].sourceStart;
    return std::nullopt;
}

} // namespace kestrine
