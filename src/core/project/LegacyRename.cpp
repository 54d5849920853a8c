/*
 * Carries recordings and saved looks from folders under an old name to the current locations.
 * migrateAll looks up both places, then hands the recordings to moveRecordings and the looks file
 * to moveFile. Where the target folder already exists, the two are merged entry by entry, and
 * source folders left empty are removed. File operations go through the FileManager passed in.
 * Their exceptions are caught on the way, so a failed step leaves its item where it was, and the
 * returned notes say what was moved.
 */
#include "core/project/LegacyRename.h"

#include "core/look/Presets.h"
#include "core/project/RecordingLibrary.h"
#include "core/project/RecordingProject.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/UserFolders.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrine::LegacyRename {

namespace FileOps = platform::FileOps;

namespace {

// Folder-view metadata other systems leave in folders: never a reason to keep a folder.
const QString folderLitter = QStringLiteral(".DS_Store");

QByteArray native(const QString& path)
{
    return platform::FileNames::encode(path);
}

QString child(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

// Removes `folder` when a listing of it succeeds and holds nothing but ".DS_Store" entries:
// those go first, then the folder itself, which must then be empty. A folder that cannot be
// listed, or still holds anything, stays.
void removeIfEmpty(const QString& folder, FileManager& fm)
{
    QStringList names;
    try {
        names = fm.contentsOfDirectory(folder);
    } catch (const std::exception&) {
        return;
    }
    // All names are checked before the first removal, so a folder that stays keeps its ".DS_Store"
    // too.
    for (const QString& name : names)
        if (name != folderLitter)
            return;
    try {
        for (const QString& name : names)
            fm.removeFile(child(folder, name));
        fm.removeEmptyFolder(folder);
    } catch (const std::exception&) {
    }
}

// Moves what `source` holds into `target`, folder by folder; nothing at the target is replaced.
void merge(const QString& source, const QString& target, FileManager& fm, QStringList& notes)
{
    // The listing is taken once up front, so moving entries out does not disturb the loop.
    QStringList names;
    try {
        names = fm.contentsOfDirectory(source);
    } catch (const std::exception&) {
        return;
    }
    for (const QString& name : names) {
        if (name == folderLitter)
            continue;
        const QString from = child(source, name);
        const QString to = child(target, name);
        // If both sides hold a folder "A", its contents are merged one level down; if both hold a
        // file "b.mov", neither is touched.
        const FileManager::Item there = fm.item(to);
        if (there == FileManager::Item::none) {
            // A failed move is passed over without a note, so the remaining entries still get
            // their turn.
            try {
                fm.moveItem(from, to);
                notes.append(QStringLiteral("moved ") + name);
            } catch (const std::exception&) {
            }
        } else if (there == FileManager::Item::folder && fm.item(from) == FileManager::Item::folder) {
            merge(from, to, fm, notes);
            // Has to follow the merge. A clash inside keeps this folder, and with it every source
            // folder above it.
            removeIfEmpty(from, fm);
        }
        // Anything else clashes: both stay as they are.
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The standard file manager

FileManager::Item FileManager::item(const QString& path)
{
    struct stat st;
    const QByteArray p = native(path);
    // stat follows links, so a link to a folder counts as a folder.
    if (::stat(p.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? Item::folder : Item::file;
    // A link whose target is missing fails stat but is still an entry; reporting it as a file
    // keeps its name from being taken for free.
    return ::lstat(p.constData(), &st) == 0 ? Item::file : Item::none;
}

QStringList FileManager::contentsOfDirectory(const QString& path)
{
    // Hidden entries are needed: merge has to move them, and removeIfEmpty has to see them before
    // it judges a folder empty.
    return FileOps::list(path, /*includeHidden=*/true);
}

void FileManager::moveItem(const QString& from, const QString& to)
{
    // Callers look at the target first, but something may appear there in between; a move that
    // refuses to overwrite covers that gap.
    FileOps::moveWithoutOverwrite(from, to);
}

void FileManager::removeFile(const QString& path)
{
    if (::unlink(native(path).constData()) != 0)
        throw FileOps::FileError(QStringLiteral("remove"), path, errno);
}

void FileManager::removeEmptyFolder(const QString& path)
{
    // rmdir refuses a folder that still has entries, so anything added since removeIfEmpty's
    // listing survives.
    if (::rmdir(native(path).constData()) != 0)
        throw FileOps::FileError(QStringLiteral("remove"), path, errno);
}

void FileManager::createFolder(const QString& path)
{
    std::error_code error;
    // Creates missing parents as well, and an existing folder is no error. The error_code form
    // lets a failure leave as a FileError like the others.
    std::filesystem::create_directories(std::filesystem::path(native(path).toStdString()), error);
    if (error)
        throw FileOps::FileError(QStringLiteral("create the folder"), path, error.value());
}

QString FileManager::moviesFolder()
{
    return platform::UserFolders::movies();
}

QString FileManager::applicationSupportFolder()
{
    const QString ours = platform::UserFolders::applicationSupport();
    // The parent of our own folder, where the old name's folder would be a sibling. An empty path
    // stays empty, which migrateAll takes as nothing to do.
    return ours.isEmpty() ? QString() : QFileInfo(ours).path();
}

FileManager& FileManager::standard()
{
    static FileManager manager;
    return manager;
}

// ---------------------------------------------------------------------------------------------
// Migration

QStringList migrateAll(FileManager& fm)
{
    QStringList notes;

    const QString movies = fm.moviesFolder();
    if (!movies.isEmpty())
        notes = moveRecordings(child(movies, oldName), RecordingLibrary::defaultDirectory(), fm);

    const QString support = fm.applicationSupportFolder();
    // The move is part of the condition: it runs only when there is a support folder, and the note
    // is added only when it succeeded.
    if (!support.isEmpty()
        && moveFile(child(child(support, oldName), QStringLiteral("presets.json")), PresetLibrary::standardURL(), fm))
        notes.append(QStringLiteral("moved saved looks"));

    return notes;
}

QStringList moveRecordings(const QString& from, const QString& to, FileManager& fm)
{
    QStringList notes;
    if (fm.item(from) != FileManager::Item::folder)
        return notes;

    if (fm.item(to) != FileManager::Item::none) {
        merge(from, to, fm, notes);
        removeIfEmpty(from, fm);
    } else {
        try {
            fm.moveItem(from, to);
        } catch (const FileOps::FileError& e) {
            // Returning here skips the project-folder step, which needs the recordings to be at
            // `to`. The failure is reported as a note, not thrown.
            return {QStringLiteral("could not move recordings: ") + e.message()};
        } catch (const std::exception& e) {
            return {QStringLiteral("could not move recordings: ") + QString::fromUtf8(e.what())};
        }
        notes.append(QStringLiteral("moved ") + QFileInfo(from).fileName() + QStringLiteral(" \u2192 ")
                     + QFileInfo(to).fileName());
    }

    // Looked for under `to`, not `from`: by now the old project folder has arrived there with the
    // recordings.
    const QString oldProjects = child(to, oldProjectFolder);
    const QString newProjects = RecordingProject::projectsFolder(to);
    if (fm.item(oldProjects) == FileManager::Item::none)
        return notes;
    if (fm.item(newProjects) != FileManager::Item::none) {
        merge(oldProjects, newProjects, fm, notes);
        removeIfEmpty(oldProjects, fm);
    } else {
        try {
            fm.moveItem(oldProjects, newProjects);
            notes.append(QStringLiteral("renamed project folders"));
        } catch (const std::exception&) {
        }
    }
    return notes;
}

bool moveFile(const QString& from, const QString& to, FileManager& fm)
{
    // An existing target wins: the old file then stays where it is and the result is false.
    if (fm.item(from) == FileManager::Item::none || fm.item(to) != FileManager::Item::none)
        return false;
    try {
        // A failure here needs no handling of its own, since the move into a missing folder then
        // fails and gives false.
        fm.createFolder(QFileInfo(to).path());
    } catch (const std::exception&) {
    }
    try {
        fm.moveItem(from, to);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace kestrine::LegacyRename
