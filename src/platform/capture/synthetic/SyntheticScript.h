#pragma once
// The script every synthetic source follows, so tests can line their outputs up: at each
// whole second of the host clock a flash frame (white below the number band) and the start of
// a click of the synthetic pointer's left button, `clickLength` long.
#include "platform/media/MediaTime.h"

#include <cmath>

namespace kestrine::platform::capture::SyntheticScript {

inline constexpr double clickLength = 0.1; // seconds the button stays down

// True for a frame stamped at a whole second of the host clock.
inline bool isFlash(const media::MediaTime& hostTime)
{
    return hostTime.isNumeric() && hostTime.value % hostTime.timescale == 0;
}

inline bool isButtonDown(double hostSeconds)
{
    return hostSeconds - std::floor(hostSeconds) < clickLength;
}

} // namespace kestrine::platform::capture::SyntheticScript
