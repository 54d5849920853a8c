/*
 * Checks the arithmetic, ordering and conversions of media times, held as a 64-bit value over a
 * 32-bit scale, and of the half-open ranges built from them. Most tests run a table of cases
 * through one loop. Arithmetic results go through identical(), which compares kind, value and
 * scale, because == treats 3/600 and 15/3000 as equal and never holds for an invalid time. The
 * PrintTo overloads give failure messages readable times; they sit in the namespace of the types
 * because the test framework finds them by argument-dependent lookup.
 */
#include "platform/media/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace kestrine::platform::media {

// Prints the stored value and scale without reducing them, so 20/600 and 1/30 stay distinct in a
// message even though they compare equal.
void PrintTo(const MediaTime& t, std::ostream* os)
{
    switch (t.kind) {
    case MediaTime::Kind::invalid: *os << "invalid"; break;
    case MediaTime::Kind::positiveInfinity: *os << "+inf"; break;
    case MediaTime::Kind::negativeInfinity: *os << "-inf"; break;
    case MediaTime::Kind::numeric: *os << t.value << "/" << t.timescale; break;
    }
}

// Shows start and duration, as stored, instead of start and end: the range from 1 s to 3 s may
// print as [600/600 + 2/1]. An end would have to be computed by the code under test.
void PrintTo(const MediaTimeRange& r, std::ostream* os)
{
    *os << "[";
    PrintTo(r.start, os);
    *os << " + ";
    PrintTo(r.duration, os);
    *os << "]";
}

} // namespace kestrine::platform::media

namespace {

using kestrine::platform::media::MediaTime;
using kestrine::platform::media::MediaTimeRange;
using Kind = MediaTime::Kind;

constexpr std::int64_t maxValue = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minValue = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t maxScale = std::numeric_limits<std::int32_t>::max();
const MediaTime plusInf = MediaTime::positiveInfinity();
const MediaTime minusInf = MediaTime::negativeInfinity();

// Same kind, and for numbers the same value at the same scale (stricter than ==, which is mathematical).
::testing::AssertionResult identical(const MediaTime& got, const MediaTime& want)
{
    // Value and scale count only for numbers. Two invalid times are therefore identical here,
    // which == could not confirm, while 600/600 and 1/1 are equal but not identical.
    const bool same = got.kind == want.kind
        && (got.kind != Kind::numeric || (got.value == want.value && got.timescale == want.timescale));
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << ::testing::PrintToString(got) << ", want "
                                         << ::testing::PrintToString(want);
}

TEST(MediaTime, FromSecondsRoundsHalfAwayFromZeroAndMapsSpecialValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The value is seconds times scale, rounded: 0.7499 at scale 2 is 1.4998 and gives 1, while
    // 2.5 at scale 1 gives 3, where rounding half to even would give 2. NaN or a scale that is not
    // positive gives an invalid time. A product too large for 64 bits, such as 1e300 at 600,
    // becomes the infinity of its sign.
    const struct { double seconds; std::int32_t scale; MediaTime want; } cases[] = {
        {1.0, 600, {600, 600}},
        {1.0 / 30, 600, {20, 600}},
        {1.0 / 30, 30, {1, 30}},
        {0.1, 48000, {4800, 48000}},
        {2.5, 6000, {15000, 6000}},
        {0.5, 1, {1, 1}},
        {-0.5, 1, {-1, 1}},
        {2.5, 1, {3, 1}},
        {-2.5, 1, {-3, 1}},
        {0.25, 2, {1, 2}},
        {0.7499, 2, {1, 2}},
        {0.2499, 2, {0, 2}},
        {0.0, 600, {0, 600}},
        {nan, 600, MediaTime::invalid()},
        {1.0, 0, MediaTime::invalid()},
        {1.0, -600, MediaTime::invalid()},
        {inf, 600, plusInf},
        {-inf, 600, minusInf},
        {1e300, 600, plusInf},
        {-1e300, 600, minusInf},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(identical(MediaTime::fromSeconds(c.seconds, c.scale), c.want))
            << c.seconds << " s at " << c.scale;
}

// The round trip at the end uses seconds that are whole numbers of ticks at 600, such as 3.25 s
// for 1950 ticks, so no rounding can hide in it.
TEST(MediaTime, SecondsOfEveryKind)
{
    EXPECT_DOUBLE_EQ(MediaTime(600, 600).seconds(), 1.0);
    EXPECT_DOUBLE_EQ(MediaTime(1, 30).seconds(), 1.0 / 30);
    EXPECT_DOUBLE_EQ(MediaTime(-24000, 48000).seconds(), -0.5);
    // A default time and one with a zero scale both give NaN. NaN is unequal to itself, so isnan
    // is needed here.
    EXPECT_TRUE(std::isnan(MediaTime().seconds()));
    EXPECT_TRUE(std::isnan(MediaTime(5, 0).seconds()));
    EXPECT_EQ(plusInf.seconds(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(minusInf.seconds(), -std::numeric_limits<double>::infinity());
    // Every time the program makes from seconds comes back as the same seconds.
    for (const double s : {0.0, 0.5, 3.25, 7200.0, -1.5})
        EXPECT_DOUBLE_EQ(MediaTime::fromSeconds(s, 600).seconds(), s);
}

TEST(MediaTime, AddAndSubtractExactlyAcrossScales)
{
    // The usual result sits at the least common multiple of the scales: 1/600 + 1/48000 is
    // 80/48000 + 1/48000. Zero keeps its scale, as 0/30 shows. In the coarser-scale case the added
    // 1/48000 is 1/80 of a tick at 600 and rounds away. The last case is -1 + 2^63, exactly the
    // largest value, so subtraction must not negate its right side first: that negation alone
    // would overflow.
    const struct { MediaTime a, b; bool subtract; MediaTime want; } cases[] = {
        {{1, 600}, {1, 600}, false, {2, 600}},
        {{1, 30}, {1, 600}, false, {21, 600}},
        {{1, 600}, {1, 48000}, false, {81, 48000}},
        {{1, 6000}, {1, 48000}, false, {9, 48000}},
        {{1, 30}, {1, 48000}, true, {1599, 48000}},
        {{7, 3}, {1, 5}, false, {38, 15}},
        {{1, 30}, {1, 30}, true, {0, 30}},
        {{-5, 600}, {3, 6000}, true, {-53, 6000}},
        // Scales whose common multiple exceeds 32 bits: exact when the sum reduces...
        {{maxScale, maxScale}, {maxScale - 1, maxScale - 1}, false, {2, 1}},
        // ...else rounded at the finer operand's scale.
        {{1, maxScale}, {1, maxScale - 1}, false, {2, maxScale}},
        // Values whose sum leaves 64 bits at their scale but fits when reduced.
        {{maxValue, 600}, {maxValue, 600}, false, {maxValue, 300}},
        // Overflow-prone mixed scales: kept at the coarser scale, rounded.
        {{maxValue / 2, 600}, {1, 48000}, false, {maxValue / 2, 600}},
        // Truly out of range: the infinity of the result's sign.
        {{maxValue, 1}, {1, 1}, false, plusInf},
        {{minValue, 1}, {1, 1}, true, minusInf},
        {{minValue, 1}, {maxValue, 1}, true, minusInf},
        {{-1, 1}, {minValue, 1}, true, {maxValue, 1}},
    };
    for (const auto& c : cases) {
        const MediaTime got = c.subtract ? c.a - c.b : c.a + c.b;
        EXPECT_TRUE(identical(got, c.want)) << ::testing::PrintToString(c.a) << (c.subtract ? " - " : " + ")
                                            << ::testing::PrintToString(c.b);
    }
    // The compound operators change scale as they go: 1/30 + 1/600 is 21/600, which is 1680/48000,
    // and taking off one tick leaves 1679.
    MediaTime t(1, 30);
    t += MediaTime(1, 600);
    t -= MediaTime(1, 48000);
    EXPECT_TRUE(identical(t, MediaTime(1679, 48000)));
    // The smallest 64-bit value has no positive counterpart: its negation is one above the
    // largest, so the result is infinity and not a wrapped number.
    EXPECT_TRUE(identical(-MediaTime(minValue, 1), plusInf));
    EXPECT_TRUE(identical(-MediaTime(7, 600), MediaTime(-7, 600)));
}

TEST(MediaTime, ComparesExactlyWhereDoublesCannot)
{
    EXPECT_EQ(MediaTime(3, 600), MediaTime(15, 3000));
    EXPECT_EQ(MediaTime(1, 30), MediaTime(1600, 48000));
    EXPECT_NE(MediaTime(1, 3), MediaTime(333333333, 1000000000));
    // Cross-multiplied, this compares 1000000000 with 999999999, a difference of one that rounding
    // to a coarser scale would lose.
    EXPECT_GT(MediaTime(1, 3), MediaTime(333333333, 1000000000));
    // These two are the same double but not the same time.
    ASSERT_EQ(MediaTime(maxValue, 600).seconds(), MediaTime(maxValue - 1, 600).seconds());
    // A double keeps 53 bits, too few to tell these two 63-bit values apart, so comparing through
    // seconds() would call them equal.
    EXPECT_GT(MediaTime(maxValue, 600), MediaTime(maxValue - 1, 600));
    // The cross products differ by maxValue - maxScale and need about 94 bits, so 64-bit
    // multiplication would overflow.
    EXPECT_LT(MediaTime(maxValue, maxScale), MediaTime(maxValue - 1, maxScale - 1));
    EXPECT_LT(MediaTime(minValue, 1), MediaTime(maxValue, 1));
    EXPECT_LT(MediaTime(minValue, 1), MediaTime(minValue, 2));
    EXPECT_LE(MediaTime(20, 600), MediaTime(1, 30));
    EXPECT_GE(MediaTime(20, 600), MediaTime(1, 30));
}

TEST(MediaTime, InvalidPoisonsAndInfinityAbsorbs)
{
    const MediaTime invalid;
    const MediaTime one(1, 1);
    EXPECT_FALSE(invalid.isValid());
    // A scale must be positive. Zero and negative scales make an invalid time instead of being
    // normalised.
    EXPECT_FALSE(MediaTime(1, 0).isValid());
    EXPECT_FALSE(MediaTime(1, -600).isValid());

    // Invalid is unequal to everything, itself included, and unordered.
    EXPECT_FALSE(invalid == invalid);
    EXPECT_TRUE(invalid != invalid);
    EXPECT_FALSE(invalid == one);
    EXPECT_FALSE(invalid < one);
    EXPECT_FALSE(invalid > one);
    EXPECT_FALSE(invalid <= invalid);
    // The order is partial because of the invalid time. Code that sorts times or uses them as keys
    // has to keep invalid ones out, as they break the ordering such code relies on.
    EXPECT_EQ(invalid <=> one, std::partial_ordering::unordered);

    // Invalid wins over infinity, and infinity over numbers, even at the 64-bit limit. Results
    // with no defined value, such as inf - inf and inf * 0, are invalid. A multiplied infinity
    // takes the sign of the whole fraction, so -inf times 3/-1 is +inf.
    const struct { MediaTime got, want; const char* what; } cases[] = {
        {invalid + one, invalid, "invalid + 1"},
        {one - invalid, invalid, "1 - invalid"},
        {invalid + plusInf, invalid, "invalid + inf"},
        {-invalid, invalid, "-invalid"},
        {plusInf + one, plusInf, "inf + 1"},
        {one - plusInf, minusInf, "1 - inf"},
        {MediaTime(maxValue, 1) + plusInf, plusInf, "max + inf"},
        {minusInf - MediaTime(maxValue, 1), minusInf, "-inf - max"},
        {plusInf + plusInf, plusInf, "inf + inf"},
        {plusInf + minusInf, invalid, "inf + -inf"},
        {plusInf - plusInf, invalid, "inf - inf"},
        {plusInf - minusInf, plusInf, "inf - -inf"},
        {-plusInf, minusInf, "-inf"},
        {plusInf.multiplied(0, 1), invalid, "inf * 0"},
        {plusInf.multiplied(-1, 2), minusInf, "inf * -1/2"},
        {minusInf.multiplied(3, -1), plusInf, "-inf * -3"},
        {one.multiplied(1, 0), invalid, "1 * 1/0"},
        {invalid.multiplied(1, 1), invalid, "invalid * 1"},
        {plusInf.convertScale(600), plusInf, "inf at 600"},
        {one.convertScale(0), invalid, "1 at scale 0"},
        {invalid.convertScale(600), invalid, "invalid at 600"},
    };
    // Needs identical(): many wanted results are invalid, and == is false for those even when the
    // result is right.
    for (const auto& c : cases)
        EXPECT_TRUE(identical(c.got, c.want)) << c.what;

    // Unlike invalid times, each infinity equals itself and is ordered beyond the largest finite
    // time on its side.
    EXPECT_EQ(plusInf, plusInf);
    EXPECT_EQ(minusInf, minusInf);
    EXPECT_NE(plusInf, minusInf);
    EXPECT_GT(plusInf, MediaTime(maxValue, 1));
    EXPECT_LT(minusInf, MediaTime(minValue, 1));
    EXPECT_LT(minusInf, plusInf);
}

TEST(MediaTime, ConvertScaleAndMultiplyRoundHalfAwayFromZero)
{
    // Ties go away from zero on both sides: 10/600 at scale 30 is 0.5 and gives 1, and -10/600
    // gives -1. The largest value taken from 48000 to 600 is divided by 80 with a remainder of 47,
    // more than half, hence the + 1. In the wide case the product needs about 126 bits before the
    // division brings it back into range, so overflow may be judged only on the final result.
    const struct { MediaTime got, want; const char* what; } cases[] = {
        {MediaTime(1, 30).convertScale(600), {20, 600}, "frame at 600"},
        {MediaTime(1, 30).convertScale(48000), {1600, 48000}, "frame at 48000"},
        {MediaTime(7, 600).convertScale(6000), {70, 6000}, "600 to 6000"},
        {MediaTime(1, 600).convertScale(30), {0, 30}, "0.05 frame"},
        {MediaTime(10, 600).convertScale(30), {1, 30}, "0.5 frame"},
        {MediaTime(-10, 600).convertScale(30), {-1, 30}, "-0.5 frame"},
        {MediaTime(30, 600).convertScale(30), {2, 30}, "1.5 frames"},
        {MediaTime(1, 3).convertScale(2), {1, 2}, "2/3 of a half"},
        {MediaTime(maxValue, 1).convertScale(2), plusInf, "max doubled"},
        {MediaTime(minValue, 1).convertScale(2), minusInf, "min doubled"},
        {MediaTime(maxValue, 48000).convertScale(600), {maxValue / 80 + 1, 600}, "max to coarser"},
        {MediaTime(600, 600).multiplied(3, 2), {900, 600}, "1 s * 3/2"},
        {MediaTime(1, 600).multiplied(1, 2), {1, 600}, "half a tick"},
        {MediaTime(-1, 600).multiplied(1, 2), {-1, 600}, "minus half a tick"},
        {MediaTime(3, 600).multiplied(-1, 2), {-2, 600}, "-1.5 ticks"},
        {MediaTime(3, 600).multiplied(1, -2), {-2, 600}, "negative denominator"},
        {MediaTime(maxValue, 600).multiplied(maxValue, maxValue), {maxValue, 600}, "wide intermediate"},
        {MediaTime(maxValue, 600).multiplied(2, 1), plusInf, "max * 2"},
        {MediaTime(-maxValue, 600).multiplied(2, 1), minusInf, "-max * 2"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(identical(c.got, c.want)) << c.what;
}

TEST(MediaTimeRange, EndContainsAndEmpty)
{
    // Start and duration have different scales on purpose, so the end and the containment checks
    // must work across scales.
    const MediaTimeRange r(MediaTime(600, 600), MediaTime(2, 1)); // [1 s, 3 s)
    EXPECT_TRUE(r.isValid());
    EXPECT_FALSE(r.isEmpty());
    EXPECT_EQ(r.end(), MediaTime(3, 1));
    EXPECT_TRUE(r.containsTime(MediaTime(1, 1)));
    // 89/30 is about 2.97 s, the last frame at 30 per second before the end. The end itself, 3 s,
    // is outside.
    EXPECT_TRUE(r.containsTime(MediaTime(89, 30)));
    EXPECT_FALSE(r.containsTime(MediaTime(3, 1)));
    EXPECT_FALSE(r.containsTime(MediaTime(599, 600)));
    EXPECT_FALSE(r.containsTime(MediaTime()));
    EXPECT_FALSE(r.containsTime(plusInf));

    const MediaTimeRange empty(MediaTime(5, 1), MediaTime(0, 600));
    EXPECT_TRUE(empty.isEmpty());
    // The end is excluded and equals the start, so an empty range does not contain even its own
    // start.
    EXPECT_FALSE(empty.containsTime(MediaTime(5, 1)));

    // An infinite duration is allowed and makes the range open-ended; an infinite start is not, as
    // the cases below show.
    const MediaTimeRange open(MediaTime(0, 1), plusInf);
    EXPECT_TRUE(open.isValid());
    EXPECT_EQ(open.end(), plusInf);
    EXPECT_TRUE(open.containsTime(MediaTime(maxValue, 1)));

    EXPECT_EQ(MediaTimeRange::fromStartEnd(MediaTime(1, 30), MediaTime(3, 30)),
              MediaTimeRange(MediaTime(1, 30), MediaTime(2, 30)));
    // A range may not run backwards, start at infinity or hold an invalid time.
    for (const MediaTimeRange& bad : {MediaTimeRange::fromStartEnd(MediaTime(3, 1), MediaTime(1, 1)),
                                      MediaTimeRange(plusInf, MediaTime(1, 1)),
                                      MediaTimeRange(MediaTime(0, 1), MediaTime()), MediaTimeRange()}) {
        EXPECT_FALSE(bad.isValid()) << ::testing::PrintToString(bad);
        // An invalid range is not empty, so a caller that tests only isEmpty() would take it for
        // one with content. isValid() has to be asked separately.
        EXPECT_FALSE(bad.isEmpty());
        EXPECT_FALSE(bad.containsTime(MediaTime(1, 1)));
        EXPECT_FALSE(bad.end().isValid());
    }
}

TEST(MediaTimeRange, Intersection)
{
    // Builds a range from whole start and end numbers at one scale: range(1, 60, 30) runs from
    // 1/30 s to 2 s.
    const auto range = [](std::int64_t start, std::int64_t end, std::int32_t scale) {
        return MediaTimeRange::fromStartEnd(MediaTime(start, scale), MediaTime(end, scale));
    };
    // The result runs from the later start to the earlier end. When the ranges do not overlap it
    // is empty and placed at the later start, 20 in the disjoint case, instead of being invalid or
    // having a negative duration. With both ends open the duration stays infinite.
    const struct { MediaTimeRange a, b, want; const char* what; } cases[] = {
        {range(0, 10, 1), range(20, 30, 1), {MediaTime(20, 1), MediaTime(0, 1)}, "disjoint"},
        {range(0, 10, 1), range(10, 20, 1), {MediaTime(10, 1), MediaTime(0, 1)}, "touching"},
        {range(0, 10, 1), range(2, 3, 1), range(2, 3, 1), "nested"},
        {range(2, 3, 1), range(0, 10, 1), range(2, 3, 1), "nested, other way round"},
        {range(0, 20, 10), range(1, 3, 1), range(1, 2, 1), "overlapping"},
        {range(0, 600, 600), range(1, 60, 30), range(20, 600, 600), "mixed scales"},
        {{MediaTime(0, 1), plusInf}, range(5, 6, 1), range(5, 6, 1), "open-ended"},
        {{MediaTime(0, 1), plusInf}, {MediaTime(5, 1), plusInf}, {MediaTime(5, 1), plusInf}, "both open"},
    };
    for (const auto& c : cases) {
        const MediaTimeRange got = c.a.intersection(c.b);
        // Compared with == and not by stored scale, so the result may use any scale that gives the
        // same times.
        EXPECT_EQ(got, c.want) << c.what << ": " << ::testing::PrintToString(got);
        EXPECT_EQ(got.isEmpty(), c.want.duration == MediaTime::zero()) << c.what;
    }
    // An invalid range on either side makes the result invalid, not merely empty, and both orders
    // are checked.
    EXPECT_FALSE(range(0, 1, 1).intersection(MediaTimeRange()).isValid());
    EXPECT_FALSE(MediaTimeRange().intersection(range(0, 1, 1)).isValid());
}

} // namespace
