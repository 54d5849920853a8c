/*
 * Loops on a thread of its own, taking a tick, drawing its frame and handing both to the callback,
 * until nextTick() gives none.
 */
#include "platform/capture/synthetic/SyntheticScreen.h"

#include "platform/capture/synthetic/PatternFrames.h"

namespace kestrine::platform::capture {

SyntheticScreen::SyntheticScreen(int width, int height, int framesPerSecond, FrameHandler onFrame)
    : thread_([=, onFrame = std::move(onFrame)](CaptureThread::Control& control) {
          PatternFrames frames(poolLimit);
          // A rate of zero or less falls back to 30 frames a second.
          const media::MediaTime duration(1, framesPerSecond > 0 ? framesPerSecond : 30);
          while (const auto tick = frames.nextTick(control, duration))
              if (auto frame = frames.frame(width, height, *tick, false))
                  onFrame(frame, *tick);
      })
{
}

} // namespace kestrine::platform::capture
