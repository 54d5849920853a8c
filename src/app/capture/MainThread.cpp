/*
 * Compares the calling thread with the application object's thread to decide whether a job runs on
 * the spot or travels through that object's event queue.
 */
#include "app/capture/MainThread.h"

#include <QCoreApplication>
#include <QThread>

namespace kestrine::MainThread {

bool isCurrent()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

bool ending()
{
    return !QCoreApplication::instance() || QCoreApplication::closingDown();
}

void run(const std::function<void()>& work)
{
    if (isCurrent()) {
        work();
        return;
    }
    // The reference to `work` stays valid because the blocking connection holds this call until
    // the job has run.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void post(std::function<void()> work)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    else
        work();
}

} // namespace kestrine::MainThread
