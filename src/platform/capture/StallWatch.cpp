/*
 * Reports each stall once: after a start or delivery, silence reaching the limit returns true,
 * then false until a delivery, which returns true if it ended a stall.
 */
#include "platform/capture/StallWatch.h"

namespace kestrine::platform::capture {

void StallWatch::start(double now)
{
    started_ = true;
    heard_ = false;
    last_ = now;
}

bool StallWatch::delivered(double now)
{
    started_ = true;
    heard_ = true;
    last_ = now;
    const bool back = stalled_;
    stalled_ = false;
    return back;
}

bool StallWatch::stalledAt(double now)
{
    if (!started_ || stalled_ || now - last_ < (heard_ ? limit_ : firstLimit_))
        return false;
    stalled_ = true;
    return true;
}

} // namespace kestrine::platform::capture
