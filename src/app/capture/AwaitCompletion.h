#pragma once
// Waiting on the engine's queues for work that reports through a completion: the blocking forms
// of the engine's calls, used only off its own queues.

#include <functional>
#include <future>
#include <memory>

namespace kestrine::capture_detail {

// Runs `start` with a completion and waits for what it hands over.
template <class Result>
Result await(const std::function<void(std::function<void(Result)>)>& start)
{
    // Shared: the completing thread may still be inside set_value when the waiter wakes.
    auto done = std::make_shared<std::promise<Result>>();
    auto future = done->get_future();
    start([done](Result result) { done->set_value(std::move(result)); });
    return future.get();
}

inline void awaitDone(const std::function<void(std::function<void()>)>& start)
{
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    start([done] { done->set_value(); });
    future.get();
}

} // namespace kestrine::capture_detail
