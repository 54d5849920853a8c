#pragma once
// Where the editor model's blocking work runs: a thread pool of the editor's own (so a long film
// strip never holds up a preview), the way back to the main thread, and a line of jobs that run
// one after the other in the order they were given (file writes).
#include <QString>
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrine::EditorWork {

QThreadPool& pool();
// Runs `work` on the pool.
void run(std::function<void()> work);
// Runs `work` on the main thread's event loop, from any thread.
void toMain(std::function<void()> work);

// The sentence a failure gives the user: the message of the program's own errors (the
// editor's, the movie layer's, the file system's, JSON's), else what the exception says.
QString describe(const std::exception& failure);

// Jobs run on the pool one at a time, in the order given. Held by shared_ptr: a running line
// keeps itself until its last job is done.
class Serial : public std::enable_shared_from_this<Serial> {
public:
    static std::shared_ptr<Serial> make();
    void enqueue(std::function<void()> job);
    // Blocks until every job given so far has run.
    void waitUntilIdle();

private:
    Serial() = default;
    void drain();

    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
};

} // namespace kestrine::EditorWork
