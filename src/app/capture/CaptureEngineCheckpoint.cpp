// The checkpoints of a running take: with each movie fragment the owner gets the take's timeline
// so far, so that a crash loses no more of the project than of the movie.
#include "app/capture/CaptureEngine.h"

namespace kestrine {

namespace {

// The timeline's length past the last frame's start, as a stopped take's has.
constexpr double kFrameLength = 1.0 / 30;

} // namespace

void CaptureEngine::setOnCheckpoint(std::function<void(const Checkpoint&)> handler)
{
    mediaQueue_->async([self = shared_from_this(), handler = std::move(handler)] { self->onCheckpoint_ = handler; });
}

void CaptureEngine::checkpointIfDue()
{
    if (!writer_ || !onCheckpoint_)
        return;
    const double seconds = writer_->duration();
    if (seconds < nextCheckpoint_)
        return;
    const double interval = std::max(writer_->settings().fragmentInterval, 1.0);
    while (nextCheckpoint_ <= seconds)
        nextCheckpoint_ += interval;

    Checkpoint checkpoint;
    checkpoint.movie = writer_->url();
    checkpoint.seconds = seconds;
    if (timelineRecorder_ && sourceWriter_) {
        // The shapes only grow, and the stop hands over the whole list again.
        if (cursorWatcher_)
            if ((checkpoint.cursors = cursorWatcher_->seen()))
                timelineRecorder_->setCursorShapes(checkpoint.cursors->shapes);
        checkpoint.timeline = timelineRecorder_->snapshot(seconds + kFrameLength);
    }
    onCheckpoint_(checkpoint);
}

} // namespace kestrine
