#include "platform/dispatch/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using kestrine::platform::dispatch::SerialQueue;
using kestrine::platform::dispatch::TimerHandle;
using namespace std::chrono_literals;

// Generous: these waits end as soon as the event happens; the limit only stops a broken build hanging.
constexpr auto patience = 20s;

// A count that a test can wait on.
class Counter {
public:
    void increment()
    {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    int value()
    {
        std::lock_guard lock(mutex_);
        return count_;
    }
    bool waitFor(int atLeast)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return count_ >= atLeast; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Opens once; work that waits on it holds the queue up so that more work piles up behind.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST(SerialQueue, RunsWorkInSubmissionOrderFromEveryThread)
{
    std::vector<std::pair<int, int>> seen; // touched only on the queue
    std::atomic<int> outside{0};
    SerialQueue queue("test.order");
    EXPECT_EQ(queue.label(), "test.order");
    constexpr int threads = 6, perThread = 2000;
    {
        std::vector<std::jthread> submitters;
        for (int t = 0; t < threads; ++t)
            submitters.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i)
                    queue.async([&, t, i] {
                        seen.emplace_back(t, i);
                        if (!queue.isCurrent())
                            ++outside;
                    });
            });
    }
    const auto result = queue.sync([&] { return seen; });
    ASSERT_EQ(result.size(), std::size_t(threads * perThread));
    std::map<int, int> next;
    for (const auto& [t, i] : result) {
        ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
        ++next[t];
    }
    EXPECT_EQ(outside, 0);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, SyncWaitsForEarlierWorkAndRunsInlineOnTheQueue)
{
    // Everything the queue's work touches is declared before the queue, so it outlives the work.
    Gate gate;
    std::vector<int> order, inner;
    Counter done;
    SerialQueue queue("test.sync");
    queue.async([&] { gate.wait(); order.push_back(1); });
    queue.async([&] { order.push_back(2); });
    std::jthread opener([&] { gate.open(); });
    queue.sync([&] { order.push_back(3); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // From the queue's own thread sync runs at once instead of waiting for itself.
    queue.sync([&] {
        inner.push_back(1);
        const int v = queue.sync([&] { inner.push_back(2); return 42; });
        inner.push_back(v);
    });
    EXPECT_EQ(inner, (std::vector<int>{1, 2, 42}));

    // An async item calling sync on its own queue does not deadlock either.
    queue.async([&] {
        queue.sync([&] { done.increment(); });
    });
    EXPECT_TRUE(done.waitFor(1));
}

TEST(SerialQueue, SyncHandsBackResultsAndExceptions)
{
    SerialQueue queue("test.result");
    EXPECT_EQ(queue.sync([] { return std::string("on the queue"); }), "on the queue");
    EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // The queue still works after a failed sync.
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(SerialQueue, TimerFiresRepeatedlyOnTheQueueUntilCancelled)
{
    Counter fires, clock;
    std::atomic<int> offQueue{0};
    SerialQueue queue("test.timer");
    TimerHandle timer = queue.scheduleTimer(0ms, 1ms, 0ms, [&] {
        if (!queue.isCurrent())
            ++offQueue;
        fires.increment();
    });
    ASSERT_TRUE(fires.waitFor(5));
    timer.cancel();
    // Once a sync has passed, no handler is under way; none may start afterwards.
    const int atCancel = queue.sync([&] { return fires.value(); });

    // A second timer is the clock: after it has ticked many times the first must still be silent.
    TimerHandle clockTimer = queue.scheduleTimer(0ms, 1ms, 0ms, [&] { clock.increment(); });
    ASSERT_TRUE(clock.waitFor(20));
    EXPECT_EQ(fires.value(), atCancel);
    EXPECT_EQ(offQueue, 0);
    timer.cancel(); // cancelling twice is harmless
}

TEST(SerialQueue, TimerFiresFirstAfterItsDelayAndOnceWithoutInterval)
{
    Counter clock, once, late;
    SerialQueue queue("test.oneshot");
    TimerHandle clockTimer = queue.scheduleTimer(0ms, 1ms, 0ms, [&] { clock.increment(); });
    TimerHandle oneShot = queue.scheduleTimer(2ms, 0ms, 0ms, [&] { once.increment(); });
    TimerHandle farOff = queue.scheduleTimer(1h, 1ms, 0ms, [&] { late.increment(); });
    ASSERT_TRUE(once.waitFor(1));
    const int ticks = clock.value();
    ASSERT_TRUE(clock.waitFor(ticks + 20));
    EXPECT_EQ(once.value(), 1);
    EXPECT_EQ(late.value(), 0);
}

TEST(SerialQueue, TimerCancelledByItsHandlerOrItsHandleStops)
{
    Counter fires, clock, dropped;
    SerialQueue queue("test.selfcancel");
    TimerHandle timer;
    // The handle is assigned before the queue runs anything that touches it.
    queue.sync([&] {
        timer = queue.scheduleTimer(0ms, 1ms, 0ms, [&] {
            fires.increment();
            if (fires.value() == 3)
                timer.cancel();
        });
    });
    TimerHandle clockTimer = queue.scheduleTimer(0ms, 1ms, 0ms, [&] { clock.increment(); });
    {
        TimerHandle scoped = queue.scheduleTimer(1ms, 1ms, 0ms, [&] { dropped.increment(); });
        ASSERT_TRUE(dropped.waitFor(1));
    } // leaving the scope cancels it
    const int droppedAtEnd = queue.sync([&] { return dropped.value(); });
    ASSERT_TRUE(fires.waitFor(3));
    ASSERT_TRUE(clock.waitFor(clock.value() + 20));
    EXPECT_EQ(fires.value(), 3);
    EXPECT_EQ(dropped.value(), droppedAtEnd);
}

TEST(SerialQueue, StopDrainsQueuedWorkThenEnds)
{
    std::atomic<int> ran{0};
    Counter timerFires;
    Gate gate;
    auto queue = std::make_unique<SerialQueue>("test.stop");
    queue->async([&] { gate.wait(); });
    for (int i = 0; i < 1000; ++i)
        queue->async([&] { ++ran; });
    // Work queued while draining runs too.
    queue->async([&] { queue->async([&] { ran += 1000; }); });
    TimerHandle timer = queue->scheduleTimer(0ms, 1ms, 0ms, [&] { timerFires.increment(); });
    gate.open();
    queue->stop();
    EXPECT_EQ(ran, 2000);

    // Once stopped: timers are silent, async work is dropped, sync runs on the caller's thread.
    const int firesAtStop = timerFires.value();
    queue->async([&] { ran += 1; });
    EXPECT_FALSE(queue->sync([&] { return queue->isCurrent(); }));
    EXPECT_EQ(ran, 2000);
    EXPECT_EQ(timerFires.value(), firesAtStop);
    TimerHandle afterStop = queue->scheduleTimer(0ms, 1ms, 0ms, [&] { timerFires.increment(); });
    queue->stop(); // twice is harmless
    queue.reset();
    EXPECT_EQ(timerFires.value(), firesAtStop);
}

TEST(SerialQueue, DestructorDrainsAndMayRunOnTheQueueItself)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue("test.dtor");
        for (int i = 0; i < 500; ++i)
            queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran, 500);

    // A queue whose last owner lets go of it from its own work finishes on its own.
    // Shared, because the detached thread may still be signalling it when the test ends.
    auto finished = std::make_shared<Counter>();
    Gate ownerGone;
    {
        auto owned = std::make_shared<SerialQueue>("test.self");
        owned->async([&] { ownerGone.wait(); ++ran; });
        owned->async([&, keep = owned]() mutable {
            keep->async([finished] { finished->increment(); });
            keep.reset(); // the last owner: the queue is destroyed here, on its own thread
        });
    }
    ownerGone.open();
    EXPECT_TRUE(finished->waitFor(1));
    EXPECT_EQ(ran, 501);
}

} // namespace
