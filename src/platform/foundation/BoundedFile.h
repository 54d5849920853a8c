#pragma once
// Reading a file the program looks at on its own (settings, presets, a saved timeline or edits,
// pointer pictures, a background picture) without letting the file decide how long that takes
// or how much memory it needs: only a regular file (a link to one counts) within a size bound
// is read. A pipe is never waited on and a device such as /dev/zero is never read, so no such
// file can hang or fill the program. What is refused counts as absent or damaged for the
// caller; every refusal but a missing file is logged in one line.
#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrine::platform::BoundedFile {

// Why a file was not read.
enum class Refused { missing, notRegular, tooLarge, unreadable };

// The whole of the file at `path` when it is a regular file of at most `largest` bytes; none
// otherwise, with the reason in `why`. `what` names the file in the log line ("presets file").
std::optional<QByteArray> read(const QString& path, qint64 largest, const QString& what, Refused* why = nullptr);

// The same judgement from the file's status alone, for readers that must open the file
// themselves (QSettings): none when it is a regular file within the bound, else the reason.
// Nothing is logged: the caller says in its one line what it did instead (reason() words it).
std::optional<Refused> check(const QString& path, qint64 largest);
// "not a regular file", "larger than N bytes", ...
QString reason(Refused why, qint64 largest);

} // namespace kestrine::platform::BoundedFile
