#pragma once
// Finds takes that ended without their movie being finished and turns them into ordinary
// movies. While a take runs an empty hidden marker ".NAME.mov.recording" lies beside its movie;
// a marker still there at launch means the take was interrupted. A movie is repaired by
// copying its tracks unchanged into a fresh file that then takes the interrupted file's place;
// a movie cut off mid-box gives what its complete fragments hold. Where no copy can be written
// (the disk is full), a movie that ends inside a fragment is instead cut back in place to its
// complete fragments. A take too short to keep, or without a readable picture track, is
// discarded (by default: moved to the Trash).
//
// recover() and recoverAll() block while they read and write the movie: run them on a
// worker thread (QThreadPool) and apply the outcomes on the main thread. They never throw.
#include <QString>

#include <functional>
#include <variant>
#include <vector>

namespace kestrine::RecordingRecovery {

// The movie was repaired in place; `seconds` is its length.
struct Recovered {
    QString url;
    double seconds = 0;
    friend bool operator==(const Recovered&, const Recovered&) = default;
};
// The take held nothing worth keeping and went to the discard hook.
struct Empty {
    QString url;
    friend bool operator==(const Empty&, const Empty&) = default;
};
// The repair did not succeed; `reason` says why.
struct Failed {
    QString url;
    QString reason;
    friend bool operator==(const Failed&, const Failed&) = default;
};
using Outcome = std::variant<Recovered, Empty, Failed>;

// The movie an outcome is about.
QString url(const Outcome& outcome);

// ".NAME.mov.recording" beside the movie.
QString markerURL(const QString& movie);
// Creates (or empties) the marker of `movie`; a failure is not reported.
void beginMarker(const QString& movie);
// Removes the marker of `movie`, ignoring every error.
void clearMarker(const QString& movie);

// The movies in `folder` whose marker is still there, in the listing's order. A marker whose
// movie is gone, whose movie name is empty, or that names a folder is deleted and not listed.
// An unreadable folder gives an empty list. First every repair that a crash stopped half-way
// is finished or undone, so its take is back at its name; one whose marker has gone is ended
// here (its interrupted file discarded). Call it at launch, never while a repair of the same
// folder runs.
std::vector<QString> interrupted(const QString& folder);

// Repairs the interrupted movies of `folder` one after another: one outcome per movie, in the
// order of interrupted().
std::vector<Outcome> recoverAll(const QString& folder);

// Repairs one movie and removes its marker, whatever the outcome (a failed repair is not tried
// again at the next launch); a movie cut back in place for want of room is Recovered. The original is replaced only once the repaired copy is in place,
// and the copy keeps the original's permissions. A repair of the movie that a crash stopped is
// settled first; one that had already put its copy in place is finished, not repeated.
//
// Every step of a repair is recorded beside the movie (".interrupted-ID", ".recovering-ID.mov",
// see the .cpp) so that the next launch can finish or undo it; the movie's name is kept as its
// bytes, so a name that is not valid UTF-8 is recovered like any other.
Outcome recover(const QString& movie);

// What becomes of a take that is thrown away: by default it goes to the Trash in use
// (platform::FileOps::moveToTrash). May throw. Read at each use; nullptr restores the default.
using Discard = std::function<void(const QString& path)>;
void setDiscard(Discard discard);
void discard(const QString& path);

// Copies every track of the movie at `from` unchanged into a new QuickTime movie at `to`;
// throws platform::media::MediaError (or another std::exception) when it cannot. Replaceable so
// the failure paths can be exercised; nullptr restores the default copier.
using RepairCopier = std::function<void(const QString& from, const QString& to)>;
void setRepairCopier(RepairCopier copier);
// The default: every audio and video track through the movie layer's pass-through reader and
// writer, keeping titles, enabled flags and transforms.
void copyTracks(const QString& from, const QString& to);

namespace detail {
// How a repair moves files: never over an existing item (platform::FileOps::moveWithoutOverwrite).
// Replaceable so tests can make a move fail; nullptr restores the default.
using Move = std::function<void(const QString& from, const QString& to)>;
void setMove(Move move);
void move(const QString& from, const QString& to);
// Called after each change a repair (or the settling of one left half-done) makes to the
// folder, so tests can end the process at every step; nullptr: nothing is called.
using Step = std::function<void()>;
void setStep(Step step);
} // namespace detail

} // namespace kestrine::RecordingRecovery
