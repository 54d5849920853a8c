#pragma once
// A serial queue: one worker thread runs work and timer handlers one at a time, in submission order.
// An exception escaping async work or a timer handler ends the program; sync() hands it to its caller.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace kestrine::platform::dispatch {

namespace detail {
struct QueueState;
struct QueueTimer;
} // namespace detail

// Owns one timer of a queue: cancel() or the destructor stops it. A handler already under way
// finishes; none starts after cancel() returns.
class [[nodiscard]] TimerHandle {
public:
    TimerHandle() = default;
    ~TimerHandle();
    TimerHandle(TimerHandle&& other) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;

    void cancel();

private:
    friend class SerialQueue;
    TimerHandle(std::weak_ptr<detail::QueueState> queue, std::shared_ptr<detail::QueueTimer> timer);

    std::weak_ptr<detail::QueueState> queue_;
    std::shared_ptr<detail::QueueTimer> timer_;
};

class SerialQueue {
public:
    using Seconds = std::chrono::duration<double>;

    explicit SerialQueue(std::string label);
    // Stops: runs what is queued, then ends the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;
    // True on the queue's own thread.
    bool isCurrent() const;

    void async(std::function<void()> work);

    // Runs work on the queue and waits for it, returning its result; on the queue's own thread it runs
    // inline. After the queue has stopped, it runs on the caller's thread.
    template <class F>
    std::remove_cvref_t<std::invoke_result_t<F&>> sync(F&& work)
    {
        using Result = std::remove_cvref_t<std::invoke_result_t<F&>>;
        if constexpr (std::is_void_v<Result>) {
            runSync([&] { work(); });
        } else {
            std::optional<Result> result;
            runSync([&] { result.emplace(work()); });
            return std::move(*result);
        }
    }

    // Runs handler on the queue first after delay, then every interval (once when interval <= 0).
    // A fire may come up to leeway late, so nearby timers can share a wake-up; missed fires are skipped.
    TimerHandle scheduleTimer(Seconds delay, Seconds interval, Seconds leeway, std::function<void()> handler);

    // Runs all queued work, including work it queues meanwhile, then ends the thread; timers stop firing
    // and async work after the end is dropped. Called on the queue itself, it returns without waiting.
    void stop();

private:
    void runSync(const std::function<void()>& work);

    std::shared_ptr<detail::QueueState> state_;
    std::thread thread_;
};

} // namespace kestrine::platform::dispatch
