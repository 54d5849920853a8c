#pragma once
// Captions in seconds of source time: a recognised word with its times, and a caption cue,
// the words shown together from start up to (not including) end.
#include <QString>

#include <cstdint>

namespace kestrine {

struct CaptionWord {
    QString text; // as recognised
    double start = 0;
    double end = 0;

    friend bool operator==(const CaptionWord&, const CaptionWord&) = default;
};

struct Caption {
    double start = 0; // first second shown
    double end = 0;   // shown while start <= t < end
    QString text;     // the words, separated by single spaces

    // Milliseconds of the start, truncated toward zero.
    std::int64_t id() const;

    friend bool operator==(const Caption&, const Caption&) = default;
};

} // namespace kestrine
