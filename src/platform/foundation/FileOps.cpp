#include "platform/foundation/FileOps.h"

#include "platform/foundation/FileNames.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kestrine::platform::FileOps {

namespace {

QByteArray native(const QString& path)
{
    return FileNames::encode(path);
}

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

[[noreturn]] void failErrno(const char* action, const QString& path, int code = errno)
{
    throw FileError(QString::fromLatin1(action), path, code);
}

// Closes a descriptor and, unless released, removes the temporary file it was written to.
class TemporaryFile {
public:
    TemporaryFile(int fd, QByteArray path) : fd_(fd), path_(std::move(path)) {}
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.isEmpty())
            ::unlink(path_.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const QByteArray& path() const { return path_; }
    // Closes the descriptor, giving the errno of a failed close (0 when it succeeded).
    int close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }
    void keep() { path_.clear(); }

private:
    int fd_;
    QByteArray path_;
};

TemporaryFile createTemporaryBeside(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1/.%2.%3.tmp")
                                 .arg(folder, info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QByteArray tmp = native(name);
        const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return TemporaryFile(fd, tmp);
        if (errno != EEXIST)
            failErrno("write", path);
    }
    failErrno("write", path, EEXIST);
}

void writeAll(int fd, const QByteArray& bytes, const QString& path)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failErrno("write", path);
        }
        data += n;
        left -= n;
    }
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // best effort: the rename is done; this only hurries it to the disk
        ::close(fd);
    }
}

class FreedesktopTrash final : public Trash {
public:
    void moveToTrash(const QString& path) override
    {
        struct stat st;
        if (::lstat(native(path).constData(), &st) != 0)
            failErrno("move to the Trash", path);
        // Qt reaches only names it can spell: one that is not valid UTF-8 goes in under the name
        // the user sees, with U+FFFD for its bad bytes, and comes back when the Trash refuses it.
        const QFileInfo info(path);
        const QString spelled = info.path() + QLatin1Char('/') + FileNames::display(info.fileName());
        const bool respelled = native(path) != QFile::encodeName(path) && spelled != path;
        if (respelled)
            moveWithoutOverwrite(path, spelled);
        QFile file(respelled ? spelled : path);
        if (!file.moveToTrash()) {
            const FileError error(QStringLiteral("move to the Trash"), path, 0, file.errorString());
            if (respelled) {
                try {
                    moveWithoutOverwrite(spelled, path);
                } catch (const FileError&) {
                }
            }
            throw error;
        }
    }
};

std::mutex trashMutex;
std::shared_ptr<Trash>& installedTrash()
{
    static std::shared_ptr<Trash> current = std::make_shared<FreedesktopTrash>();
    return current;
}

} // namespace

FileError::FileError(QString action, QString path, int code, QString reason)
    : action_(std::move(action)), path_(std::move(path)), code_(code),
      reason_(reason.isEmpty() && code != 0 ? systemReason(code) : std::move(reason)),
      what_(message().toStdString())
{
}

QString FileError::message() const
{
    const QString name = FileNames::display(QFileInfo(path_).fileName().isEmpty() ? path_ : QFileInfo(path_).fileName());
    return QStringLiteral("Cannot %1 “%2”: %3").arg(action_, name, reason_);
}

void writeAtomically(const QString& path, const QByteArray& bytes)
{
    TemporaryFile tmp = createTemporaryBeside(path);

    // A replaced file keeps its permissions; the new one starts with the umask's.
    struct stat old;
    if (::stat(native(path).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(tmp.fd(), old.st_mode & 07777);

    writeAll(tmp.fd(), bytes, path);
    if (::fsync(tmp.fd()) != 0)
        failErrno("write", path);
    if (const int code = tmp.close())
        failErrno("write", path, code);
    if (::rename(tmp.path().constData(), native(path).constData()) != 0)
        failErrno("write", path);
    tmp.keep();
    syncFolder(QFileInfo(path).path());
}

void moveWithoutOverwrite(const QString& from, const QString& to)
{
    const QByteArray a = native(from);
    const QByteArray b = native(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return;
    // File systems without the no-replace rename say EINVAL (or ENOSYS on old kernels).
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
        return detail::moveByLink(from, to);
    failErrno("move", from);
}

void keepPermissions(const QString& replaced, const QString& replacement)
{
    struct stat st;
    if (::stat(native(replaced).constData(), &st) != 0)
        failErrno("replace", replaced);
    if (::chmod(native(replacement).constData(), st.st_mode & 07777) != 0)
        failErrno("replace", replaced);
}

void detail::moveByLink(const QString& from, const QString& to)
{
    const QByteArray a = native(from);
    const QByteArray b = native(to);
    struct stat st;
    if (::lstat(a.constData(), &st) != 0)
        failErrno("move", from);
    if (!S_ISDIR(st.st_mode)) {
        if (::link(a.constData(), b.constData()) == 0) {
            if (::unlink(a.constData()) != 0) {
                const int code = errno;
                ::unlink(b.constData()); // undo: the item stays under its old name only
                failErrno("move", from, code);
            }
            return;
        }
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
            failErrno("move", from);
    }
    // No hard links here (folders, or file systems without them): check, then rename.
    struct stat existing;
    if (::lstat(b.constData(), &existing) == 0)
        failErrno("move", from, EEXIST);
    if (::rename(a.constData(), b.constData()) != 0)
        failErrno("move", from);
}

std::shared_ptr<Trash> trash()
{
    std::lock_guard lock(trashMutex);
    return installedTrash();
}

void setTrash(std::shared_ptr<Trash> replacement)
{
    std::lock_guard lock(trashMutex);
    installedTrash() = replacement ? std::move(replacement) : std::make_shared<FreedesktopTrash>();
}

void moveToTrash(const QString& path)
{
    trash()->moveToTrash(path);
}

QStringList list(const QString& folder, bool includeHidden)
{
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir)
        failErrno("list", folder);
    QStringList names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            const int code = errno;
            ::closedir(dir);
            if (code != 0)
                failErrno("list", folder, code);
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (name[0] == '.' && !includeHidden)
            continue;
        names.append(FileNames::decode(name));
    }
    names.sort();
    return names;
}

std::optional<qint64> freeBytes(const QString& path)
{
    struct statvfs vfs;
    if (::statvfs(native(path).constData(), &vfs) != 0)
        return std::nullopt;
    const unsigned long long blocks = vfs.f_bavail;
    const unsigned long long blockSize = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    constexpr auto limit = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (blockSize != 0 && blocks > limit / blockSize)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(blocks * blockSize);
}

} // namespace kestrine::platform::FileOps
