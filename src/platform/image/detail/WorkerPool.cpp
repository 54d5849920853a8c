#include "platform/image/detail/WorkerPool.h"

#include "platform/foundation/Processors.h"

#include <algorithm>
#include <atomic>

namespace kestrine::platform::image::detail {

struct WorkerPool::Job {
    TaskRef task;
    int count;
    std::atomic<int> next{0};
    int wanted = 0; // helpers that may still join (guarded by the pool's mutex)
    int active = 0; // helpers inside drain() (guarded by the pool's mutex)
    std::exception_ptr error; // first failure (guarded by errorMutex)
    std::mutex errorMutex;
    Job* link = nullptr;
    Job(TaskRef t, int n) : task(t), count(n) {}
};

WorkerPool& WorkerPool::shared()
{
    // Never destroyed: a render thread may still hand it work while the process ends, after the
    // static destructors have run.
    static WorkerPool* const pool = new WorkerPool(std::max(1, int(platform::usableProcessors()) - 1));
    return *pool;
}

WorkerPool::WorkerPool(int threads)
{
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void WorkerPool::drain(Job& job)
{
    for (;;) {
        const int i = job.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= job.count)
            return;
        try {
            job.task(i);
        } catch (...) {
            std::lock_guard lock(job.errorMutex);
            if (!job.error)
                job.error = std::current_exception();
            job.next.store(job.count, std::memory_order_relaxed);
        }
    }
}

void WorkerPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        Job* job = jobs_;
        while (job && job->wanted == 0)
            job = job->link;
        if (!job) {
            if (stopping_)
                return;
            wake_.wait(lock);
            continue;
        }
        --job->wanted;
        ++job->active;
        lock.unlock();
        drain(*job);
        lock.lock();
        if (--job->active == 0)
            finished_.notify_all();
    }
}

void WorkerPool::run(int count, int helpers, TaskRef task)
{
    if (count <= 0)
        return;
    Job job(task, count);
    helpers = std::clamp(std::min(helpers, count - 1), 0, threadCount());
    if (helpers > 0) {
        std::lock_guard lock(mutex_);
        job.wanted = helpers;
        job.link = jobs_;
        jobs_ = &job;
    }
    if (helpers == 1)
        wake_.notify_one();
    else if (helpers > 1)
        wake_.notify_all();
    drain(job);
    if (helpers > 0) {
        std::unique_lock lock(mutex_);
        // No new helper may join once the job leaves the list; wait for those inside.
        for (Job** p = &jobs_; *p; p = &(*p)->link) {
            if (*p == &job) {
                *p = job.link;
                break;
            }
        }
        finished_.wait(lock, [&] { return job.active == 0; });
    }
    if (job.error)
        std::rethrow_exception(job.error);
}

} // namespace kestrine::platform::image::detail
