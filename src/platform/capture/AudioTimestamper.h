#pragma once
// Time stamps for a sound source that delivers buffers without times of its own. The first
// buffer is anchored at the host clock's reading; each later one starts where the previous one
// ended, so the sound stays gapless. Readings of the clock come late now and then (a reader
// woken late), never early: sound cannot arrive before it was recorded. So drift behind the
// clock is judged by the smallest reading over a window of sound: when even that one shows the
// source more than `tolerance` behind the clock, the stamp moves forward onto the clock, leaving
// a gap the writer fills with silence. A reading more than `tolerance` before where the stamps
// put the buffer proves the stamps late (the first buffer's arrival was held up, or the source
// runs fast): the buffer is pulled back onto its reading at once, overlapping the previous one
// by that much, which the writer absorbs. A gap beyond `stallGap` (the source stopped, buffers
// were lost) re-anchors at once.
#include "platform/media/MediaTime.h"

#include <cstdint>

namespace kestrine::platform::capture {

class AudioTimestamper {
public:
    struct Settings {
        double tolerance = 0.001; // seconds of drift left alone
        double window = 0.5;      // seconds of sound over which drift is judged
        double stallGap = 0.1;    // seconds beyond the previous end that count as a stall
    };

    explicit AudioTimestamper(int sampleRate);
    AudioTimestamper(int sampleRate, Settings settings);

    // The time of the next buffer, `frames` long, whose first sample the clock puts at
    // `measuredStart` seconds; at the sample rate's time scale.
    media::MediaTime stamp(double measuredStart, int frames);
    // The next buffer is anchored anew, as the first one.
    void reset();

private:
    void restartWindow();

    int sampleRate_;
    Settings settings_;
    bool anchored_ = false;
    std::int64_t next_ = 0; // where the next buffer starts, in samples
    double smallestDrift_ = 0;
    std::int64_t windowFrames_ = 0;
};

} // namespace kestrine::platform::capture
