#include "platform/foundation/FileOps.h"

#include "platform/foundation/FileNames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QRandomGenerator>

#include "platform/foundation/TemporaryFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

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

// Opens a new file under a free hidden name beside `path` and gives its descriptor; the name
// goes to `name`.
int createTemporaryBeside(const QString& path, QByteArray& name)
{
    const QFileInfo info(path);
    const QString folder = info.path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = QStringLiteral("%1/.%2.%3.tmp")
                                      .arg(folder, info.fileName())
                                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QByteArray tmp = native(candidate);
        const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            name = tmp;
            return fd;
        }
        if (errno != EEXIST)
            failErrno("write", path);
    }
    failErrno("write", path, EEXIST);
}

void writeAll(int fd, const char* data, qint64 left, const QString& path)
{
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
        encodeTrashInfoPath(file.fileName());
    }

private:
    // Qt writes the info file's Path line as the raw path, but readers take it as a URL: a name
    // with a line break breaks the file, and "%" or "#" read back as something else, so a file
    // manager cannot put the item back. Rewrite the line percent-encoded, as the Trash's readers
    // expect. A failure here leaves Qt's file: the item is in the Trash either way.
    static void encodeTrashInfoPath(const QString& trashedFile)
    {
        const QFileInfo trashed(trashedFile);
        const QString info = trashed.dir().absoluteFilePath(QStringLiteral("../info/") + trashed.fileName()
                                                            + QStringLiteral(".trashinfo"));
        QFile in(info);
        if (!in.open(QIODevice::ReadOnly))
            return;
        const QByteArray text = in.readAll();
        in.close();
        static const QByteArray pathKey = "\nPath=";
        static const QByteArray dateKey = "\nDeletionDate=";
        const qsizetype start = text.indexOf(pathKey);
        const qsizetype end = start < 0 ? -1 : text.indexOf(dateKey, start + pathKey.size());
        if (end < 0)
            return;
        const QByteArray raw = text.mid(start + pathKey.size(), end - start - pathKey.size());
        const QByteArray encoded = QUrl::toPercentEncoding(QString::fromUtf8(raw), "/");
        if (encoded == raw)
            return;
        try {
            writeAtomically(info, text.left(start + pathKey.size()) + encoded + text.mid(end));
        } catch (const FileError&) {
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
    Replacement replacement(path);
    replacement.write(bytes);
    replacement.replace();
}

Replacement::Replacement(const QString& path)
    : path_(path)
{
    TemporaryFiles::sweep(QFileInfo(path).path());
    struct stat old;
    const bool replacing = ::stat(native(path).constData(), &old) == 0;
    // A folder can't be replaced by a file: no use writing one.
    if (replacing && S_ISDIR(old.st_mode))
        failErrno("write", path, EISDIR);
    fd_ = createTemporaryBeside(path, temporary_);
    // A replaced file keeps its permissions; the new one starts with the umask's.
    if (replacing && S_ISREG(old.st_mode))
        ::fchmod(fd_, old.st_mode & 07777);
}

Replacement::~Replacement()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
}

void Replacement::write(const char* data, qint64 size)
{
    if (fd_ < 0)
        failErrno("write", path_, EBADF);
    writeAll(fd_, data, size, path_);
}

void Replacement::replace()
{
    // The temporary file goes on every way out but a successful rename.
    const QByteArray temporary = std::exchange(temporary_, {});
    const int fd = std::exchange(fd_, -1);
    int code = fd < 0 ? EBADF : 0;
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (fd >= 0 && ::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temporary.constData(), native(path_).constData()) != 0)
        code = errno;
    if (code != 0) {
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
        failErrno("write", path_, code);
    }
    syncFolder(QFileInfo(path_).path());
}

QString keepAside(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base + QStringLiteral(".damaged") + suffix
                                    : base + QStringLiteral(".damaged %1").arg(n) + suffix;
        try {
            moveWithoutOverwrite(path, folder + QLatin1Char('/') + name);
            return name;
        } catch (const FileError& e) {
            if (e.code() != EEXIST || n >= 10000)
                throw;
        }
    }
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
