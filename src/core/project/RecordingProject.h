#pragma once
// The project folder of a recorded movie DIR/BASE.EXT is DIR/.kestrine/BASE: the raw source
// movie, the timeline file, the backdrop picture and the pointer pictures. Every operation takes
// the movie's absolute file path and derives the rest from it; the naming operations never touch
// the disk. Folder paths are returned without a trailing slash.
#include "core/project/RecordingTimeline.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kestrine::RecordingProject {

QString projectsFolder(const QString& folder);
QString folder(const QString& movie);
QString sourceURL(const QString& movie);
QString timelineURL(const QString& movie);
QString backdropURL(const QString& movie);
QString cursorFolder(const QString& movie);
QString cursorURL(const QString& movie, qint64 id);

// True when both the source movie and the timeline file exist (neither is opened).
bool exists(const QString& movie);

// A timeline file larger than this is not read: ten hours of samples stay well below it.
constexpr qint64 largestTimeline = 512LL * 1024 * 1024;

// The movie's timeline. Throws FileOps::FileError when the file cannot be read, is not a
// regular file (ENOENT missing, EINVAL a pipe or device, EFBIG larger than largestTimeline),
// and json::DecodingError when it is not a timeline.
RecordingTimeline loadTimeline(const QString& movie);
// Creates the project folder with every missing folder above it. Throws FileOps::FileError.
void createFolder(const QString& movie);

// The writer of a file's bytes: FileOps::writeAtomically, or a stand-in with its promises.
using FileWriter = std::function<void(const QString& path, const QByteArray& bytes)>;

// Creates the project folder and replaces the timeline file in one step (through `write`).
// Throws FileOps::FileError (folder or file) or json::EncodingError (a non-finite number); the
// previous file survives every failure.
void save(const RecordingTimeline& timeline, const QString& movie, const FileWriter& write = {});
// Moves the project folder to the Trash when there is one; never fails (a folder that cannot
// be moved stays where it is). The movie itself is left to the caller.
void trash(const QString& movie);

// Removes the temporaries of atomic writes that a crash left in the projects of the movies in
// `folder` (".timeline.json.XXXXXXXX.tmp" and the like, in each project folder and its
// pointer pictures), whatever their age. Only for a start at which no other run of the
// program can be writing there. Never fails.
void sweepLeftovers(const QString& folder);

} // namespace kestrine::RecordingProject
