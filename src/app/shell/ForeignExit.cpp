#include "app/shell/ForeignExit.h"

#include "platform/log/AppLog.h"

#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace kestrine::ForeignExit {

namespace {

std::mutex workLock;
// Never freed: exit handlers must not find it destroyed.
std::function<void()>* work = new std::function<void()>;
std::atomic<bool> ending{false};

void onExit()
{
    // Registered more than once; the first run ends the process.
    if (ending.exchange(true))
        return;
    std::function<void()> last;
    {
        const std::lock_guard lock(workLock);
        last = *work;
    }
    AppLog::write(QStringLiteral("exit: ended from within a library (the display's connection lost?)"));
    if (last)
        last();
    std::fflush(stdout);
    std::fflush(stderr);
    AppLog::flush();
    ::_exit(1);
}

} // namespace

void arm(std::function<void()> lastWork)
{
    {
        const std::lock_guard lock(workLock);
        *work = std::move(lastWork);
    }
    std::atexit(onExit);
}

} // namespace kestrine::ForeignExit
