#pragma once
// The closed range of numbers a look control offers (a slider's ends, a picker's first and
// last step). A look read from a file is held to its controls' ranges, so a hand-edited or
// damaged file can never ask the drawing for more than the largest look the controls make.
namespace kestrine {

namespace platform::json {
class Value;
}

struct ControlRange {
    double lowerBound;
    double upperBound;

    constexpr bool contains(double v) const { return v >= lowerBound && v <= upperBound; }

    // `v` itself when the range holds it, else the nearer bound; `fallback` for NaN and the
    // infinities.
    double held(double v, double fallback) const;

    // A number of a file held to the range: missing, null and non-finite give `fallback`;
    // a value that is not a number fails as every JSON read does (json::DecodingError).
    double read(const platform::json::Value& v, double fallback) const;
};

} // namespace kestrine
