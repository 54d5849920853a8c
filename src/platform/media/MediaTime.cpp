/*
 * Computes with media times as exact fractions: sums, rescaling and comparison run in 128-bit
 * integers and are narrowed to a 64-bit value and 32-bit scale at the end. A result too large
 * becomes an infinity and an undefined one becomes invalid, and both carry on through later
 * operations instead of throwing. Ranges are built on these operators, so they inherit the same
 * rules.
 */
#include "platform/media/MediaTime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrine::platform::media {

namespace {

using Wide = __int128;
using Kind = MediaTime::Kind;

constexpr Wide int64Max = std::numeric_limits<std::int64_t>::max();
constexpr Wide int64Min = std::numeric_limits<std::int64_t>::min();
constexpr Wide int32Max = std::numeric_limits<std::int32_t>::max();

Wide absolute(Wide x) { return x < 0 ? -x : x; }

// Works on magnitudes, so a negative numerator still gives a positive divisor and the reduced
// scale stays positive. gcd(0, 900) is 900, which reduces a zero time to 0/1.
Wide gcd(Wide a, Wide b)
{
    a = absolute(a);
    b = absolute(b);
    while (b != 0) {
        const Wide r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// n / d rounded to the nearest integer, halves away from zero; d > 0.
Wide divideRounded(Wide n, Wide d)
{
    // Division truncates towards zero and the remainder takes n's sign: −7 / 2 gives q = −3 and r
    // = −1, and since 2 × 1 >= 2, q moves on to −4.
    Wide q = n / d;
    const Wide r = n % d;
    if (2 * absolute(r) >= d)
        q += n < 0 ? -1 : 1;
    return q;
}

MediaTime infinityOfSign(Wide n)
{
    return n < 0 ? MediaTime::negativeInfinity() : MediaTime::positiveInfinity();
}

bool fits(Wide value, Wide scale) { return scale <= int32Max && value >= int64Min && value <= int64Max; }

// The exact time n / scale as a MediaTime: at `scale` when it fits, else as the reduced fraction when that
// fits, else rounded at the finer then the coarser of the operands' scales; beyond even that, the infinity
// of its sign.
MediaTime represent(Wide n, Wide scale, std::int32_t finerScale, std::int32_t coarserScale)
{
    if (fits(n, scale))
        return MediaTime(std::int64_t(n), std::int32_t(scale));
    // Adding 50000/100000 and 33333/99999 gives 8333250000/9999900000, whose scale is beyond 32
    // bits; reduced it is exactly 5/6.
    const Wide g = gcd(n, scale);
    n /= g;
    scale /= g;
    if (fits(n, scale))
        return MediaTime(std::int64_t(n), std::int32_t(scale));
    // The finer scale loses less, while the coarser needs a smaller value and so reaches longer
    // times. A scale equal to the reduced one has just failed and is skipped. From combine, n
    // stays within 2^95 and s below 2^31, so n * s fits in 128 bits.
    for (const std::int32_t s : {finerScale, coarserScale}) {
        if (s == scale)
            continue;
        const Wide rounded = divideRounded(n * s, scale);
        if (fits(rounded, s))
            return MediaTime(std::int64_t(rounded), s);
    }
    return infinityOfSign(n);
}

int infinitySign(const MediaTime& t)
{
    return t.isPositiveInfinity() ? 1 : t.isNegativeInfinity() ? -1 : 0;
}

// a + sign × b for the four kinds.
MediaTime combine(const MediaTime& a, const MediaTime& b, int sign)
{
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    const int ia = infinitySign(a);
    // Applying the sign here turns subtraction into addition: ∞ − ∞ compares 1 with −1 and is
    // invalid, while ∞ − (−∞) stays ∞.
    const int ib = infinitySign(b) * sign;
    if (ia != 0 && ib != 0)
        return ia == ib ? a : MediaTime::invalid();
    if (ia != 0)
        return a;
    if (ib != 0)
        return ib > 0 ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();

    if (a.timescale == b.timescale)
        return represent(Wide(a.value) + sign * Wide(b.value), a.timescale, a.timescale, a.timescale);
    // The common scale is the least common multiple. For 90000 and 44100, g is 900 and common is
    // 4410000, so 1/90000 + 1/44100 becomes 49 + 100 = 149 ticks of it.
    const Wide g = gcd(a.timescale, b.timescale);
    const Wide common = Wide(a.timescale) / g * b.timescale;
    const Wide n = Wide(a.value) * (common / a.timescale) + sign * Wide(b.value) * (common / b.timescale);
    return represent(n, common, std::max(a.timescale, b.timescale), std::min(a.timescale, b.timescale));
}

} // namespace

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale)
{
    if (timescale <= 0 || std::isnan(seconds))
        return invalid();
    // Infinite seconds stay infinite here and are caught by the bounds below, which also keep the
    // cast to int64 defined.
    const double ticks = std::round(seconds * timescale);
    // 2^63 is the first double beyond int64; -2^63 itself still fits.
    if (ticks >= 0x1p63)
        return positiveInfinity();
    if (ticks < -0x1p63)
        return negativeInfinity();
    return MediaTime(std::int64_t(ticks), timescale);
}

double MediaTime::seconds() const
{
    if (isNumeric())
        return double(value) / double(timescale);
    if (isPositiveInfinity())
        return std::numeric_limits<double>::infinity();
    if (isNegativeInfinity())
        return -std::numeric_limits<double>::infinity();
    // NaN mirrors fromSeconds, which turns NaN back into an invalid time.
    return std::numeric_limits<double>::quiet_NaN();
}

MediaTime MediaTime::convertScale(std::int32_t newTimescale) const
{
    if (newTimescale <= 0 || !isValid())
        return invalid();
    if (!isNumeric() || newTimescale == timescale)
        return *this;
    // Rescaling can lose precision: 1001/30000 at scale 600 is 20.02 ticks and becomes 20/600.
    const Wide n = divideRounded(Wide(value) * newTimescale, timescale);
    return fits(n, newTimescale) ? MediaTime(std::int64_t(n), newTimescale) : infinityOfSign(n);
}

MediaTime MediaTime::multiplied(std::int64_t numerator, std::int64_t denominator) const
{
    if (denominator == 0 || !isValid())
        return invalid();
    const int factorSign = (numerator < 0) != (denominator < 0) ? -1 : 1;
    if (!isNumeric()) {
        // Infinity times zero has no defined value.
        if (numerator == 0)
            return invalid();
        return infinityOfSign(Wide(infinitySign(*this) * factorSign));
    }
    Wide n = Wide(value) * numerator;
    Wide d = denominator;
    // divideRounded needs a positive divisor, so the sign moves to the numerator; in 128 bits even
    // the lowest int64 can be negated. 5/30 times 1/−2 becomes −5 / 2, rounded to −3, giving
    // −3/30.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const Wide product = divideRounded(n, d);
    return fits(product, timescale) ? MediaTime(std::int64_t(product), timescale) : infinityOfSign(product);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) { return combine(a, b, 1); }

MediaTime operator-(const MediaTime& a, const MediaTime& b) { return combine(a, b, -1); }

MediaTime operator-(const MediaTime& a) { return combine(MediaTime::zero(), a, -1); }

// Compares the moment, not the fields: 1/2 equals 300/600. An invalid time is unequal even to
// itself.
bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }

std::partial_ordering operator<=>(const MediaTime& a, const MediaTime& b)
{
    if (!a.isValid() || !b.isValid())
        return std::partial_ordering::unordered;
    // Rank the kinds: −∞ < every number < +∞.
    const auto rank = [](const MediaTime& t) { return t.isNegativeInfinity() ? 0 : t.isNumeric() ? 1 : 2; };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb || ra != 1)
        return ra <=> rb;
    // Cross-multiplying avoids division and thus rounding: 1/3 against 333/1000 compares 1000 with
    // 999. It relies on both scales being positive.
    const Wide left = Wide(a.value) * b.timescale;
    const Wide right = Wide(b.value) * a.timescale;
    return left < right ? std::partial_ordering::less
         : left > right ? std::partial_ordering::greater
                        : std::partial_ordering::equivalent;
}

MediaTimeRange MediaTimeRange::fromStartEnd(const MediaTime& start, const MediaTime& end)
{
    // An end before the start gives a negative duration, which isValid() rejects.
    return MediaTimeRange(start, end - start);
}

bool MediaTimeRange::isValid() const
{
    // The duration may be positive infinity, which makes an open-ended range whose end() is
    // infinite, but the start has to be a number.
    return start.isNumeric() && duration.isValid() && duration >= MediaTime::zero();
}

bool MediaTimeRange::isEmpty() const { return isValid() && duration == MediaTime::zero(); }

MediaTime MediaTimeRange::end() const { return isValid() ? start + duration : MediaTime::invalid(); }

bool MediaTimeRange::containsTime(const MediaTime& time) const
{
    // The end is excluded, so a time where two ranges meet belongs to the later one.
    return isValid() && time >= start && time < end();
}

MediaTimeRange MediaTimeRange::intersection(const MediaTimeRange& other) const
{
    if (!isValid() || !other.isValid())
        return {};
    const MediaTime laterStart = start < other.start ? other.start : start;
    const MediaTime a = end(), b = other.end();
    const MediaTime earlierEnd = a < b ? a : b;
    // Ranges that are apart or merely touch give an empty range at the later start: 0–2 s and 5–6
    // s give zero length at 5 s. Without this check the subtraction below would yield a negative
    // duration.
    if (earlierEnd <= laterStart)
        return MediaTimeRange(laterStart, MediaTime(0, laterStart.timescale));
    return MediaTimeRange(laterStart, earlierEnd - laterStart);
}

} // namespace kestrine::platform::media
