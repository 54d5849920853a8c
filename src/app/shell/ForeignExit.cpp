#include "app/shell/ForeignExit.h"

#include "platform/log/AppLog.h"

#include <QtGlobal>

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
std::atomic<QtMessageHandler> formerHandler{nullptr};

// Does the last work and ends the process; the first caller wins, any later one (an exit
// handler registered twice, the exit() that follows Qt's message) returns at once.
void end(const QString& why)
{
    if (ending.exchange(true))
        return;
    std::function<void()> last;
    {
        const std::lock_guard lock(workLock);
        last = *work;
    }
    AppLog::write(why);
    if (last)
        last();
    std::fflush(stdout);
    std::fflush(stderr);
    AppLog::flush();
    ::_exit(1);
}

void onExit() { end(QStringLiteral("exit: ended from within a library (the display's connection lost?)")); }

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (const QtMessageHandler former = formerHandler.load())
        former(type, context, message);
    // Qt calls exit() right after this message, from the main thread.
    if (type == QtWarningMsg && announcesLostDisplay(message))
        end(QStringLiteral("exit: the display's connection is lost"));
}

} // namespace

bool announcesLostDisplay(const QString& message)
{
    // Qt 6.4: "The X11 connection broke (error N). Did the X11 server die?"; later versions
    // also "The X11 connection broke: REASON (code N)".
    return message.startsWith(QLatin1String("The X11 connection broke"));
}

void arm(std::function<void()> lastWork)
{
    {
        const std::lock_guard lock(workLock);
        *work = std::move(lastWork);
    }
    static const bool listening = [] {
        formerHandler.store(qInstallMessageHandler(onMessage));
        return true;
    }();
    (void)listening;
    std::atexit(onExit);
}

} // namespace kestrine::ForeignExit
