#include "platform/foundation/TemporaryFiles.h"

#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine::platform::TemporaryFiles {

namespace {

// Older than any work that writes one of our temporaries: nothing of this age is in use.
constexpr std::time_t sweepAge = 24 * 60 * 60;

const QString uuid = QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
const QString upperUuid = QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// The names of our temporary files, as their makers spell them.
const QRegularExpression leftoverFile(QStringLiteral("^(?:\\..+\\.[0-9a-f]{8}\\.tmp" // atomic writes
                                                     "|\\..+\\.export-%1"           // ExportSession
                                                     "|\\.kestrine-(?:video-%2\\.mp4|audio-%2\\.m4a|voice-%2\\.caf)"
                                                     "|kestrine-asr-%2\\.caf)$")
                                          .arg(uuid, upperUuid));
// A private folder (QTemporaryDir's six random characters).
const QRegularExpression privateFolder(QStringLiteral("^kestrine-[a-z]+-[A-Za-z0-9]{6}$"));

// The recovery of interrupted takes keeps its own files under these names and sweeps nothing of
// ours; we touch nothing of its, nor any temporary made for one of its files.
bool belongsToRecovery(const QString& name)
{
    qsizetype start = 0;
    while (start < name.size() && name[start] == QLatin1Char('.'))
        ++start;
    const QStringView rest = QStringView(name).mid(start);
    return rest.startsWith(u"recovering-") || rest.startsWith(u"interrupted-");
}

bool isOldAndOurs(const struct stat& st, std::time_t now, std::time_t age)
{
    return st.st_uid == ::geteuid() && (age < 0 || now - st.st_mtime > age); // age < 0: any age
}

// Removes the old files a private folder holds, then the folder when that leaves it empty.
void sweepPrivateFolder(const QString& folder, std::time_t now, std::time_t age)
{
    QStringList names;
    try {
        names = FileOps::list(folder, true);
    } catch (const FileOps::FileError&) {
        return;
    }
    for (const QString& name : names) {
        const QByteArray path = FileNames::encode(QDir(folder).filePath(name));
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && isOldAndOurs(st, now, age))
            ::unlink(path.constData());
    }
    ::rmdir(FileNames::encode(folder).constData()); // fails, and keeps it, while anything is left
}

} // namespace

namespace {

void sweepOlderThan(const QString& folder, std::time_t age)
{
    QStringList names;
    try {
        names = FileOps::list(folder, true);
    } catch (const FileOps::FileError&) {
        return;
    }
    const std::time_t now = std::time(nullptr);
    for (const QString& name : names) {
        // A name's bytes that are not UTF-8 can't be matched as they are: match what is shown.
        const QString shown = FileNames::display(name);
        const bool file = leftoverFile.match(shown).hasMatch();
        if ((!file && !privateFolder.match(shown).hasMatch()) || belongsToRecovery(shown))
            continue;
        const QString path = QDir(folder).filePath(name);
        const QByteArray native = FileNames::encode(path);
        struct stat st;
        if (::lstat(native.constData(), &st) != 0 || !isOldAndOurs(st, now, age))
            continue;
        if (file && S_ISREG(st.st_mode))
            ::unlink(native.constData());
        else if (!file && S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700)
            sweepPrivateFolder(path, now, age);
    }
}

} // namespace

void sweep(const QString& folder)
{
    sweepOlderThan(folder, sweepAge);
}

void sweepUnused(const QString& folder)
{
    sweepOlderThan(folder, -1);
}

namespace {

// The name pattern of a new private folder, once the temporary folder it goes in is swept.
QString sweptFolderTemplate(const QString& kind)
{
    const QString temporary = QDir::tempPath();
    sweep(temporary);
    return QDir(temporary).filePath(QStringLiteral("kestrine-") + kind + QStringLiteral("-XXXXXX"));
}

} // namespace

PrivateFolder::PrivateFolder(const QString& kind)
    : folder_(sweptFolderTemplate(kind))
{
    if (!folder_.isValid())
        throw FileOps::FileError(QStringLiteral("create"), QDir::tempPath(), 0, folder_.errorString());
}

QString PrivateFolder::createFile(const QString& name) const
{
    const QString path = QDir(folder_.path()).filePath(name);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FileOps::FileError(QStringLiteral("create"), path, errno);
    ::close(fd);
    return path;
}

} // namespace kestrine::platform::TemporaryFiles
