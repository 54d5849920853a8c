/*
 * Runs the editor's background work on one shared pool and posts results back to the main thread.
 * Serial adds order on top of that pool: enqueue() starts a single drain(), which takes jobs until
 * none are left, so a line occupies one pool thread at most.
 */
#include "app/editor/EditorWork.h"

#include "core/render/EditorError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Json.h"
#include "platform/media/MediaError.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace kestrine::EditorWork {

QThreadPool& pool()
{
    // Never destroyed: work still running when the program ends must find its pool.
    static QThreadPool* const editorPool = [] {
        // With 4 ideal threads the limit is still 6; with 12 it is 12.
        auto* p = new QThreadPool;
        // The two film-strip computations of an opening and an export may run at once beside a
        // preparation, a write and the loads.
        p->setMaxThreadCount(std::max(QThread::idealThreadCount(), 6));
        return p;
    }();
    return *editorPool;
}

void run(std::function<void()> work) { pool().start(std::move(work)); }

// Always queued, so even a call from the main thread returns before `work` runs.
void toMain(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

QString describe(const std::exception& failure)
{
    if (const auto* e = dynamic_cast<const EditorError*>(&failure))
        return e->message();
    if (const auto* e = dynamic_cast<const platform::media::MediaError*>(&failure))
        return e->message();
    if (const auto* e = dynamic_cast<const platform::FileOps::FileError*>(&failure))
        return e->message();
    if (const auto* e = dynamic_cast<const platform::json::DecodingError*>(&failure))
        return e->message();
    if (const auto* e = dynamic_cast<const platform::json::EncodingError*>(&failure))
        return e->message();
    return QString::fromUtf8(failure.what());
}

std::shared_ptr<Serial> Serial::make() { return std::shared_ptr<Serial>(new Serial); }

// Three quick calls start one drain(); the later two only append. Nothing here catches what a job
// throws, so jobs must handle their own exceptions.
void Serial::enqueue(std::function<void()> job)
{
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (running_)
        return;
    running_ = true;
    run([self = shared_from_this()] { self->drain(); });
}

void Serial::drain()
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                // Cleared under the lock that saw the queue empty; otherwise a job added in
                // between would find running_ set and never start.
                running_ = false;
                idle_.notify_all();
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs unlocked, so a job may itself enqueue another.
        job();
    }
}

void Serial::waitUntilIdle()
{
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, as the last job may still be running. Calling this from a job
    // of the same line would wait forever.
    idle_.wait(lock, [this] { return !running_ && jobs_.empty(); });
}

} // namespace kestrine::EditorWork
