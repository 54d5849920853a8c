#pragma once
// Exact rational media time (value / timescale seconds) with invalid and ±infinite states.
// Invalid equals nothing and poisons arithmetic; an infinity absorbs finite values; rounding is half away from zero.
#include <compare>
#include <cstdint>

namespace kestrine::platform::media {

// The time scales the program uses.
inline constexpr std::int32_t secondsTimescale = 600; // times made from seconds
inline constexpr std::int32_t editTimescale = 6000;   // the edit composition
inline constexpr std::int32_t audioTimescale = 48000; // audio, one tick per sample

struct MediaTime {
    enum class Kind : std::uint8_t { invalid, numeric, positiveInfinity, negativeInfinity };

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    Kind kind = Kind::invalid;

    constexpr MediaTime() = default; // invalid
    // Numeric when timescale > 0, else invalid.
    constexpr MediaTime(std::int64_t value, std::int32_t timescale)
        : value(value), timescale(timescale), kind(timescale > 0 ? Kind::numeric : Kind::invalid) {}

    static constexpr MediaTime invalid() { return {}; }
    static constexpr MediaTime zero() { return {0, 1}; }
    static constexpr MediaTime positiveInfinity() { return special(Kind::positiveInfinity); }
    static constexpr MediaTime negativeInfinity() { return special(Kind::negativeInfinity); }
    // NaN gives invalid, ±inf and values beyond the range give the infinities.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale);

    constexpr bool isValid() const { return kind != Kind::invalid && (kind != Kind::numeric || timescale > 0); }
    constexpr bool isNumeric() const { return kind == Kind::numeric && timescale > 0; }
    constexpr bool isPositiveInfinity() const { return kind == Kind::positiveInfinity; }
    constexpr bool isNegativeInfinity() const { return kind == Kind::negativeInfinity; }

    // NaN when invalid, ±infinity for the infinities.
    double seconds() const;
    // The same time at another scale; invalid for a scale <= 0.
    MediaTime convertScale(std::int32_t newTimescale) const;
    // This time × numerator / denominator at the same scale; invalid for a zero denominator or ∞ × 0.
    MediaTime multiplied(std::int64_t numerator, std::int64_t denominator) const;

    // Exact at the common scale when it fits, else rounded at an operand's scale, else the infinity of
    // its sign; +∞ + −∞ is invalid.
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a);
    MediaTime& operator+=(const MediaTime& b) { return *this = *this + b; }
    MediaTime& operator-=(const MediaTime& b) { return *this = *this - b; }

    // Exact, across scales: 1/2 == 300/600. Invalid is unordered and unequal to everything, itself included.
    friend bool operator==(const MediaTime& a, const MediaTime& b);
    friend std::partial_ordering operator<=>(const MediaTime& a, const MediaTime& b);

private:
    static constexpr MediaTime special(Kind k)
    {
        MediaTime t;
        t.kind = k;
        return t;
    }
};

// One frame at 30 frames a second.
inline constexpr MediaTime frameDuration{1, 30};

// A half-open span [start, start + duration). Valid when start is numeric and duration is valid and >= 0
// (+∞ allowed); operations on an invalid range give invalid results or false.
struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    constexpr MediaTimeRange() = default; // invalid
    constexpr MediaTimeRange(MediaTime start, MediaTime duration) : start(start), duration(duration) {}
    static MediaTimeRange fromStartEnd(const MediaTime& start, const MediaTime& end);

    bool isValid() const;
    bool isEmpty() const; // valid with a zero duration
    MediaTime end() const;
    bool containsTime(const MediaTime& time) const;
    // The overlap; ranges that only touch or are disjoint give an empty range at the later start.
    MediaTimeRange intersection(const MediaTimeRange& other) const;

    friend bool operator==(const MediaTimeRange& a, const MediaTimeRange& b)
    {
        return a.start == b.start && a.duration == b.duration;
    }
};

} // namespace kestrine::platform::media
