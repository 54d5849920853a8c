#pragma once
// Small files a test writes and reads whole, and the lines the diagnostic log holds.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestrine::test {

// Writes `bytes` to `path`, making its folder; fails the running test when it cannot.
void writeFile(const QString& path, const QByteArray& bytes);
// The whole file, or "<missing>" when it cannot be read.
QByteArray fileBytes(const QString& path);
// The messages (without their time) of the log lines written so far that contain `part`; waits
// for the log to reach the disk first.
QStringList logLinesWith(const QString& part);
// Writes a line of its own to the log and gives it, so that logLinesAfter() can find the lines
// that came later, whatever the log held (or rotated away) before.
QString markLog();
// The lines after `mark` that contain `part`.
QStringList logLinesAfter(const QString& mark, const QString& part);

} // namespace kestrine::test
