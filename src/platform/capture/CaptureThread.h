#pragma once
// The thread of one producer (a synthetic device, later a backend's reader): it runs a body
// that sleeps until points of the host clock and ends when told to. Destroying the thread stops
// and joins it; destroyed on its own thread (a callback of the producer that tears the
// producer down), it lets the body finish alone, so the body must hold what it uses itself.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrine::platform::capture {

class CaptureThread {
public:
    class Control {
    public:
        // Sleeps until the host clock reads `hostSeconds`; false, at once, when the thread is
        // told to stop.
        bool sleepUntil(double hostSeconds);
        bool isStopping();

    private:
        friend class CaptureThread;
        std::mutex lock_;
        std::condition_variable wake_;
        bool stopping_ = false;
    };

    explicit CaptureThread(std::function<void(Control&)> body);
    ~CaptureThread();
    CaptureThread(const CaptureThread&) = delete;
    CaptureThread& operator=(const CaptureThread&) = delete;

    // Asks the body to end; it notices at its next sleep.
    void stop();

private:
    std::shared_ptr<Control> control_;
    std::thread thread_;
};

} // namespace kestrine::platform::capture
