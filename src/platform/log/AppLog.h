#pragma once
// The diagnostic log: each message goes to the system log and, as one line with its UTC time, to a file in
// the user's log folder, rotated past 2,000,000 bytes. write() never waits for the disk and never fails.
#include <QString>

namespace kestrine::AppLog {

void write(const QString& message);
// The log file's path, fixed on first use.
QString url();
// Waits until every line written so far is on disk (or dropped): for tests and an orderly exit.
void flush();

} // namespace kestrine::AppLog
