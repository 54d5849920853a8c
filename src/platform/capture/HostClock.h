#pragma once
// The one host clock of every capture backend: CLOCK_MONOTONIC, seconds since an arbitrary
// origin. std::chrono::steady_clock reads the same clock on Linux, so waits and timers written
// with it line up with these readings.
#include "platform/media/MediaTime.h"

#include <cstdint>

namespace kestrine::platform::capture::HostClock {

// Host times as media times count nanoseconds.
inline constexpr std::int32_t timescale = 1'000'000'000;

double seconds();
media::MediaTime now();
// A reading in seconds as a media time on the host clock's scale.
media::MediaTime time(double seconds);

} // namespace kestrine::platform::capture::HostClock
