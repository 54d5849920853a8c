/*
 * Turns the host clock, or an installed pacer, into evenly spaced ticks and draws a numbered
 * picture for each. A producer loop calls nextTick() to wait for a time on the grid of frame
 * durations, then passes that tick to frame(), which takes a pooled buffer and fills it. The tick
 * and number state belongs to one object and one thread; the pacer is shared by all objects,
 * behind pacerLock.
 */
#include "platform/capture/synthetic/PatternFrames.h"

#include "platform/capture/HostClock.h"
#include "platform/capture/synthetic/SyntheticScript.h"
#include "platform/capture/synthetic/TestPattern.h"

#include <algorithm>
#include <mutex>

namespace kestrine::platform::capture {

namespace {

// The number of whole frame durations in a host time, rounded down (`up`: rounded up).
std::int64_t ticksIn(const media::MediaTime& hostTime, const media::MediaTime& duration, bool up)
{
    // t / d = (tv / ts) / (dv / ds) = tv · ds / (ts · dv); 128 bits hold every product.
    const __int128 num = __int128(hostTime.value) * duration.timescale;
    const __int128 den = __int128(hostTime.timescale) * duration.value;
    __int128 q = num / den;
    if (up && q * den < num)
        ++q;
    return std::int64_t(q);
}

std::mutex pacerLock;
std::shared_ptr<PatternFrames::Pacer> installedPacer;

std::shared_ptr<PatternFrames::Pacer> currentPacer()
{
    std::lock_guard guard(pacerLock);
    return installedPacer;
}

} // namespace

void PatternFrames::setPacer(std::shared_ptr<Pacer> pacer)
{
    std::lock_guard guard(pacerLock);
    installedPacer = std::move(pacer);
}

PatternFrames::PatternFrames(int poolLimit) : poolLimit_(poolLimit) {}

std::optional<media::MediaTime> PatternFrames::nextTick(CaptureThread::Control& control, media::MediaTime frameDuration)
{
    if (!frameDuration.isNumeric() || frameDuration.value <= 0)
        frameDuration = media::frameDuration;
    // One copy serves both calls below, so setPacer() cannot change the clock between reading it
    // and waiting on it.
    const auto pacer = currentPacer();
    // With 1/30 s frames and a clock at 10.01 s, 300.3 durations round up to k = 301. If 301 was
    // already the last tick, the next statement makes k 302, so no tick is given twice.
    std::int64_t k = ticksIn(pacer ? pacer->now() : HostClock::now(), frameDuration, true);
    if (last_.isNumeric())
        k = std::max(k, ticksIn(last_, frameDuration, false) + 1);
    const media::MediaTime tick(k * frameDuration.value, frameDuration.timescale);
    if (!(pacer ? pacer->waitUntil(control, tick) : control.sleepUntil(tick.seconds())))
        return std::nullopt;
    last_ = tick;
    return tick;
}

std::shared_ptr<image::PixelBuffer> PatternFrames::frame(int width, int height, const media::MediaTime& tick, bool dark)
{
    const int number = number_++;
    if (!pool_ || pool_->width() != width || pool_->height() != height)
        pool_ = std::make_unique<FramePool>(width, height, poolLimit_);
    auto frame = pool_->take();
    if (!frame)
        return nullptr;
    if (dark)
        frame->fill(0, 0, 0, 255);
    else if (SyntheticScript::isFlash(tick))
        TestPattern::drawSolid(*frame, number, TestPattern::white);
    else
        TestPattern::draw(*frame, number);
    return frame;
}

} // namespace kestrine::platform::capture
