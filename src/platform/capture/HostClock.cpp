/*
 * Reads the monotonic clock as whole nanoseconds and offers that reading as seconds or as a media
 * time.
 */
#include "platform/capture/HostClock.h"

#include <ctime>

namespace kestrine::platform::capture::HostClock {

namespace {

std::int64_t nanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Widened before multiplying: 5 s and 20 ns become 5,000,000,020, beyond 32 bits.
    return std::int64_t(t.tv_sec) * timescale + t.tv_nsec;
}

} // namespace

double seconds()
{
    return double(nanoseconds()) / timescale;
}

media::MediaTime now()
{
    return media::MediaTime(nanoseconds(), timescale);
}

media::MediaTime time(double seconds)
{
    return media::MediaTime::fromSeconds(seconds, timescale);
}

} // namespace kestrine::platform::capture::HostClock
