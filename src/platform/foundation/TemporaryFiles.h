#pragma once
// Our own temporary files: the private folder in the temporary folder where work that must not
// be read by others keeps its files, and the sweep that removes what a crash left behind.
#include <QString>
#include <QTemporaryDir>

namespace kestrine::platform::TemporaryFiles {

// Removes from `folder` the temporaries of ours that no run can still be using: those last
// changed more than a day ago. They are, by name: the hidden ".NAME.XXXXXXXX.tmp" of atomic
// writes (FileOps::Replacement, the GIF writer's too), the export's ".NAME.export-UUID" and
// ".kestrine-video-UUID.mp4", ".kestrine-audio-UUID.m4a", ".kestrine-voice-UUID.caf",
// the captions' sound extract "kestrine-asr-UUID.caf", and the private folders
// "kestrine-KIND-XXXXXX" (what they hold is ours alone). None of them is ever the only copy of
// a take: each is a copy being made, or a piece of an export whose source stays. Everything else
// stays: other names, links, folders but our private ones, files of other users, and whatever
// belongs to the recovery of interrupted takes (".recovering-…", ".interrupted-…").
// Never throws; what cannot be read or removed stays.
void sweep(const QString& folder);
// The same whatever their age, for a folder in which no run of ours can be writing now (the
// caller knows: no other run holds the recorder's lock, and this one has not begun to write).
void sweepUnused(const QString& folder);

// A folder of ours in the temporary folder, "kestrine-KIND-XXXXXX", that only this user can
// enter (0700), removed with all it holds when this goes. Making one sweeps the temporary folder
// first. Throws FileOps::FileError when the folder cannot be made.
class PrivateFolder {
public:
    explicit PrivateFolder(const QString& kind);

    QString path() const { return folder_.path(); }
    // Creates the empty file `name` in it, readable and writable by this user only (0600),
    // and gives its path; a writer that opens it later keeps that mode. Throws FileOps::FileError.
    QString createFile(const QString& name) const;

private:
    QTemporaryDir folder_;
};

} // namespace kestrine::platform::TemporaryFiles
