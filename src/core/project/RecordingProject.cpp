#include "core/project/RecordingProject.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kestrine::RecordingProject {

namespace {

// The file name without its last extension: "a.b.mov" gives "a.b". A hidden name without
// another dot (".mov") or one ending in a dot keeps its whole name, and so does a name whose
// base would be "." or ".." ("...mov"), which would otherwise name a folder above the project.
QString baseName(const QString& movie)
{
    const QString name = QFileInfo(movie).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 && dot < name.size() - 1 ? name.left(dot) : name;
    return base == QLatin1String(".") || base == QLatin1String("..") ? name : base;
}

QString join(const QString& folder, const QString& name)
{
    const QString clean = QDir::cleanPath(folder);
    return clean.endsWith(QLatin1Char('/')) ? clean + name : clean + QLatin1Char('/') + name;
}

} // namespace

QString projectsFolder(const QString& folder)
{
    return join(folder, QStringLiteral(".kestrine"));
}

QString folder(const QString& movie)
{
    return join(projectsFolder(QFileInfo(movie).path()), baseName(movie));
}

QString sourceURL(const QString& movie)
{
    return join(folder(movie), QStringLiteral("source.mov"));
}

QString timelineURL(const QString& movie)
{
    return join(folder(movie), QStringLiteral("timeline.json"));
}

QString backdropURL(const QString& movie)
{
    return join(folder(movie), QStringLiteral("backdrop.png"));
}

QString cursorFolder(const QString& movie)
{
    return join(folder(movie), QStringLiteral("cursors"));
}

QString cursorURL(const QString& movie, qint64 id)
{
    return join(cursorFolder(movie), QString::number(id) + QStringLiteral(".png"));
}

bool exists(const QString& movie)
{
    return QFileInfo::exists(sourceURL(movie)) && QFileInfo::exists(timelineURL(movie));
}

RecordingTimeline loadTimeline(const QString& movie)
{
    const QString path = timelineURL(movie);
    namespace BoundedFile = platform::BoundedFile;
    BoundedFile::Refused why = BoundedFile::Refused::unreadable;
    const std::optional<QByteArray> bytes = BoundedFile::read(path, largestTimeline, QStringLiteral("timeline"), &why);
    if (!bytes) {
        const int code = why == BoundedFile::Refused::missing ? ENOENT
            : why == BoundedFile::Refused::notRegular         ? EINVAL
            : why == BoundedFile::Refused::tooLarge           ? EFBIG
                                                              : EIO;
        throw platform::FileOps::FileError(QStringLiteral("read"), path, code);
    }
    return platform::json::fromBytes<RecordingTimeline>(*bytes);
}

void createFolder(const QString& movie)
{
    const QString projectFolder = folder(movie);
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(projectFolder).toStdString(), error);
    if (error)
        throw platform::FileOps::FileError(QStringLiteral("create"), projectFolder, error.value());
}

void save(const RecordingTimeline& timeline, const QString& movie, const FileWriter& write)
{
    createFolder(movie);
    const QByteArray bytes = platform::json::toBytes(timeline.toJson());
    if (write)
        write(timelineURL(movie), bytes);
    else
        platform::FileOps::writeAtomically(timelineURL(movie), bytes);
}

void trash(const QString& movie)
{
    const QString projectFolder = folder(movie);
    // By its bytes: the project of a movie whose name is not valid UTF-8 is found too.
    if (!platform::FileNames::status(projectFolder))
        return;
    try {
        platform::FileOps::moveToTrash(projectFolder);
    } catch (const platform::FileOps::FileError&) {
        // Housekeeping: the folder stays where it is and the caller carries on.
    }
}

void sweepLeftovers(const QString& folder)
{
    const QString projects = projectsFolder(folder);
    QStringList names;
    try {
        names = platform::FileOps::list(projects, /*includeHidden=*/true);
    } catch (const platform::FileOps::FileError&) {
        return;
    }
    for (const QString& name : names) {
        const QString project = join(projects, name);
        // A project is a folder of its own; a link leads somewhere else, which is not swept.
        const auto status = platform::FileNames::status(project);
        if (!status || status->type != platform::FileNames::Status::Type::folder)
            continue;
        platform::TemporaryFiles::sweepUnused(project);
        const QString cursors = join(project, QStringLiteral("cursors"));
        const auto inner = platform::FileNames::status(cursors);
        if (inner && inner->type == platform::FileNames::Status::Type::folder)
            platform::TemporaryFiles::sweepUnused(cursors);
    }
}

} // namespace kestrine::RecordingProject
