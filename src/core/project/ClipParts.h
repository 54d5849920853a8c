#pragma once
// Operations on the parts of a clip, the stretches between the user's split points: which
// part a time lies in, turning a deleted stretch into a cut, and setting the playback rate
// of a stretch. All times are seconds of source time. New ranges get fresh identifiers;
// untouched ranges keep theirs.
#include "core/project/EditRanges.h"

#include <optional>
#include <span>
#include <vector>

namespace kestrine::ClipParts {

// A closed range of two times; both ends belong to it.
struct ClosedRange {
    double lower = 0;
    double upper = 0;

    friend bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

// The part around t: bounded by the nearest split points, cut edges and trim ends on either
// side (a split belongs to the part starting there). Nothing when t is outside the trim range
// or inside a cut, or the part is 0.01 s or shorter.
std::optional<ClosedRange> part(double t, std::span<const double> splits, std::span<const CutRange> cuts,
                                double trimStart, double trimEnd);

// The cuts after deleting `range`: cuts overlapping it or within 1 ms of it merge with it
// into one new cut; the list comes back sorted by start.
std::vector<CutRange> cuts(std::span<const CutRange> current, ClosedRange deleting);

// The speed ranges after setting `range` to `rate`: overlapping ranges keep only their parts
// outside it, and a new range at `rate` covers it unless the rate is exactly 1. Sorted by start.
std::vector<SpeedRange> speeds(std::span<const SpeedRange> current, ClosedRange setting, double rate);

} // namespace kestrine::ClipParts
