#pragma once
// The frames of a synthetic camera or screen: ticks on a grid of the host clock (the multiples
// of the frame duration, so a whole second is a tick at every whole frame rate) and numbered
// test-pattern pictures from a bounded pool. Used by one producer thread.
#include "platform/capture/CapturePools.h"
#include "platform/capture/CaptureThread.h"
#include "platform/media/MediaTime.h"

#include <memory>
#include <optional>

namespace kestrine::platform::capture {

class PatternFrames {
public:
    // The clock the ticks follow: the host clock unless a test paces every synthetic source by
    // a clock it steps itself, so their frames come at its times however late the machine is.
    class Pacer {
    public:
        virtual ~Pacer() = default;
        virtual media::MediaTime now() = 0;
        // Waits until now() reaches `time`; false, at once, when the thread is told to stop.
        virtual bool waitUntil(CaptureThread::Control& control, const media::MediaTime& time) = 0;
    };
    // Every source's pacer from its next tick on; null: the host clock again.
    static void setPacer(std::shared_ptr<Pacer> pacer);

    explicit PatternFrames(int poolLimit);

    // Sleeps until the next tick of `frameDuration` after the last one; ticks that passed
    // while the thread was late are skipped, as a camera cannot catch up on lost exposures.
    // The tick's time on the host clock; none once the thread is told to stop.
    std::optional<media::MediaTime> nextTick(CaptureThread::Control& control, media::MediaTime frameDuration);
    // The next numbered frame for a tick: the pattern, the flash frame on a whole second, or
    // all black when `dark`. None when the consumers hold every buffer; the number is used
    // up either way, so lost frames show as gaps in the numbers.
    std::shared_ptr<image::PixelBuffer> frame(int width, int height, const media::MediaTime& tick, bool dark);
    // Uses up a number without a frame (a frame lost on purpose).
    void skip() { ++number_; }

private:
    int poolLimit_;
    std::unique_ptr<FramePool> pool_;
    int number_ = 0;
    media::MediaTime last_;
};

} // namespace kestrine::platform::capture
