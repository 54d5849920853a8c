#pragma once
// The user's edits of a recording as identified stretches of source time (seconds of the
// recorded movie before any trim, cut or speed change). No invariant is enforced: a start
// after its end, or any rate, is kept as given; the edit plan decides what such values mean.
//
// JSON: an object with the members "id" (upper-case UUID text), "start", "end" and, for a
// speed range, "rate"; every member is required and unknown members are ignored.
#include <QJsonValue>
#include <QUuid>

#include <array>

namespace kestrine {

// A stretch left out of the edited output.
struct CutRange {
    QUuid id;
    double start = 0;
    double end = 0;

    // Throws platform::json::DecodingError.
    static CutRange fromJson(const QJsonValue& json);
    // Throws platform::json::EncodingError for a non-finite number.
    QJsonValue toJson() const;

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

    // Throws platform::json::DecodingError.
    static SpeedRange fromJson(const QJsonValue& json);
    // Throws platform::json::EncodingError for a non-finite number.
    QJsonValue toJson() const;

    friend bool operator==(const SpeedRange&, const SpeedRange&) = default;
};

// A plain identified stretch (the editor keeps its hidden-pointer stretches in it).
struct TimeRange {
    QUuid id;
    double start = 0;
    double end = 0;

    // Half-open: the start belongs to the range, the end does not.
    bool contains(double t) const { return start <= t && t < end; }

    // Throws platform::json::DecodingError.
    static TimeRange fromJson(const QJsonValue& json);
    // Throws platform::json::EncodingError for a non-finite number.
    QJsonValue toJson() const;

    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

} // namespace kestrine
