/*
 * Moves trashed items into a scratch folder and lists their original paths, with one mutex over
 * the list and the failure switch. The installer shares its instance with FileOps and takes it out
 * by setting null.
 */
#include "support/RecordingTrash.h"

#include <QFileInfo>

#include <cerrno>

namespace kestrine::test {

namespace FileOps = platform::FileOps;

void RecordingTrash::moveToTrash(const QString& path)
{
    std::lock_guard lock(mutex_);
    if (failing_)
        throw FileOps::FileError(QStringLiteral("move to the Trash"), path, EIO);
    // The number is the item's index in the list, so a second "a.txt" becomes "1-a.txt" beside
    // "0-a.txt".
    const QString copy = folder_.filePath(QString::number(trashed_.size()) + QLatin1Char('-') + QFileInfo(path).fileName());
    FileOps::moveWithoutOverwrite(path, copy);
    // Listed only after the move, so a throw uses up no number.
    trashed_.append(path);
}

QStringList RecordingTrash::trashed() const
{
    std::lock_guard lock(mutex_);
    return trashed_;
}

QString RecordingTrash::trashedCopy(int n) const
{
    std::lock_guard lock(mutex_);
    return folder_.filePath(QString::number(n) + QLatin1Char('-') + QFileInfo(trashed_.value(n)).fileName());
}

void RecordingTrash::setFailing(bool failing)
{
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

InstalledRecordingTrash::InstalledRecordingTrash()
    : trash_(std::make_shared<RecordingTrash>())
{
    FileOps::setTrash(trash_);
}

InstalledRecordingTrash::~InstalledRecordingTrash()
{
    FileOps::setTrash(nullptr);
}

} // namespace kestrine::test
