#pragma once
// Moves what was made under the product's former name to the current places, once, without
// losing or overwriting anything: the former recordings folder (with its hidden folder of
// project folders) and the saved looks. Returns short notes of what it did, for the log.
// Nothing throws; items that clash with items at the new place stay at the old one.
#include <QString>
#include <QStringList>

namespace kestrine::LegacyRename {

inline const QString oldName = QStringLiteral("Fenwary");
// The former name of the hidden folder of project folders inside a recordings folder.
inline const QString oldProjectFolder = QStringLiteral(".fenwary");
// The former settings domain; the entry point copies the settings found there.
inline const QString oldBundleID = QStringLiteral("com.fenwary.app");

// The file operations the migration runs through. The standard one works on the disk; tests
// replace single operations to make them fail.
class FileManager {
public:
    enum class Item { none, file, folder };

    virtual ~FileManager() = default;

    // What is at `path`: a folder (or a link to one), a file (anything else, a dangling link
    // included), or nothing.
    virtual Item item(const QString& path);
    // The names of the direct entries, hidden ones included. Throws FileOps::FileError.
    virtual QStringList contentsOfDirectory(const QString& path);
    // Renames, never replacing anything at `to`. Throws FileOps::FileError.
    virtual void moveItem(const QString& from, const QString& to);
    // Removes a file or link, never a folder. Throws FileOps::FileError.
    virtual void removeFile(const QString& path);
    // Removes an empty folder, never its contents. Throws FileOps::FileError.
    virtual void removeEmptyFolder(const QString& path);
    // Creates the folder with all missing parents. Throws FileOps::FileError.
    virtual void createFolder(const QString& path);

    // The user's videos folder; empty when there is none.
    virtual QString moviesFolder();
    // The folder that holds programs' data folders (XDG data home); empty when there is none.
    virtual QString applicationSupportFolder();

    static FileManager& standard();
};

// Moves the former recordings folder and saved looks; the notes in the order the steps ran
// ("moved Fenwary → Kestrine", "renamed project folders", "moved saved looks", …).
QStringList migrateAll(FileManager& fileManager = FileManager::standard());

// Moves the folder `from` to `to`, or merges it into `to` when that exists, then renames the
// hidden folder of project folders inside. Nothing happens when `from` is not a folder.
QStringList moveRecordings(const QString& from, const QString& to, FileManager& fileManager = FileManager::standard());

// Moves the file `from` to `to`, creating `to`'s folder; false when there is nothing to move,
// something is already at `to`, or the move fails.
bool moveFile(const QString& from, const QString& to, FileManager& fileManager = FileManager::standard());

} // namespace kestrine::LegacyRename
