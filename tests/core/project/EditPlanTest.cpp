/*
 * Checks how an EditPlan turns a trim, cuts and speed ranges into pieces, and how it converts
 * between source time and output time. A hand-written table fixes the expected pieces, and
 * referencePieces builds the same list a second, slower way; the table, random and odd-value tests
 * compare the plan with it by exact equality. The conversion tests then move through those pieces
 * with outputTime, sourceTime and nextKeptSource, including at boundaries, in gaps and outside the
 * trim. The last test feeds NaN, infinities and inverted ranges and requires finite results.
 */
#include "core/project/EditPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using kestrine::CutRange;
using kestrine::EditPlan;
using kestrine::SpeedRange;
using Piece = EditPlan::Piece;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Both helpers draw a new random identifier per call. Pieces carry no identifier, so the expected
// results stay the same from run to run.
CutRange cut(double start, double end) { return {QUuid::createUuid(), start, end}; }
SpeedRange speed(double start, double end, double rate) { return {QUuid::createUuid(), start, end, rate}; }

// The plan's construction written out step by step with no shortcut: every cut replaces
// every kept range, every boundary pair scans every speed range. The plan must agree with
// it exactly, piece for piece.
std::vector<Piece> referencePieces(double trimStart, double trimEnd, const std::vector<CutRange>& cuts,
                                   const std::vector<SpeedRange>& speeds)
{
    // Written out here instead of read from EditPlan::minimumLength, so changing the plan's
    // constant also means changing this one; otherwise remnants between the two lengths make the
    // comparisons fail.
    const double minimum = 1.0 / 60.0;
    std::vector<std::pair<double, double>> kept;
    // A NaN or infinite trim edge leaves kept empty, and so does a trim whose edges are equal or
    // inverted. With nothing kept, both loops below do nothing and the result has no pieces.
    if (std::isfinite(trimStart) && std::isfinite(trimEnd) && trimStart < trimEnd)
        kept.push_back({trimStart, trimEnd});
    std::vector<CutRange> sorted;
    // A comparison with NaN is false, so this drops cuts with a NaN edge along with empty and
    // inverted ones. It has to happen before the sort, whose comparison would give no consistent
    // order with NaN starts. Infinite edges pass and are handled by the clamping below.
    for (const CutRange& c : cuts)
        if (c.start < c.end)
            sorted.push_back(c);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CutRange& a, const CutRange& b) { return a.start < b.start; });
    for (const CutRange& c : sorted) {
        std::vector<std::pair<double, double>> next;
        for (const auto& [lo, hi] : kept) {
            // Strict on both sides, so a cut that merely touches a range leaves it whole. After
            // cut 2 to 3, cut 3 to 4 does not touch 0 to 2 but shortens 3 to 10 to 4 to 10.
            if (c.end > lo && hi > c.start) {
                // When the cut starts at or before lo, the difference is zero or negative and no
                // left part remains. The test is strict: a cut from 1/60 leaves exactly a
                // sixtieth, which is dropped, while a cut from 0.02 leaves a piece.
                if (std::min(c.start, hi) - lo > minimum)
                    next.push_back({lo, std::min(c.start, hi)});
                if (hi - std::max(lo, c.end) > minimum)
                    next.push_back({std::max(lo, c.end), hi});
            } else {
                // An untouched range is not measured here. A trim of exactly a sixtieth gets
                // through and is dropped later, where boundary pairs are measured.
                next.push_back({lo, hi});
            }
        }
        kept = next;
    }
    std::vector<Piece> pieces;
    double output = 0;
    for (const auto& [lo, hi] : kept) {
        // Boundaries split the kept range wherever the rate might change, so one rate holds
        // between two neighbours.
        std::vector<double> bounds{lo, hi};
        for (const SpeedRange& s : speeds) {
            // An inverted range can pass this test: 6 to 3 inside 0 to 10 adds the boundaries 6
            // and 3, though it never sets a rate. A NaN edge fails one of the comparisons, so such
            // a range adds nothing. Infinite edges are clamped to lo and hi on the next two lines.
            if (s.end > lo && s.start < hi) {
                bounds.push_back(std::max(lo, s.start));
                bounds.push_back(std::min(hi, s.end));
            }
        }
        std::sort(bounds.begin(), bounds.end());
        // unique removes neighbours only, so it relies on the sort before it. Shared edges are
        // common: touching ranges both add the point where they meet.
        bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            const double l = bounds[i], h = bounds[i + 1];
            // A dropped sliver does not advance output, so it becomes a gap in source time but not
            // in output time. A speed range from 5 to 5.01 leaves pieces ending at 5 and starting
            // at 5.01, and the second starts at output 5.
            if (h - l <= minimum)
                continue;
            // The midpoint stands for the whole pair because no speed range has an edge strictly
            // inside it. The loop below does not stop at a match, so the last range in list order
            // wins: with 2 to 6 at rate 2 and then 4 to 8 at rate 4, the midpoint 5 of the pair 4
            // to 6 gets 4.
            const double m = (l + h) * 0.5;
            double rate = 1;
            for (const SpeedRange& s : speeds)
                if (s.start <= m && m < s.end)
                    rate = s.rate;
            // NaN compares false with 0.25, so it needs its own test to be raised to the minimum.
            // Zero, negative rates and minus infinity are caught by the comparison, which rules
            // out division by zero below. Plus infinity stays as it is.
            if (rate < 0.25 || std::isnan(rate))
                rate = 0.25;
            // Joining undoes boundaries that changed nothing: an inverted range 6 to 3 splits 0 to
            // 10 in three, and all three join again at rate 1. The joined piece keeps its first
            // outputStart. A gap left by a sliver is far wider than 1e-9, so the pieces beside it
            // stay apart.
            if (!pieces.empty() && std::abs(pieces.back().sourceEnd - l) < 1e-9 && pieces.back().rate == rate)
                pieces.back().sourceEnd = h;
            else
                pieces.push_back({l, h, rate, output});
            // Advances for joined and new pieces alike, since the next piece starts where this
            // stretch ends on the output. At an infinite rate the step is 0.
            output += (h - l) / rate;
        }
    }
    return pieces;
}

// Expected pieces are listed as source start, source end, rate and output start. In the table,
// simple is true when there is no piece or a single piece at rate 1, so a cut that only shortens
// one end still counts as simple.
struct PlanCase {
    const char* name;
    double trimStart, trimEnd;
    std::vector<CutRange> cuts;
    std::vector<SpeedRange> speeds;
    std::vector<Piece> pieces;
    double duration;
    bool simple;
};

} // namespace

TEST(EditPlan, BuildsPiecesFromTrimsCutsAndSpeeds)
{
    // To check a row, add up lengths divided by rates. In "speed range across a cut", 0 to 3 lasts
    // 3 s, 3 to 4 at rate 2 lasts 0.5 s, so the piece from 5 starts at 3.5, lasts another 0.5 s,
    // and the last piece runs from 4 to 8.
    const std::vector<PlanCase> cases = {
        {"plain trim", 0, 10, {}, {}, {{0, 10, 1, 0}}, 10, true},
        {"empty trim", 5, 5, {}, {}, {}, 0, true},
        {"inverted trim", 6, 5, {}, {}, {}, 0, true},
        {"trim of a sixtieth", 0, 1.0 / 60.0, {}, {}, {}, 0, true},
        {"one cut", 0, 10, {cut(2, 3)}, {}, {{0, 2, 1, 0}, {3, 10, 1, 2}}, 9, false},
        {"short left remnant dropped", 0, 10, {cut(0.01, 5)}, {}, {{5, 10, 1, 0}}, 5, true},
        {"remnant of exactly a sixtieth dropped", 0, 10, {cut(1.0 / 60.0, 5)}, {}, {{5, 10, 1, 0}}, 5, true},
        {"remnant just over a sixtieth kept", 0, 10, {cut(0.02, 5)}, {}, {{0, 0.02, 1, 0}, {5, 10, 1, 0.02}}, 5.02, false},
        {"overlapping unsorted cuts", 0, 10, {cut(5, 7), cut(4, 6)}, {}, {{0, 4, 1, 0}, {7, 10, 1, 4}}, 7, false},
        {"touching cuts", 0, 10, {cut(3, 4), cut(2, 3)}, {}, {{0, 2, 1, 0}, {4, 10, 1, 2}}, 8, false},
        {"cut outside, empty and inverted cuts", 0, 10, {cut(12, 15), cut(3, 3), cut(4, 2)}, {}, {{0, 10, 1, 0}}, 10, true},
        {"cuts over both ends", 0, 10, {cut(9, 20), cut(-5, 1)}, {}, {{1, 9, 1, 0}}, 8, true},
        {"cut over everything", 0, 10, {cut(-1, 11)}, {}, {}, 0, true},
        {"cut nested in a cut", 0, 10, {cut(2, 8), cut(3, 4)}, {}, {{0, 2, 1, 0}, {8, 10, 1, 2}}, 4, false},
        {"one speed range", 0, 10, {}, {speed(2, 4, 2)}, {{0, 2, 1, 0}, {2, 4, 2, 2}, {4, 10, 1, 3}}, 9, false},
        {"later speed range wins", 0, 10, {}, {speed(2, 6, 2), speed(4, 8, 4)},
         {{0, 2, 1, 0}, {2, 4, 2, 2}, {4, 8, 4, 3}, {8, 10, 1, 4}}, 6, false},
        {"later speed range wins, other order", 0, 10, {}, {speed(4, 8, 4), speed(2, 6, 2)},
         {{0, 2, 1, 0}, {2, 6, 2, 2}, {6, 8, 4, 4}, {8, 10, 1, 4.5}}, 6.5, false},
        {"touching ranges of one rate join", 0, 10, {}, {speed(2, 4, 2), speed(4, 6, 2)},
         {{0, 2, 1, 0}, {2, 6, 2, 2}, {6, 10, 1, 4}}, 8, false},
        {"rate below the minimum", 0, 10, {}, {speed(2, 4, 0.1)}, {{0, 2, 1, 0}, {2, 4, 0.25, 2}, {4, 10, 1, 10}}, 16, false},
        {"rate zero", 0, 10, {}, {speed(2, 4, 0)}, {{0, 2, 1, 0}, {2, 4, 0.25, 2}, {4, 10, 1, 10}}, 16, false},
        {"negative rate", 0, 10, {}, {speed(2, 4, -3)}, {{0, 2, 1, 0}, {2, 4, 0.25, 2}, {4, 10, 1, 10}}, 16, false},
        {"slowest rate", 0, 10, {}, {speed(0, 1, 0.25)}, {{0, 1, 0.25, 0}, {1, 10, 1, 4}}, 13, false},
        {"fastest offered rate", 0, 10, {}, {speed(0, 8, 8)}, {{0, 8, 8, 0}, {8, 10, 1, 1}}, 3, false},
        {"sliver before a rate-1 range", 0, 10, {}, {speed(0.01, 5, 1)}, {{0.01, 10, 1, 0}}, 9.99, true},
        {"sliver speed range dropped", 0, 10, {}, {speed(5, 5.01, 2)}, {{0, 5, 1, 0}, {5.01, 10, 1, 5}}, 9.99, false},
        {"inverted speed range only adds boundaries", 0, 10, {}, {speed(6, 3, 4)}, {{0, 10, 1, 0}}, 10, true},
        {"speed range past the trim", 0, 10, {}, {speed(-5, 20, 2)}, {{0, 10, 2, 0}}, 5, false},
        {"speed range across a cut", 0, 10, {cut(4, 5)}, {speed(3, 6, 2)},
         {{0, 3, 1, 0}, {3, 4, 2, 3}, {5, 6, 2, 3.5}, {6, 10, 1, 4}}, 8, false},
        {"trim inside speed and cut edges", 2, 8, {cut(1, 3)}, {speed(7, 9, 4)}, {{3, 7, 1, 0}, {7, 8, 4, 4}}, 4.25, false},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const EditPlan plan(c.trimStart, c.trimEnd, c.cuts, c.speeds);
        // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(plan.pieces().size(), c.pieces.size());
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_DOUBLE_EQ(plan.pieces()[i].sourceStart, c.pieces[i].sourceStart) << "piece " << i;
            EXPECT_DOUBLE_EQ(plan.pieces()[i].sourceEnd, c.pieces[i].sourceEnd) << "piece " << i;
            EXPECT_DOUBLE_EQ(plan.pieces()[i].rate, c.pieces[i].rate) << "piece " << i;
            // Output starts are running sums of divided lengths, so they may collect rounding that
            // the source edges do not.
            EXPECT_NEAR(plan.pieces()[i].outputStart, c.pieces[i].outputStart, 1e-12) << "piece " << i;
        }
        EXPECT_NEAR(plan.outputDuration(), c.duration, 1e-12);
        EXPECT_EQ(plan.isSimpleTrim(), c.simple);
        // Compared without tolerance. A rewrite of the plan that is equal on paper but adds or
        // divides in another order can fail here.
        EXPECT_EQ(plan.pieces(), referencePieces(c.trimStart, c.trimEnd, c.cuts, c.speeds));
    }
}

TEST(EditPlan, ConvertsBetweenSourceAndOutputTime)
{
    // Leaves the pieces 0 to 2 and 3 to 10, with the second starting at output 2.
    const EditPlan cutPlan(0, 10, std::vector{cut(2, 3)}, {});
    EXPECT_EQ(cutPlan.outputTime(2.5), std::nullopt);
    EXPECT_EQ(cutPlan.nextKeptSource(2.5), 3.0);
    EXPECT_EQ(cutPlan.outputTime(3), 2.0);
    EXPECT_EQ(cutPlan.outputTime(1.5), 1.5);
    EXPECT_EQ(cutPlan.sourceTime(2), 3.0); // a boundary belongs to the later piece
    EXPECT_EQ(cutPlan.sourceTime(1.999), 1.999);
    EXPECT_EQ(cutPlan.nextKeptSource(1), 1.0);

    const EditPlan trim(0, 10, {}, {});
    // Pieces are half-open, but the end of the last one still converts, with a small tolerance:
    // 10.0000005 is accepted and brought back to 10, while 10.01 has no output time.
    EXPECT_EQ(trim.outputTime(10), 10.0);
    EXPECT_EQ(trim.outputTime(10.0000005), 10.0);
    EXPECT_EQ(trim.outputTime(10.01), std::nullopt);
    EXPECT_EQ(trim.outputTime(-0.001), std::nullopt);
    // sourceTime has no empty result, so output times outside the plan are clamped to its first or
    // last source time.
    EXPECT_EQ(trim.sourceTime(100), 10.0);
    EXPECT_EQ(trim.sourceTime(-1), 0.0);
    // Within the end tolerance the time comes back as given and is not pulled to 10, unlike in
    // outputTime.
    EXPECT_EQ(trim.nextKeptSource(10.0000005), 10.0000005);

    const EditPlan late(3, 10, {}, {});
    // A time before the first piece moves forward to its start; after the last piece there is
    // nothing left to move to.
    EXPECT_EQ(late.nextKeptSource(1), 3.0);
    EXPECT_EQ(late.nextKeptSource(11), std::nullopt);

    const EditPlan empty(5, 5, {}, {});
    // Without pieces there is nothing to clamp to, and the output time comes back unchanged. The
    // other two conversions give no value.
    EXPECT_EQ(empty.sourceTime(3), 3.0);
    EXPECT_EQ(empty.outputTime(5), std::nullopt);
    EXPECT_EQ(empty.nextKeptSource(5), std::nullopt);
    EXPECT_EQ(EditPlan(), empty);

    // Speed: 2 to 4 at rate 2 lasts 1 s on the output, from 2 to 3.
    const EditPlan fast(0, 10, {}, std::vector{speed(2, 4, 2)});
    // Output 2.5 is 0.5 s into the fast piece, which covers 1 s of source at rate 2: 2 + 0.5 × 2 =
    // 3.
    EXPECT_EQ(fast.sourceTime(2.5), 3.0);
    EXPECT_EQ(fast.outputTime(3), 2.5);
    EXPECT_EQ(fast.sourceTime(3), 4.0);
    // The last piece starts at source 4 and output 3, so 9.5 maps to 3 + 5.5 = 8.5.
    EXPECT_EQ(fast.outputTime(9.5), 8.5);
    EXPECT_EQ(fast.sourceTime(8.5), 9.5);

    // Gaps: a dropped sliver between pieces is not played, and seeking skips it.
    const EditPlan sliver(0, 10, {}, std::vector{speed(5, 5.01, 2)});
    EXPECT_EQ(sliver.outputTime(5.005), std::nullopt);
    EXPECT_EQ(sliver.nextKeptSource(5.005), 5.01);
    // Output 5 is where the first piece ends and the second begins; the later piece holds it, so
    // the answer jumps over the gap.
    EXPECT_EQ(sliver.sourceTime(5), 5.01);
}

// Random edits over a 600 s recording: overlapping, unsorted and a few inverted cuts and
// speed ranges, rates from 0.25 to 8, edges on a 1/120 s grid so slivers, touching ranges and joined pieces
// all occur. Output → source → output returns the same time, and the output time line is the
// pieces laid back to back.
TEST(EditPlan, RandomEditsRoundTripAndMatchTheStepByStepConstruction)
{
    const std::vector<double> rates{0.25, 0.5, 1, 1.5, 2, 4, 8};
    // Each seed gets its own generator, so the seed shown in the trace can be rerun alone with the
    // same build.
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        // One grid step is half the minimum length: one step is too short to keep, three steps are
        // kept, and two sit right at the limit, where rounding decides and both constructions must
        // round alike.
        auto grid = [&](double lo, double hi) {
            return std::round(std::uniform_real_distribution<double>(lo, hi)(rng) * 120) / 120;
        };
        // The trim is at least 540 s long and at most 19 cuts of up to 20 s remove at most 380 s,
        // so the plan is never empty and the output times drawn below have a real range.
        const double trimStart = grid(0, 30);
        const double trimEnd = grid(570, 600);
        std::vector<CutRange> cuts;
        std::vector<SpeedRange> speeds;
        const int cutCount = int(rng() % 20), speedCount = int(rng() % 20);
        // The shortest ordinary length, 0.005 s, is 0.6 of a step and rounds up to one, so these
        // cuts are not empty. The inverted ones, at i = 6 and 13, may come out with length 0.
        for (int i = 0; i < cutCount; ++i) {
            const double s = grid(-5, 605);
            // Now and then an inverted cut, which the plan skips.
            cuts.push_back(cut(s, s + (i % 7 == 6 ? -grid(0, 5) : grid(0.005, 20))));
        }
        for (int i = 0; i < speedCount; ++i) {
            const double s = grid(-5, 605);
            // Now and then an inverted range, which only adds boundaries.
            speeds.push_back(speed(s, s + (i % 7 == 6 ? -grid(0, 5) : grid(0.005, 40)), rates[rng() % rates.size()]));
        }
        const EditPlan plan(trimStart, trimEnd, cuts, speeds);
        ASSERT_EQ(plan.pieces(), referencePieces(trimStart, trimEnd, cuts, speeds));

        // The remaining checks hold for the pieces on their own, without the reference: long
        // enough, inside the trim, in source order, joined where possible and contiguous on the
        // output.
        double sum = 0;
        for (std::size_t i = 0; i < plan.pieces().size(); ++i) {
            const Piece& p = plan.pieces()[i];
            EXPECT_GT(p.sourceEnd - p.sourceStart, EditPlan::minimumLength);
            EXPECT_GE(p.sourceStart, trimStart);
            EXPECT_LE(p.sourceEnd, trimEnd);
            if (i > 0) {
                const Piece& q = plan.pieces()[i - 1];
                EXPECT_GT(p.sourceStart, q.sourceEnd - 1e-9);
                // Two pieces that meet and share a rate should have been one piece.
                EXPECT_FALSE(std::abs(p.sourceStart - q.sourceEnd) < 1e-9 && p.rate == q.rate);
                EXPECT_NEAR(p.outputStart, q.outputStart + q.outputDuration(), 1e-8);
            }
            sum += p.outputDuration();
        }
        EXPECT_NEAR(plan.outputDuration(), sum, 1e-8);

        std::uniform_real_distribution<double> outputs(0, plan.outputDuration());
        for (int i = 0; i < 2000; ++i) {
            const double t = outputs(rng);
            const double source = plan.sourceTime(t);
            const std::optional<double> back = plan.outputTime(source);
            ASSERT_TRUE(back.has_value()) << t;
            // At a boundary the later piece holds the time; elsewhere the same time comes back.
            EXPECT_NEAR(*back, t, 1e-9) << t;
            // Exact, because sourceTime must land on a time the plan plays, which nextKeptSource
            // hands back untouched.
            EXPECT_EQ(plan.nextKeptSource(source), source);
        }
        // The other direction, with source times that may fall in cuts, in gaps or outside the
        // trim.
        for (int i = 0; i < 2000; ++i) {
            const double x = std::uniform_real_distribution<double>(-10, 610)(rng);
            const std::optional<double> out = plan.outputTime(x);
            // A plain scan with the half-open rule decides which piece holds x, independently of
            // the plan's own lookup.
            const auto holder = std::find_if(plan.pieces().begin(), plan.pieces().end(), [&](const Piece& p) {
                return p.sourceStart <= x && x < p.sourceEnd;
            });
            EXPECT_EQ(out.has_value(), holder != plan.pieces().end() ||
                                           (!plan.pieces().empty() && std::abs(x - plan.pieces().back().sourceEnd) < 1e-6));
            if (holder != plan.pieces().end()) {
                // The tolerance grows with the rate, because converting back multiplies an error
                // in output time by it: 1e-9 s becomes 8e-9 s at rate 8.
                EXPECT_NEAR(plan.sourceTime(*out), x, 1e-9 * holder->rate + 1e-12);
            }
            const std::optional<double> next = plan.nextKeptSource(x);
            if (out) {
                EXPECT_EQ(next, x);
            } else if (next) {
                // A time that is not played must move forward, and to the start of a piece.
                EXPECT_TRUE(std::any_of(plan.pieces().begin(), plan.pieces().end(),
                                        [&](const Piece& p) { return p.sourceStart == *next && *next > x; }));
            }
        }
    }
}

// Ranges read from a file may hold anything. The plan's own rules (rates raised to the
// minimum, inverted cuts skipped, non-finite trims keeping nothing) keep every conversion
// finite and free of division by zero.
TEST(EditPlan, OddRangesNeverGiveANonFiniteTime)
{
    // Holds no expected pieces: the reference construction and the finiteness checks judge these
    // cases.
    struct OddCase {
        const char* name;
        double trimStart, trimEnd;
        std::vector<CutRange> cuts;
        std::vector<SpeedRange> speeds;
    };
    // In "infinite speed edges" the last range covers everything and wins, so 0 to 10 becomes a
    // single piece at rate 8 lasting 1.25 s.
    const std::vector<OddCase> cases = {
        {"NaN rate", 0, 10, {}, {speed(2, 4, notANumber)}},
        {"infinite rate", 0, 10, {}, {speed(2, 4, inf), speed(6, 9, inf)}},
        {"infinite rate at the start", 0, 10, {}, {speed(-1, 3, inf)}},
        {"minus infinite rate", 0, 10, {}, {speed(2, 4, -inf)}},
        {"infinite speed edges", 0, 10, {}, {speed(-inf, 3, 2), speed(7, inf, 4), speed(-inf, inf, 8)}},
        {"NaN speed edges", 0, 10, {}, {speed(notANumber, 4, 2), speed(2, notANumber, 4), speed(notANumber, notANumber, notANumber)}},
        {"inverted speed range", 0, 10, {}, {speed(8, 2, 0)}},
        {"NaN and infinite cuts", 0, 10, {cut(notANumber, 4), cut(2, notANumber), cut(-inf, 1), cut(9, inf)}, {speed(3, 5, notANumber)}},
        {"inverted cut", 0, 10, {cut(7, 3)}, {speed(5, 4, 2)}},
        {"cut from minus to plus infinity", 0, 10, {cut(-inf, inf)}, {}},
        {"infinite trim end", 0, inf, {cut(2, 3)}, {speed(4, 5, 2)}},
        {"infinite trim start", -inf, 10, {}, {}},
        {"NaN trim", notANumber, 10, {}, {}},
        {"huge rate", 0, 10, {}, {speed(2, 4, 1e308)}},
    };
    const double oddInputs[] = {notANumber, inf, -inf, 1e300, -1e300};
    // The odd inputs that lie before any piece. For these nextKeptSource gives the first piece's
    // start; for NaN and the large positive ones it gives nothing.
    const double beforeEverything[] = {-inf, -1e300};
    for (const OddCase& c : cases) {
        SCOPED_TRACE(c.name);
        const EditPlan plan(c.trimStart, c.trimEnd, c.cuts, c.speeds);
        EXPECT_EQ(plan.pieces(), referencePieces(c.trimStart, c.trimEnd, c.cuts, c.speeds));
        EXPECT_TRUE(std::isfinite(plan.outputDuration()));
        for (const Piece& p : plan.pieces()) {
            // A NaN rate would fail this comparison. The rate is not required to be finite, since
            // an infinite one is kept.
            EXPECT_GE(p.rate, EditPlan::minimumRate);
            EXPECT_TRUE(std::isfinite(p.sourceStart) && std::isfinite(p.sourceEnd) && std::isfinite(p.outputStart));
        }
        // The step is 1/16, which a double holds exactly, so t lands precisely on whole-second
        // edges such as 2, 4 and 10 as well as before and after the trim.
        for (double t = -3; t < 14; t += 0.0625) {
            EXPECT_TRUE(std::isfinite(plan.sourceTime(t))) << t;
            if (const auto out = plan.outputTime(t)) {
                EXPECT_TRUE(std::isfinite(*out)) << t;
            }
            if (const auto next = plan.nextKeptSource(t)) {
                EXPECT_TRUE(std::isfinite(*next)) << t;
            }
        }
        // Empty plans are left out because sourceTime hands its input back there, which for NaN or
        // infinity is not finite.
        if (!plan.pieces().empty()) {
            for (double t : oddInputs) {
                EXPECT_TRUE(std::isfinite(plan.sourceTime(t))) << t;
                EXPECT_EQ(plan.outputTime(t), std::nullopt) << t;
                // NaN equals nothing, so find never matches it and it takes the branch that
                // expects no value.
                const bool before = std::find(std::begin(beforeEverything), std::end(beforeEverything), t) !=
                                    std::end(beforeEverything);
                EXPECT_EQ(plan.nextKeptSource(t), before ? std::optional(plan.pieces().front().sourceStart)
                                                         : std::nullopt) << t;
            }
        }
    }

    // The specific outcomes behind those guarantees.
    const EditPlan nanRate(0, 10, {}, std::vector{speed(2, 4, notANumber)});
    // The 2 s stretch at the raised rate 0.25 lasts 8 s, which moves the last piece's start from
    // output 4 to 10.
    EXPECT_EQ(nanRate.pieces(), (std::vector<Piece>{{0, 2, 1, 0}, {2, 4, 0.25, 2}, {4, 10, 1, 10}}));
    // An infinite rate plays its stretch in no time at all: the output goes straight on.
    const EditPlan infiniteRate(0, 10, {}, std::vector{speed(2, 4, inf)});
    EXPECT_EQ(infiniteRate.pieces(), (std::vector<Piece>{{0, 2, 1, 0}, {2, 4, inf, 2}, {4, 10, 1, 2}}));
    // The infinite piece and the one after it both start at output 2. The later one holds the
    // time, so the infinite rate is never multiplied by zero, which would give NaN.
    EXPECT_EQ(infiniteRate.sourceTime(2), 4.0);
    EXPECT_EQ(infiniteRate.outputTime(3), 2.0);
    EXPECT_EQ(infiniteRate.outputDuration(), 8.0);
    const EditPlan infiniteAtStart(0, 10, {}, std::vector{speed(-1, 3, inf)});
    // Multiplying -1 by the first piece's infinite rate would give minus infinity; the time before
    // the start has to give the first source time instead.
    EXPECT_EQ(infiniteAtStart.sourceTime(-1), 0.0);
    EXPECT_EQ(EditPlan(0, inf, {}, {}).pieces().size(), 0u);
    EXPECT_EQ(EditPlan(0, 10, std::vector{cut(7, 3)}, {}).pieces().size(), 1u);
}
