#pragma once
// Tells a running stream that stopped delivering: it is told the time of each delivery and asked,
// now and then, whether the stream has gone quiet for longer than its limit. A stall is reported
// once, and the first delivery after it is reported as the return. Times are seconds on any one
// clock the owner chooses (the host clock in the backends, a test's own clock in tests); the
// watch never reads a clock itself. A stream may take longer to deliver its first sound after
// the start (a device waking up): that wait has a limit of its own. Not thread-safe: one thread
// feeds and asks.
namespace kestrine::platform::capture {

class StallWatch {
public:
    explicit StallWatch(double limitSeconds = 1.0, double firstLimitSeconds = 1.0)
        : limit_(limitSeconds), firstLimit_(firstLimitSeconds)
    {
    }

    // Counting starts at `now`, as if a delivery had just come; a stall under way stays one.
    void start(double now);
    // A delivery at `now`. True when it ends a stall (the stream is back).
    bool delivered(double now);
    // True once, when nothing has come for the limit or longer since the last delivery (for the
    // first limit since the start, before any delivery); false before the start, while the stall
    // lasts and after the return.
    bool stalledAt(double now);
    bool isStalled() const { return stalled_; }

private:
    double limit_;
    double firstLimit_;
    double last_ = 0;
    bool started_ = false;
    bool heard_ = false; // a delivery since the start
    bool stalled_ = false;
};

} // namespace kestrine::platform::capture
