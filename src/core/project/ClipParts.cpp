#include "core/project/ClipParts.h"

#include <algorithm>
#include <cmath>

namespace kestrine::ClipParts {

namespace {

// A cut joins a deleted stretch that it overlaps or comes this close to.
constexpr double joinDistance = 0.001;
// A part must be longer than this to be a part.
constexpr double shortestPart = 0.01;

// Ascending by start, stable. A start that is not a number sorts after every other and
// equal to the other such starts, so the ordering stays strict and weak whatever a file held.
template <typename Range>
void sortByStart(std::vector<Range>& ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return !std::isnan(a.start) && (std::isnan(b.start) || a.start < b.start);
    });
}

} // namespace

std::optional<ClosedRange> part(double t, std::span<const double> splits, std::span<const CutRange> cuts,
                                double trimStart, double trimEnd)
{
    // A time that is not a number lies in no part.
    if (std::isnan(t) || t < trimStart || t > trimEnd)
        return std::nullopt;
    for (const CutRange& cut : cuts)
        if (cut.start <= t && t < cut.end)
            return std::nullopt;

    std::optional<double> lower, upper;
    const auto consider = [&](double point) {
        if (point <= t) {
            if (!lower || point > *lower)
                lower = point;
        } else if (point > t) {
            if (!upper || point < *upper)
                upper = point;
        }
    };
    for (double split : splits)
        consider(split);
    for (const CutRange& cut : cuts) {
        consider(cut.start);
        consider(cut.end);
    }
    consider(trimStart);
    consider(trimEnd);

    const ClosedRange range{lower.value_or(trimStart), upper.value_or(trimEnd)};
    if (range.upper - range.lower > shortestPart)
        return range;
    return std::nullopt;
}

std::vector<CutRange> cuts(std::span<const CutRange> current, ClosedRange deleting)
{
    double lo = deleting.lower;
    double hi = deleting.upper;
    std::vector<CutRange> result;
    result.reserve(current.size() + 1);
    // One pass in list order: a cut passed over is not looked at again, even when the
    // running range later grows towards it.
    for (const CutRange& cut : current) {
        if (cut.end >= lo - joinDistance && cut.start <= hi + joinDistance) {
            lo = std::min(lo, cut.start);
            hi = std::max(hi, cut.end);
        } else {
            result.push_back(cut);
        }
    }
    result.push_back({QUuid::createUuid(), lo, hi});
    sortByStart(result);
    return result;
}

std::vector<SpeedRange> speeds(std::span<const SpeedRange> current, ClosedRange setting, double rate)
{
    const double lo = setting.lower;
    const double hi = setting.upper;
    std::vector<SpeedRange> result;
    result.reserve(current.size() + 2);
    for (const SpeedRange& range : current) {
        if (range.end <= lo || range.start >= hi) {
            result.push_back(range); // touching is not overlapping
            continue;
        }
        // Remnants of any length stay, however short.
        if (range.start < lo)
            result.push_back({QUuid::createUuid(), range.start, lo, range.rate});
        if (range.end > hi)
            result.push_back({QUuid::createUuid(), hi, range.end, range.rate});
    }
    if (rate != 1)
        result.push_back({QUuid::createUuid(), lo, hi, rate});
    sortByStart(result);
    return result;
}

} // namespace kestrine::ClipParts
