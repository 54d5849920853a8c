#pragma once
// The threads that render tiles. A caller hands over a numbered set of tasks and works on them
// itself while up to `helpers` pool threads join in; it returns when every task has run. The
// caller never waits for a thread that has not started, so nested or concurrent renders from
// any thread (pool threads included) cannot deadlock. Running a job allocates nothing.
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace kestrine::platform::image::detail {

// A non-owning reference to a callable taking the task number.
class TaskRef {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, TaskRef>)
    explicit TaskRef(F& f) : object_(&f), call_([](void* o, int i) { (*static_cast<F*>(o))(i); }) {}
    void operator()(int i) const { call_(object_, i); }

private:
    void* object_;
    void (*call_)(void*, int);
};

class WorkerPool {
public:
    static WorkerPool& shared();
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threadCount() const { return int(threads_.size()); }
    // Runs task(0 … count − 1); rethrows the first exception a task threw.
    void run(int count, int helpers, TaskRef task);

private:
    struct Job;
    void work();
    static void drain(Job& job);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    Job* jobs_ = nullptr; // intrusive list of running jobs, newest first
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace kestrine::platform::image::detail
