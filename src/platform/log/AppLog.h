#pragma once
// The diagnostic log: each message goes to the system log and, as one line with its UTC time, to a file in
// the user's log folder, rotated past 2,000,000 bytes. write() never waits for the disk and never fails.
#include <QString>

#include <mutex>
#include <optional>

namespace kestrine::AppLog {

void write(const QString& message);
// The log file's path, fixed on first use.
QString url();
// Waits until every line written so far is on disk (or dropped); it also runs by itself at exit().
void flush();

// One line for a run of like failures: a failure with the same text as the one before it is not
// written again until a success ends the run. Safe to use from any thread.
class FailureRun {
public:
    // Each line is `prefix` followed by the failure's text.
    explicit FailureRun(QString prefix);
    void failed(const QString& failure);
    void succeeded();

private:
    std::mutex mutex_;
    const QString prefix_;
    std::optional<QString> last_; // the failure of the run under way
};

} // namespace kestrine::AppLog
