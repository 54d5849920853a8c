#pragma once
// The clock a capture session stamps its samples in. It is the host clock, except that a
// synthetic session may be set to run a fixed amount ahead of it (to try the conversion that
// real clocks need); toHostTime is the conversion from session time to host time.
#include "platform/media/MediaTime.h"

namespace kestrine::platform::capture {

class SessionClock {
public:
    // The host clock itself.
    SessionClock() = default;
    // The host clock + `offset`.
    static SessionClock aheadOfHost(const media::MediaTime& offset);

    // False when the session has a clock of its own.
    bool isHostClock() const { return !offset_.isValid(); }
    media::MediaTime now() const;
    media::MediaTime toHostTime(const media::MediaTime& sessionTime) const;
    media::MediaTime fromHostTime(const media::MediaTime& hostTime) const;

private:
    media::MediaTime offset_; // invalid: the host clock
};

} // namespace kestrine::platform::capture
