/*
 * Reads a regular file whole, up to a bound the caller gives, and otherwise says why not. read()
 * judges the file it has opened and then keeps to the bound while reading; its refusals go through
 * one helper that logs them and passes on the reason. check() applies the same judgement by path,
 * without opening or logging.
 */
#include "platform/foundation/BoundedFile.h"

#include "platform/foundation/FileNames.h"
#include "platform/log/AppLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine::platform::BoundedFile {

namespace {

// A size equal to the bound passes. The type goes first, so a directory is not regular whatever
// its size.
std::optional<Refused> judge(const struct stat& st, qint64 largest)
{
    if (!S_ISREG(st.st_mode))
        return Refused::notRegular;
    if (st.st_size > largest)
        return Refused::tooLarge;
    return std::nullopt;
}

void logRefusal(Refused why, const QString& path, qint64 largest, const QString& what, int code = 0)
{
    const QString shown = FileNames::display(path);
    switch (why) {
    // An absent file is refused without a log line.
    case Refused::missing:
        return;
    case Refused::notRegular:
        AppLog::write(QStringLiteral("%1 ignored, not a regular file: %2").arg(what, shown));
        return;
    case Refused::tooLarge:
        AppLog::write(QStringLiteral("%1 ignored, larger than %2 bytes: %3").arg(what).arg(largest).arg(shown));
        return;
    case Refused::unreadable:
        AppLog::write(QStringLiteral("%1 unreadable: %2: %3").arg(what, shown, QString::fromLocal8Bit(std::strerror(code))));
        return;
    }
}

std::optional<QByteArray> refuse(Refused reason, Refused* why, const QString& path, qint64 largest, const QString& what,
                                 int code = 0)
{
    logRefusal(reason, path, largest, what, code);
    if (why)
        *why = reason;
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> read(const QString& path, qint64 largest, const QString& what, Refused* why)
{
    // Opened without waiting: a pipe with no writer would otherwise hold the open for ever.
    const int fd = ::open(FileNames::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved before later calls can change errno. ENOTDIR, where a parent in the path is a
        // file, also counts as missing.
        const int code = errno;
        return refuse(code == ENOENT || code == ENOTDIR ? Refused::missing : Refused::unreadable, why, path, largest, what,
                      code);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st;
    // Asks the descriptor, not the path, so the file judged is the file read even if the path is
    // replaced meanwhile.
    if (::fstat(fd, &st) != 0)
        return refuse(Refused::unreadable, why, path, largest, what, errno);
    if (const auto refused = judge(st, largest))
        return refuse(*refused, why, path, largest, what);

    // The file may grow while it is read: never more than the bound and one byte.
    QByteArray bytes;
    // The spare byte lets the end show without growing: 100 bytes get room for 101, and the second
    // read returns 0.
    bytes.resize(qsizetype(st.st_size) + 1);
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > largest)
                break;
            // With a bound of 1000 and a full buffer of 101, the smaller of 1001 and 4298 is
            // taken. If 1001 bytes then arrive, the file is too large.
            bytes.resize(qsizetype(std::min<qint64>(largest + 1, got * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return refuse(Refused::unreadable, why, path, largest, what, errno);
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > largest)
        return refuse(Refused::tooLarge, why, path, largest, what);
    // Cuts off the unused room, also when the file shrank.
    bytes.truncate(qsizetype(got));
    return bytes;
}

std::optional<Refused> check(const QString& path, qint64 largest)
{
    struct stat st;
    // Follows symbolic links, as the open in read() does.
    if (::stat(FileNames::encode(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Refused::missing : Refused::unreadable;
    return judge(st, largest);
}

QString reason(Refused why, qint64 largest)
{
    switch (why) {
    case Refused::missing:
        return QStringLiteral("missing");
    case Refused::notRegular:
        return QStringLiteral("not a regular file");
    case Refused::tooLarge:
        return QStringLiteral("larger than %1 bytes").arg(largest);
    case Refused::unreadable:
        break;
    }
    return QStringLiteral("unreadable");
}

} // namespace kestrine::platform::BoundedFile
