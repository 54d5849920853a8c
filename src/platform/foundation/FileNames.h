#pragma once
// File names as the file system's bytes. A name that is not valid UTF-8 cannot pass through
// QFile::decodeName and back: Qt 6 turns each bad byte into U+FFFD, and the path it gives back
// names nothing on the disk. decode() keeps each such byte as a lone low surrogate (U+DC80 to
// U+DCFF) that encode() turns back into the byte, so a path read from a listing reaches its
// item again; valid names decode exactly as Qt decodes them. Qt's own file classes cannot
// reach such a path: open() and status() stand in for them, and display() is the name as
// the user reads it.
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrine::platform::FileNames {

// The bytes the file system knows `path` by; the inverse of decode().
QByteArray encode(const QString& path);
// A name or path from the file system, every byte kept (see above).
QString decode(const QByteArray& name);
// `name` with every byte kept by decode() shown as U+FFFD, as Qt would show it.
QString display(const QString& name);
// The file URL of the absolute `path`, by its bytes: "file://" and the path percent-encoded, so
// the URL names the item even when its name is not valid UTF-8.
QUrl url(const QString& path);

// Opens the existing file at `path` for reading or for reading and writing, whatever bytes its
// name holds; false when it cannot. A name Qt cannot spell is opened by descriptor, so the
// QFile then has no file name.
bool open(QFile& file, const QString& path, QIODevice::OpenMode mode);

// What lies at a path, read without following a link.
struct Status {
    enum class Type { file, folder, link, other };
    Type type = Type::other;
    qint64 bytes = 0;
    QDateTime modified;
    QDateTime created; // invalid where the file system keeps no birth time
};
// None when nothing lies at `path` or it cannot be read.
std::optional<Status> status(const QString& path);

} // namespace kestrine::platform::FileNames
