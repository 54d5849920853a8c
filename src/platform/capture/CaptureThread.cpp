/*
 * Runs a producer's body on its own thread, with a shared Control carrying the stop request that
 * cuts timed sleeps short.
 */
#include "platform/capture/CaptureThread.h"

#include <chrono>

namespace kestrine::platform::capture {

bool CaptureThread::Control::sleepUntil(double hostSeconds)
{
    // steady_clock is CLOCK_MONOTONIC, the host clock, with the same origin.
    const auto deadline = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(hostSeconds)));
    std::unique_lock guard(lock_);
    // A stop requested earlier ends the wait at once; a deadline already past returns true unless
    // stopping.
    wake_.wait_until(guard, deadline, [this] { return stopping_; });
    return !stopping_;
}

bool CaptureThread::Control::isStopping()
{
    std::lock_guard guard(lock_);
    return stopping_;
}

CaptureThread::CaptureThread(std::function<void(Control&)> body) : control_(std::make_shared<Control>())
{
    // The lambda owns a share of the control, which therefore outlives this object if the thread
    // is detached.
    thread_ = std::thread([control = control_, body = std::move(body)] { body(*control); });
}

CaptureThread::~CaptureThread()
{
    stop();
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else if (thread_.joinable())
        thread_.join();
}

void CaptureThread::stop()
{
    {
        std::lock_guard guard(control_->lock_);
        // Set under the lock so that a body between testing the flag and waiting cannot miss the
        // wake-up.
        control_->stopping_ = true;
    }
    control_->wake_.notify_all();
}

} // namespace kestrine::platform::capture
