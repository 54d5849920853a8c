#include "platform/log/AppLog.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/UserFolders.h"
#include "platform/log/SystemLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine::AppLog {

namespace {

constexpr off_t rotationSize = 2'000'000;

struct Log {
    const QString folder = platform::UserFolders::logs();
    const QString path = folder + QStringLiteral("/kestrine.log");
    const QString oldPath = folder + QStringLiteral("/kestrine.old.log");
    const QByteArray nativePath = QFile::encodeName(path);
    const QByteArray nativeOldPath = QFile::encodeName(oldPath);
    platform::dispatch::SerialQueue queue{"com.kestrine.applog"};
};

Log& theLog()
{
    // Never destroyed, so a thread that logs while the process ends finds it intact; an exit handler
    // writes what is still queued.
    static Log* const log = [] {
        Log* made = new Log;
        std::atexit([] { flush(); });
        return made;
    }();
    return *log;
}

// Runs on the log's queue only. Every failure drops the line; the next line tries again from the start.
void appendLine(const Log& log, const QByteArray& line)
{
    QDir().mkpath(log.folder);

    // Rotation: only past the limit, so a file of exactly 2,000,000 bytes stays.
    struct stat info;
    if (::stat(log.nativePath.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > rotationSize) {
        ::unlink(log.nativeOldPath.constData());
        ::rename(log.nativePath.constData(), log.nativeOldPath.constData());
    }

    // Append, creating the file only where none exists. Nothing here can truncate: a file that exists but
    // cannot be opened keeps its content and the line is lost.
    const int fd = ::open(log.nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        data += written;
        left -= written;
    }
    ::close(fd);
}

} // namespace

void write(const QString& message)
{
    platform::log::system(message);
    // The time of the call, not of the later write.
    QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8();
    line += ' ';
    line += message.toUtf8();
    line += '\n';
    Log& log = theLog();
    log.queue.async([&log, line = std::move(line)] { appendLine(log, line); });
}

QString url() { return theLog().path; }

FailureRun::FailureRun(QString prefix) : prefix_(std::move(prefix)) {}

void FailureRun::failed(const QString& failure)
{
    const std::lock_guard lock(mutex_);
    if (last_ != failure)
        write(prefix_ + failure);
    last_ = failure;
}

void FailureRun::succeeded()
{
    const std::lock_guard lock(mutex_);
    last_.reset();
}

void flush()
{
    theLog().queue.sync([] {});
}

} // namespace kestrine::AppLog
