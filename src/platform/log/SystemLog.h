#pragma once
// The system log (syslog, ident "kestrine"): sends one message, unredacted, at the info level
// unless told otherwise.
#include <QString>

namespace kestrine::platform::log {

enum class Level { info, error };

void system(const QString& message, Level level = Level::info);

} // namespace kestrine::platform::log
