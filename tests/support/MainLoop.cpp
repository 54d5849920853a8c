/*
 * Polls a condition while pumping the Qt event loop, and checks it once more after the deadline so
 * that a last-moment change still counts.
 */
#include "support/MainLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace kestrine::test {

bool runMainLoop(double seconds, const std::function<bool()>& done)
{
    QDeadlineTimer deadline(qint64(seconds * 1000));
    while (!deadline.hasExpired()) {
        if (done && done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done && done();
}

} // namespace kestrine::test
