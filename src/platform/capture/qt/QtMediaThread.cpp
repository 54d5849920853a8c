/*
 * Keeps one thread with an event loop, and an anchor object living on it through which other
 * threads hand in work, queued or waited for. The first call that needs the thread starts it and
 * registers its ending with the application object. That ending runs the stored last jobs on the
 * thread, then stops and joins it; afterwards no new thread is started. One mutex guards the
 * shared state.
 */
#include "platform/capture/qt/QtMediaThread.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <vector>

namespace kestrine::platform::capture::QtMediaThread {

namespace {

struct Shared {
    std::mutex lock; // guards everything below
    QThread* thread = nullptr;
    QObject* anchor = nullptr;
    bool ended = false;
    std::vector<std::function<void()>> endings;
};

Shared& shared()
{
    static Shared s;
    return s;
}

// Called by the application object's destructor.
void end()
{
    Shared& s = shared();
    QThread* thread = nullptr;
    QObject* anchor = nullptr;
    std::vector<std::function<void()>> endings;
    {
        // The state is moved out under the lock but the jobs run without it, so a last job that
        // calls run or post finds no anchor and is turned away instead of deadlocking.
        std::lock_guard guard(s.lock);
        thread = std::exchange(s.thread, nullptr);
        anchor = std::exchange(s.anchor, nullptr);
        endings = std::move(s.endings);
        s.ended = true;
    }
    if (!thread)
        return;
    QMetaObject::invokeMethod(
        anchor,
        [&endings, anchor] {
            for (const auto& work : endings)
                work();
            delete anchor;
        },
        Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
}

// The anchor, the thread started first; null without an application object.
QObject* anchor()
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    if (s.anchor)
        return s.anchor;
    if (s.ended || !QCoreApplication::instance())
        return nullptr;
    s.thread = new QThread;
    s.thread->setObjectName(QStringLiteral("kestrine.qt-media"));
    s.thread->start();
    s.anchor = new QObject;
    s.anchor->moveToThread(s.thread);
    qAddPostRoutine(end);
    return s.anchor;
}

} // namespace

bool run(const std::function<void()>& work)
{
    QObject* target = anchor();
    if (!target)
        return false;
    // A blocking queued call from the media thread to itself would wait forever.
    if (QThread::currentThread() == target->thread()) {
        work();
        return true;
    }
    return QMetaObject::invokeMethod(target, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void post(std::function<void()> work)
{
    if (QObject* target = anchor())
        QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
}

void atEnd(std::function<void()> work)
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    s.endings.push_back(std::move(work));
}

QObject* context()
{
    return anchor();
}

} // namespace kestrine::platform::capture::QtMediaThread
