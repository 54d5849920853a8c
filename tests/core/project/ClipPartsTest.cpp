/*
 * Checks the arithmetic on a clip's timeline: finding the part around a time, adding a cut to a
 * list, and setting a rate over a stretch. Each call takes the present lists and returns a result,
 * which the tests compare by bounds, order and identifier. A range the edit doesn't touch must
 * come back equal, identifier included, while a merged, shortened or added one must carry a new
 * identifier. Bounds are compared exactly, since they are expected to be carried over from the
 * input and not recalculated.
 */
#include "core/project/ClipParts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kestrine::CutRange;
using kestrine::SpeedRange;
using kestrine::ClipParts::ClosedRange;
namespace ClipParts = kestrine::ClipParts;

namespace {

CutRange cut(double start, double end) { return {QUuid::createUuid(), start, end}; }
SpeedRange speed(double start, double end, double rate) { return {QUuid::createUuid(), start, end, rate}; }

// Fresh means neither null nor one of the identifiers that went in. It doesn't compare results
// with each other.
bool isFresh(const QUuid& id, std::initializer_list<QUuid> known)
{
    return !id.isNull() && std::find(known.begin(), known.end(), id) == known.end();
}

} // namespace

TEST(ClipParts, PartAroundATime)
{
    struct Case {
        const char* name;
        double t;
        std::vector<double> splits;
        std::vector<CutRange> cuts;
        std::optional<ClosedRange> expected;
    };
    // All cases share the trim 0 … 10. Trim bounds, splits and cut edges delimit the parts, and
    // each part includes its start but not its end, so 4 falls in 4 … 10 and 10 in none. In the
    // unsorted case, time 7 has the cut's end 6.5 as the nearest edge below and the split 8 as the
    // nearest above, giving 6.5 … 8.
    const std::vector<Case> cases = {
        {"before the split", 2, {4}, {}, ClosedRange{0, 4}},
        {"a split belongs to the part starting there", 4, {4}, {}, ClosedRange{4, 10}},
        {"at the trim end", 10, {4}, {}, std::nullopt},
        {"after the trim end", 10.5, {4}, {}, std::nullopt},
        {"before the trim start", -0.5, {4}, {}, std::nullopt},
        {"at the trim start", 0, {4}, {}, ClosedRange{0, 4}},
        {"a part of 0.005 s", 4.002, {4, 4.005}, {}, std::nullopt},
        {"inside a cut", 5.5, {}, {cut(5, 6)}, std::nullopt},
        {"at a cut's end", 6, {}, {cut(5, 6)}, ClosedRange{6, 10}},
        {"before a cut", 2, {}, {cut(5, 6)}, ClosedRange{0, 5}},
        {"split outside the trim", 2, {-1, 12}, {}, ClosedRange{0, 10}},
        {"unsorted splits and cuts", 7, {9, 3, 8}, {cut(6, 6.5), cut(1, 2)}, ClosedRange{6.5, 8}},
        {"not a number", std::nan(""), {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipParts::part(c.t, c.splits, c.cuts, 0, 10), c.expected);
    }
}

TEST(ClipParts, DeletingMergesNearbyCutsIntoOneNewCut)
{
    const CutRange a = cut(2, 3);
    {
        // The gap from 3 to 3.0005 is small enough to join, so one cut 2 … 4 replaces both. The
        // next block's gap of 0.002 is too wide and leaves two cuts.
        const auto result = ClipParts::cuts(std::vector{a}, {3.0005, 4});
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].start, 2);
        EXPECT_EQ(result[0].end, 4);
        EXPECT_TRUE(isFresh(result[0].id, {a.id}));
    }
    {
        const auto result = ClipParts::cuts(std::vector{a}, {3.002, 4});
        ASSERT_EQ(result.size(), 2u);
        EXPECT_EQ(result[0], a); // untouched, identifier and all
        EXPECT_EQ(result[1].start, 3.002);
        EXPECT_EQ(result[1].end, 4);
        EXPECT_TRUE(isFresh(result[1].id, {a.id}));
    }
    {
        // One pass in list order: the first cut is passed over before the range grows to it.
        const CutRange late = cut(3.5, 4), early = cut(2.9, 3.6);
        // 3.5 … 4 is compared with 2 … 3 and kept; then 2.9 … 3.6 stretches the new cut to 2 …
        // 3.6. The result therefore holds two overlapping cuts, 2 … 3.6 and 3.5 … 4.
        const auto result = ClipParts::cuts(std::vector{late, early}, {2, 3});
        ASSERT_EQ(result.size(), 2u);
        EXPECT_EQ(result[0].start, 2);
        EXPECT_EQ(result[0].end, 3.6);
        EXPECT_TRUE(isFresh(result[0].id, {late.id, early.id}));
        EXPECT_EQ(result[1], late);
    }
    {
        // Cuts far away stay; the list comes back sorted by start.
        const CutRange far = cut(8, 9), before = cut(0, 0.5), inside = cut(4.2, 4.4);
        const auto result = ClipParts::cuts(std::vector{far, inside, before}, {4, 5});
        ASSERT_EQ(result.size(), 3u);
        EXPECT_EQ(result[0], before);
        EXPECT_EQ(result[1].start, 4);
        EXPECT_EQ(result[1].end, 5);
        EXPECT_TRUE(isFresh(result[1].id, {far.id, before.id, inside.id}));
        EXPECT_EQ(result[2], far);
    }
}

TEST(ClipParts, SettingARateSplitsOverlappingRanges)
{
    const SpeedRange wide = speed(1, 5, 4);
    {
        // Setting rate 2 over 2 … 4 leaves the old rate 4 on both sides, as 1 … 2 and 4 … 5.
        const auto result = ClipParts::speeds(std::vector{wide}, {2, 4}, 2);
        ASSERT_EQ(result.size(), 3u);
        const double expected[3][3] = {{1, 2, 4}, {2, 4, 2}, {4, 5, 4}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(result[i].start, expected[i][0]);
            EXPECT_EQ(result[i].end, expected[i][1]);
            EXPECT_EQ(result[i].rate, expected[i][2]);
            EXPECT_TRUE(isFresh(result[i].id, {wide.id}));
        }
        // Both remnants come from one range, and the check against its old identifier wouldn't
        // notice if they shared a new one.
        EXPECT_NE(result[0].id, result[2].id);
    }
    {
        // Rate 1 removes the stretch's speed ranges and adds none.
        const auto result = ClipParts::speeds(std::vector{wide}, {2, 4}, 1);
        ASSERT_EQ(result.size(), 2u);
        EXPECT_EQ(result[0].start, 1);
        EXPECT_EQ(result[0].end, 2);
        EXPECT_EQ(result[1].start, 4);
        EXPECT_EQ(result[1].end, 5);
        EXPECT_EQ(result[1].rate, 4);
    }
    {
        // Touching is not overlapping: the old range keeps its identifier.
        const SpeedRange touching = speed(1, 2, 4);
        const auto result = ClipParts::speeds(std::vector{touching}, {2, 3}, 8);
        ASSERT_EQ(result.size(), 2u);
        EXPECT_EQ(result[0], touching);
        EXPECT_EQ(result[1].start, 2);
        EXPECT_EQ(result[1].end, 3);
        EXPECT_EQ(result[1].rate, 8);
        EXPECT_TRUE(isFresh(result[1].id, {touching.id}));
    }
    {
        // A range inside the stretch disappears; tiny remnants stay; the result is sorted.
        const SpeedRange inner = speed(2.5, 3, 8), edge = speed(1.9999, 2.0001, 2), later = speed(7, 8, 1.5);
        // Of 1.9999 … 2.0001 only the 0.0001 s before the stretch remains, at its old rate 2; the
        // part after 2 gives way to the new rate 4.
        const auto result = ClipParts::speeds(std::vector{later, inner, edge}, {2, 4}, 4);
        ASSERT_EQ(result.size(), 3u);
        EXPECT_EQ(result[0].start, 1.9999);
        EXPECT_EQ(result[0].end, 2);
        EXPECT_EQ(result[0].rate, 2);
        EXPECT_TRUE(isFresh(result[0].id, {edge.id}));
        EXPECT_EQ(result[1].start, 2);
        EXPECT_EQ(result[1].end, 4);
        EXPECT_EQ(result[1].rate, 4);
        EXPECT_EQ(result[2], later);
    }
}

TEST(ClipParts, StartsThatAreNotNumbersSortLast)
{
    const CutRange odd = cut(std::numeric_limits<double>::quiet_NaN(), 1), b = cut(7, 8), c = cut(0, 0.5);
    // No cut is near 4 … 5, so all three stay and the new one makes four. NaN compares false with
    // everything, so sorting needs a rule of its own to keep a consistent order.
    const auto result = ClipParts::cuts(std::vector{odd, b, c}, {4, 5});
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[0], c);
    EXPECT_EQ(result[1].start, 4);
    EXPECT_EQ(result[2], b);
    // Only the identifier is compared, because a NaN start is not equal even to itself.
    EXPECT_EQ(result[3].id, odd.id);
}
