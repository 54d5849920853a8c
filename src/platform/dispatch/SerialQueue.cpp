#include "platform/dispatch/SerialQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include <pthread.h>

namespace kestrine::platform::dispatch {

using Clock = std::chrono::steady_clock;

namespace detail {

struct QueueTimer {
    std::function<void()> handler;
    Clock::time_point deadline;
    Clock::duration interval{}; // zero: fires once
    Clock::duration leeway{};
    bool cancelled = false; // under QueueState::mutex
    bool pending = false;   // a fire is in the work list; under QueueState::mutex
};

// Everything the worker thread touches: it outlives the SerialQueue when the queue is destroyed on its
// own thread.
struct QueueState {
    // A work item is either plain work or the fire of a timer, so a timer's tick needs no allocation.
    struct Item {
        std::function<void()> work;
        std::shared_ptr<QueueTimer> timer;
    };

    explicit QueueState(std::string label) : label(std::move(label)) {}

    void run();
    void queueDueTimers(Clock::time_point now);
    Clock::time_point nextWake() const;
    void fire(QueueTimer& timer);

    const std::string label;
    std::thread::id worker;
    std::mutex mutex;
    std::condition_variable wake;     // the worker waits on it for work, timers or stop
    std::condition_variable syncDone; // sync() callers wait on it
    std::deque<Item> items;
    std::vector<std::shared_ptr<QueueTimer>> timers; // armed timers
    bool stopping = false;
    bool finished = false; // the worker has drained everything and ended
    std::mutex joinMutex;  // two threads stopping at once must not both join
};

void QueueState::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        if (!stopping)
            queueDueTimers(Clock::now());
        if (!items.empty()) {
            {
                Item item = std::move(items.front());
                items.pop_front();
                lock.unlock();
                if (item.timer)
                    fire(*item.timer);
                else
                    item.work();
                // The item's captures die here, off the lock: their destructors may queue more work.
            }
            lock.lock();
            continue;
        }
        if (stopping) {
            finished = true;
            return;
        }
        if (timers.empty())
            wake.wait(lock);
        else
            wake.wait_until(lock, nextWake());
    }
}

void QueueState::queueDueTimers(Clock::time_point now)
{
    for (auto it = timers.begin(); it != timers.end();) {
        QueueTimer& t = **it;
        if (t.deadline > now) {
            ++it;
            continue;
        }
        if (!t.pending) {
            t.pending = true;
            items.push_back(Item{{}, *it});
        }
        if (t.interval <= Clock::duration::zero()) {
            it = timers.erase(it);
            continue;
        }
        // The next tick after now, on the timer's own grid, skipping ticks that were missed.
        const auto missed = (now - t.deadline) / t.interval;
        t.deadline += (missed + 1) * t.interval;
        ++it;
    }
}

Clock::time_point QueueState::nextWake() const
{
    // The latest moment that is still within every timer's leeway.
    Clock::time_point wakeAt = Clock::time_point::max();
    for (const auto& t : timers)
        wakeAt = std::min(wakeAt, t->deadline + t->leeway);
    return wakeAt;
}

void QueueState::fire(QueueTimer& timer)
{
    {
        std::lock_guard lock(mutex);
        timer.pending = false;
        if (timer.cancelled || stopping)
            return;
    }
    timer.handler();
}

} // namespace detail

namespace {

Clock::duration toClock(SerialQueue::Seconds s)
{
    // Clamped so that the conversion cannot overflow: no timer here waits for decades.
    constexpr double longest = 1e9;
    return std::chrono::duration_cast<Clock::duration>(SerialQueue::Seconds(std::clamp(s.count(), 0.0, longest)));
}

} // namespace

TimerHandle::TimerHandle(std::weak_ptr<detail::QueueState> queue, std::shared_ptr<detail::QueueTimer> timer)
    : queue_(std::move(queue)), timer_(std::move(timer))
{
}

TimerHandle::~TimerHandle() { cancel(); }

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept
{
    if (this != &other) {
        cancel();
        queue_ = std::move(other.queue_);
        timer_ = std::move(other.timer_);
    }
    return *this;
}

void TimerHandle::cancel()
{
    if (!timer_)
        return;
    if (const auto state = queue_.lock()) {
        std::lock_guard lock(state->mutex);
        timer_->cancelled = true;
        std::erase(state->timers, timer_);
    }
    timer_.reset();
    queue_.reset();
}

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<detail::QueueState>(std::move(label)))
{
    std::lock_guard lock(state_->mutex);
    thread_ = std::thread([state = state_] {
        // Thread names hold at most 15 characters.
        pthread_setname_np(pthread_self(), state->label.substr(0, 15).c_str());
        state->run();
    });
    state_->worker = thread_.get_id();
}

SerialQueue::~SerialQueue()
{
    stop();
    // Destroyed by its own work: the thread finishes the queue on its own, keeping the state alive.
    std::lock_guard joinLock(state_->joinMutex);
    if (thread_.joinable())
        thread_.detach();
}

const std::string& SerialQueue::label() const { return state_->label; }

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == state_->worker; }

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished)
            return; // `work` dies here, on the caller's thread, after the lock is released
        state_->items.push_back({std::move(work), nullptr});
    }
    state_->wake.notify_one();
}

void SerialQueue::runSync(const std::function<void()>& work)
{
    if (isCurrent()) {
        work();
        return;
    }
    struct Call {
        const std::function<void()>* work;
        std::exception_ptr error;
        bool done = false;
    } call{&work, nullptr, false};

    std::unique_lock lock(state_->mutex);
    if (state_->finished) {
        lock.unlock();
        work();
        return;
    }
    detail::QueueState* state = state_.get();
    state_->items.push_back({[&call, state] {
                                 try {
                                     (*call.work)();
                                 } catch (...) {
                                     call.error = std::current_exception();
                                 }
                                 {
                                     std::lock_guard doneLock(state->mutex);
                                     call.done = true;
                                 }
                                 state->syncDone.notify_all();
                             },
                             nullptr});
    state_->wake.notify_one();
    state_->syncDone.wait(lock, [&] { return call.done; });
    lock.unlock();
    if (call.error)
        std::rethrow_exception(call.error);
}

TimerHandle SerialQueue::scheduleTimer(Seconds delay, Seconds interval, Seconds leeway, std::function<void()> handler)
{
    auto timer = std::make_shared<detail::QueueTimer>();
    timer->handler = std::move(handler);
    timer->deadline = Clock::now() + toClock(delay);
    timer->interval = toClock(interval);
    timer->leeway = toClock(leeway);
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping)
            return {};
        state_->timers.push_back(timer);
    }
    state_->wake.notify_one();
    return TimerHandle(state_, std::move(timer));
}

void SerialQueue::stop()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->timers.clear();
    }
    state_->wake.notify_one();
    if (isCurrent())
        return;
    std::lock_guard joinLock(state_->joinMutex);
    if (thread_.joinable())
        thread_.join();
}

} // namespace kestrine::platform::dispatch
