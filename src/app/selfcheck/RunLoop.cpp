/*
 * Waits by running a nested event loop that a timer quits; the conditional wait repeats such runs
 * between tests.
 */
#include "app/selfcheck/RunLoop.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace kestrine::RunLoop {

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(std::llround(seconds * 1000)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runUntil(const std::function<bool()>& done, double seconds, double slice)
{
    const QDeadlineTimer deadline(std::chrono::milliseconds(std::llround(seconds * 1000)), Qt::PreciseTimer);
    while (!done()) {
        // Checked after `done`, so a zero limit still gets one test, and the last slice can
        // overrun the deadline.
        if (deadline.hasExpired())
            return false;
        runFor(slice);
    }
    return true;
}

} // namespace kestrine::RunLoop
