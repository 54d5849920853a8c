#pragma once
// Where takes and screenshots are saved and the names they get there: the recordings folder,
// the name of a new movie, the free-space check before a take and the recent takes
// (RecordingLibrary); the screenshots folder, the name of a new screenshot and the writing of
// a frame as a PNG file (Snapshot). Stateless apart from the replaceable free-space probe;
// every operation may run on any thread.
//
// Dates in file names are written with the fixed C locale (Western digits, 24-hour clock)
// whatever the user's locale, so the library's name patterns read them back.
#include "platform/image/PixelBuffer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace kestrine::RecordingLibrary {

// The user's videos folder + "Kestrine". Not created here.
QString defaultDirectory();

// Decimal two gigabytes: the least free space a take starts with.
inline constexpr qint64 minimumFreeBytes = 2'000'000'000;

// "Kestrine 2026-03-05 at 14.07.09.mov": the first name of a take started at `date`, with the
// clock time of `timeZone`.
QString fileName(const QDateTime& date, const QTimeZone& timeZone);

// The path of a free recording name in `folder` for a take started at `date` (current time
// zone): the first name, else "… (2).mov", "… (3).mov", … while any item holds the name.
// Creates the folder with its parents; throws platform::FileOps::FileError when it cannot.
QString newRecordingURL(const QString& folder, const QDateTime& date);

// Free bytes of the volume holding `path`, or of its parent folder when nothing exists at
// `path` yet; none when unknown.
std::optional<qint64> availableBytes(const QString& path);

// Throws RecorderError::notEnoughDiskSpace when the free bytes at `path` are known and less
// than `required`. Unknown free space passes, exactly `required` passes.
void checkDiskSpace(const QString& path, qint64 required);

// How availableBytes reads a volume's free bytes: given the probed path (an existing item),
// the free bytes or none. Tests install their own figure; nullptr restores the volume's.
using FreeSpaceProbe = std::function<std::optional<qint64>(const QString& probe)>;
void setFreeSpaceProbe(FreeSpaceProbe probe);

// Up to `limit` movies (regular files named ".mov" in any case, hidden ones included) directly
// in `folder`, newest modification first; entries whose date cannot be read come last. Only a
// movie that opens (a track and a length) counts: an empty or unreadable file is left out. An
// unreadable folder gives an empty list.
QStringList recent(const QString& folder, int limit);

} // namespace kestrine::RecordingLibrary

namespace kestrine::Snapshot {

// The user's videos folder + "Kestrine/Screenshots". Not created here.
QString defaultDirectory();

// The path of a free screenshot name in `folder`: "Screenshot 2026-03-05 at 14.07.09.png",
// else "… 2.png", "… 3.png", … (a bare number, unlike recordings). Creates the folder with
// its parents; throws platform::FileOps::FileError when it cannot.
QString newURL(const QString& folder, const QDateTime& date, const QTimeZone& timeZone);

// Writes `frame` (BGRA or NV12) to `path` as an 8-bit RGBA PNG tagged sRGB. The picture is
// written under a temporary hidden name and renamed into place, so no one ever sees a
// half-written file at `path`. Throws platform::FileOps::FileError when it cannot be written.
void writePNG(const platform::image::PixelBuffer& frame, const QString& path);

} // namespace kestrine::Snapshot
