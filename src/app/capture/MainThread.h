#pragma once
// Running a job on the main thread, where the objects confined to it live: at once when called
// there (or when there is no application object, and so no main loop), otherwise through the
// main loop, waiting for the job or not.
#include <functional>

namespace kestrine::MainThread {

bool isCurrent();
// Waits until `work` has run; never call it from a thread the main thread waits for.
void run(const std::function<void()>& work);
// Runs `work` later on the main thread; at once without an application object.
void post(std::function<void()> work);

} // namespace kestrine::MainThread
