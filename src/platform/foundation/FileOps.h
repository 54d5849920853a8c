#pragma once
// File operations whose failure must never cost the user a file: atomic replacement, moves
// that never overwrite, the freedesktop Trash (replaceable in tests), folder listings that
// include hidden entries, and the free space of a volume.
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace kestrine::platform::FileOps {

// A file operation that failed, with the system's reason.
class FileError : public std::exception {
public:
    // `action` is what was attempted ("write", "move"), `code` the errno value (0 when the
    // system gave none), `reason` the system's text (strerror of `code` when left empty).
    FileError(QString action, QString path, int code, QString reason = {});

    const QString& action() const noexcept { return action_; }
    const QString& path() const noexcept { return path_; }
    int code() const noexcept { return code_; }
    const QString& reason() const noexcept { return reason_; }
    // "Cannot write “timeline.json”: No space left on device".
    QString message() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString action_;
    QString path_;
    int code_;
    QString reason_;
    std::string what_;
};

// Replaces (or creates) the file at `path` with `bytes`: they go to a temporary file in the
// same folder, are flushed to the disk, and the temporary file is renamed over `path`. On any
// failure the temporary file is removed and the old file is left exactly as it was. A
// replaced file keeps its permissions; a new one gets the usual ones (0666 less the umask).
// The folder must exist. A symbolic link at `path` is replaced by the file, not followed.
void writeAtomically(const QString& path, const QByteArray& bytes);

// writeAtomically() in steps, for a file that must wait for another before it takes its place:
// the bytes go to a new hidden temporary file beside `path` (".NAME.XXXXXXXX.tmp", with the
// permissions a replaced file keeps), and replace() flushes them to the disk and renames them
// over `path`. Destroyed before that, the temporary file is removed and `path` stays as it was.
// Every call throws FileError when it fails; after a failed replace() the temporary is gone.
// Making one first sweeps the folder of temporaries a crash left (TemporaryFiles::sweep).
class Replacement {
public:
    explicit Replacement(const QString& path);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    void write(const char* data, qint64 size);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    void replace();

private:
    QString path_;
    QByteArray temporary_;
    int fd_ = -1;
};

// Renames `from` to `to` (file or folder, same volume) and never replaces anything at `to`:
// when something exists there, FileError with EEXIST and both stay as they were.
void moveWithoutOverwrite(const QString& from, const QString& to);

// Moves the file at `path` aside to the first free name "BASE.damaged.EXT", "BASE.damaged 2.EXT",
// ... in its folder, never replacing an earlier one, so a file this program cannot read is kept
// before a new one takes its name. Returns the name it now has; throws FileError when it cannot
// be moved (the file then stays where it was).
QString keepAside(const QString& path);

// Gives the new file `replacement` the permission bits of the file `replaced` that it is about
// to take the place of, so a replacement never widens who may read it; throws FileError.
void keepPermissions(const QString& replaced, const QString& replacement);

// Where deleted items go. The default moves them to the freedesktop Trash; tests install
// their own.
class Trash {
public:
    virtual ~Trash() = default;
    // Moves the file or folder at `path` to the Trash; throws FileError when it cannot.
    virtual void moveToTrash(const QString& path) = 0;
};
// The Trash in use.
std::shared_ptr<Trash> trash();
// Installs `replacement`; nullptr restores the freedesktop Trash.
void setTrash(std::shared_ptr<Trash> replacement);
// Moves the item at `path` to the Trash in use; throws FileError when it cannot.
void moveToTrash(const QString& path);

// The names of the direct entries of `folder` (as FileNames::decode gives them, so each
// reaches its entry again), sorted, never "." or "..". Hidden entries
// (names beginning with a dot) are included only when asked. Throws FileError when the
// folder cannot be read.
QStringList list(const QString& folder, bool includeHidden);

// Bytes available to this user on the volume holding `path`; none when it cannot be read
// (for example when `path` does not exist).
std::optional<qint64> freeBytes(const QString& path);

namespace detail {
// The move used where the file system cannot rename without replacing: a hard link made
// under the new name (which fails when it exists) and the old name removed; folders, which
// cannot be linked, are renamed after a check that the new name is free.
void moveByLink(const QString& from, const QString& to);
} // namespace detail

} // namespace kestrine::platform::FileOps
