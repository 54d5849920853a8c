/*
 * Converts between host and session time by adding or subtracting a fixed offset: 2 s ahead, host
 * time 10 s is session time 12 s.
 */
#include "platform/capture/SessionClock.h"

#include "platform/capture/HostClock.h"

namespace kestrine::platform::capture {

SessionClock SessionClock::aheadOfHost(const media::MediaTime& offset)
{
    SessionClock clock;
    // Zero replaces an unusable offset, so the result still counts as a clock of its own.
    clock.offset_ = offset.isNumeric() ? offset : media::MediaTime::zero();
    return clock;
}

media::MediaTime SessionClock::now() const
{
    return fromHostTime(HostClock::now());
}

media::MediaTime SessionClock::toHostTime(const media::MediaTime& sessionTime) const
{
    return isHostClock() ? sessionTime : sessionTime - offset_;
}

media::MediaTime SessionClock::fromHostTime(const media::MediaTime& hostTime) const
{
    return isHostClock() ? hostTime : hostTime + offset_;
}

} // namespace kestrine::platform::capture
