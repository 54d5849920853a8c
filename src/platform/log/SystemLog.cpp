#include "platform/log/SystemLog.h"

#include <mutex>

#include <syslog.h>

namespace kestrine::platform::log {

void system(const QString& message, Level level)
{
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("kestrine", LOG_PID, LOG_USER); });
    // Passed as an argument, never as the format: a '%' in a device name must not be read as one.
    syslog(level == Level::error ? LOG_ERR : LOG_INFO, "%s", message.toUtf8().constData());
}

} // namespace kestrine::platform::log
