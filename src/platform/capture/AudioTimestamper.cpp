#include "platform/capture/AudioTimestamper.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrine::platform::capture {

AudioTimestamper::AudioTimestamper(int sampleRate) : AudioTimestamper(sampleRate, Settings{}) {}

AudioTimestamper::AudioTimestamper(int sampleRate, Settings settings) : sampleRate_(sampleRate), settings_(settings)
{
    restartWindow();
}

media::MediaTime AudioTimestamper::stamp(double measuredStart, int frames)
{
    const std::int64_t measured = std::llround(measuredStart * sampleRate_);
    std::int64_t start = measured;
    if (anchored_) {
        const double drift = measuredStart - double(next_) / sampleRate_;
        if (drift > settings_.stallGap || drift < -settings_.tolerance) {
            // A stall, or stamps proven late by a buffer that came before its stamp said it
            // could: either way the reading is the better anchor.
            restartWindow();
        } else {
            start = next_;
            smallestDrift_ = std::min(smallestDrift_, drift);
            windowFrames_ += frames;
            if (double(windowFrames_) >= settings_.window * sampleRate_) {
                // The smallest reading is the least delayed one: only the source's own drift
                // keeps even that one behind.
                if (smallestDrift_ > settings_.tolerance)
                    start += std::llround(smallestDrift_ * sampleRate_);
                restartWindow();
            }
        }
    }
    anchored_ = true;
    next_ = start + frames;
    return media::MediaTime(start, sampleRate_);
}

void AudioTimestamper::reset()
{
    anchored_ = false;
    restartWindow();
}

void AudioTimestamper::restartWindow()
{
    smallestDrift_ = std::numeric_limits<double>::infinity();
    windowFrames_ = 0;
}

} // namespace kestrine::platform::capture
