#pragma once
// The user's edits of a recording as identified stretches of source time (seconds of the
// recorded movie before any trim, cut or speed change). No invariant is enforced: a start
// after its end, or any rate, is kept as given; the edit plan decides what such values mean.
#include <QUuid>

#include <array>

namespace kestrine {

// A stretch left out of the edited output.
struct CutRange {
    QUuid id;
    double start = 0;
    double end = 0;

    friend bool operator==(const CutRange&, const CutRange&) = default;
};

// A stretch played at another rate: source seconds per output second, so the stretch lasts
// (end − start) / rate on the output.
struct SpeedRange {
    QUuid id;
    double start = 0;
    double end = 0;
    double rate = 1;

    // The rates the editor offers for a stretch, in menu order. Normal speed is not among
    // them: setting a stretch to rate 1 removes its speed ranges instead.
    static constexpr std::array<double, 4> rates{1.5, 2, 4, 8};

    friend bool operator==(const SpeedRange&, const SpeedRange&) = default;
};

// A plain identified stretch (the editor keeps its hidden-pointer stretches in it).
struct TimeRange {
    QUuid id;
    double start = 0;
    double end = 0;

    // Half-open: the start belongs to the range, the end does not.
    bool contains(double t) const { return start <= t && t < end; }

    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

} // namespace kestrine
