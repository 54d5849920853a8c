#pragma once
// The system log (syslog, ident "kestrine"): sends one message at the info level, unredacted.
#include <QString>

namespace kestrine::platform::log {

void system(const QString& message);

} // namespace kestrine::platform::log
