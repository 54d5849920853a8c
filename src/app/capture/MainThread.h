#pragma once
// Running a job on the main thread, where the objects confined to it live: at once when called
// there (or when there is no application object, and so no main loop), otherwise through the
// main loop, waiting for the job or not.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace kestrine::MainThread {

bool isCurrent();
// Waits until `work` has run; never call it from a thread the main thread waits for.
void run(const std::function<void()>& work);
// Runs `work` later on the main thread; at once without an application object.
void post(std::function<void()> work);

// Whether the application object is gone or being destroyed: its main loop never runs again.
bool ending();

// Off the main thread: runs `question` on the main thread, handing it the function that gives
// the answer there, once, at once or later through the main loop, and waits for that answer.
// None when the application ends first: an answer left in the main loop's queue is then never
// given, and the application's end waits for this very thread to finish.
template <class T>
std::optional<T> ask(const std::function<void(std::function<void(T)> answer)>& question)
{
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    run([&] { question([promise](T value) { promise->set_value(std::move(value)); }); });
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (ending())
            return std::nullopt;
    return answer.get();
}

} // namespace kestrine::MainThread
