#pragma once
// The one mapping between source time (seconds of the recorded movie) and output time
// (seconds of the edited movie). Built from the trim range, the cuts and the speed ranges
// of an edit into ordered pieces: kept stretches of the source, each at one rate, laid back
// to back on the output. Immutable once built; the conversions are O(log pieces) and never
// allocate, since they run for every output frame and every drawn caption.
#include "core/project/EditRanges.h"

#include <optional>
#include <span>
#include <vector>

namespace kestrine {

class EditPlan {
public:
    struct Piece {
        double sourceStart = 0; // belongs to the piece
        double sourceEnd = 0;   // does not belong to the piece
        double rate = 1;        // at least minimumRate
        double outputStart = 0;

        double outputDuration() const { return (sourceEnd - sourceStart) / rate; }
        friend bool operator==(const Piece&, const Piece&) = default;
    };

    // A stretch between two neighbouring boundaries (and a remnant beside a cut) survives
    // only when strictly longer than this.
    static constexpr double minimumLength = 1.0 / 60.0;
    static constexpr double minimumRate = 0.25;
    // A stretch joins the previous piece when it starts within this of its end at the same rate.
    static constexpr double joinTolerance = 1e-9;
    // A source time this close to the end of the kept material still counts as played.
    static constexpr double endTolerance = 1e-6;

    // A plan without pieces.
    EditPlan() = default;
    // Never fails: degenerate input (an empty, inverted or non-finite trim range, cuts over
    // everything) gives a plan without pieces.
    EditPlan(double trimStart, double trimEnd, std::span<const CutRange> cuts,
             std::span<const SpeedRange> speeds);

    const std::vector<Piece>& pieces() const { return pieces_; }

    // Length of the edited output in seconds; 0 without pieces.
    double outputDuration() const;
    // True when the plan is at most a plain trim: no pieces, or one piece at rate exactly 1.
    bool isSimpleTrim() const;
    // The source time shown at output time t; clamped to the kept material. Without pieces,
    // t itself.
    double sourceTime(double output) const;
    // The output time at which a source moment plays, or nothing when it is not played.
    std::optional<double> outputTime(double source) const;
    // The first source time at or after t that is played, or nothing.
    std::optional<double> nextKeptSource(double after) const;

    friend bool operator==(const EditPlan& a, const EditPlan& b) { return a.pieces_ == b.pieces_; }

private:
    // Index of the last piece whose key is at or before t, or -1 (keys ascending).
    static std::ptrdiff_t lastAtOrBefore(const std::vector<double>& keys, double t);

    std::vector<Piece> pieces_;
    // The pieces' starts on each time line, packed for the conversions' searches.
    std::vector<double> sourceStarts_;
    std::vector<double> outputStarts_;
};

} // namespace kestrine
