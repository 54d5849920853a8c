#include "app/recorder/RecoveryLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestrine {

namespace {

int lockRetrying(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

QString RecoveryLock::path()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Kestrine");
    return folder + QStringLiteral("/kestrine-recorder.lock");
}

std::unique_ptr<RecoveryLock> RecoveryLock::acquire(bool* alone, QString* why)
{
    *alone = false;
    const QString file = path();
    QDir().mkpath(QFileInfo(file).absolutePath());
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    if (lockRetrying(fd, LOCK_EX | LOCK_NB) == 0) {
        *alone = true;
        // Downgrading never waits: no one else holds it.
        lockRetrying(fd, LOCK_SH);
        return std::unique_ptr<RecoveryLock>(new RecoveryLock(fd));
    }
    // Someone else holds it. One that is recovering holds it alone until it is done: then the
    // shared hold is taken later, off the main thread (holdShared()).
    auto lock = std::unique_ptr<RecoveryLock>(new RecoveryLock(fd));
    lock->held_ = lockRetrying(fd, LOCK_SH | LOCK_NB) == 0;
    return lock;
}

RecoveryLock::~RecoveryLock() { ::close(fd_); }

bool RecoveryLock::tryExclusive()
{
    if (lockRetrying(fd_, LOCK_EX | LOCK_NB) == 0)
        return true;
    // A failed conversion may have dropped the shared hold: take it again.
    lockRetrying(fd_, LOCK_SH);
    return false;
}

void RecoveryLock::share() { lockRetrying(fd_, LOCK_SH); }

void RecoveryLock::holdShared()
{
    if (!held_)
        held_ = lockRetrying(fd_, LOCK_SH) == 0;
}

} // namespace kestrine
