#include "core/project/RecordingRecovery.h"

#include "core/project/RecordingProject.h"

#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "platform/log/AppLog.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"

#include <QFileInfo>
#include <QUuid>

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine::RecordingRecovery {

namespace FileOps = platform::FileOps;
namespace FileNames = platform::FileNames;
namespace media = platform::media;

namespace {

const QString markerSuffix = QStringLiteral(".recording");

// Takes of this length or less hold nothing worth keeping.
constexpr double shortestTake = 0.2;

// By the name's own bytes: a name that is not valid UTF-8 is recovered like any other.
QByteArray native(const QString& path)
{
    return FileNames::encode(path);
}

bool itemExists(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

// A folder, or a link to one: never a movie, never to be discarded.
bool isFolder(const QString& path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes a file or link; an empty folder at most, never a folder's contents.
void removeItem(const QString& path)
{
    const QByteArray p = native(path);
    if (::unlink(p.constData()) != 0 && (errno == EISDIR || errno == EPERM))
        ::rmdir(p.constData());
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::mutex hooksMutex;
Discard& installedDiscard()
{
    static Discard hook;
    return hook;
}
RepairCopier& installedCopier()
{
    static RepairCopier copier;
    return copier;
}
detail::Move& installedMove()
{
    static detail::Move move;
    return move;
}
detail::Step& installedStep()
{
    static detail::Step step;
    return step;
}

template <typename Hook>
Hook current(Hook& installed)
{
    std::lock_guard lock(hooksMutex);
    return installed;
}

// Marks the end of one change to the folder.
void changed()
{
    if (const detail::Step step = current(installedStep()))
        step();
}

// The movie's length in seconds, or none when it cannot be read.
std::optional<double> durationOf(const QString& movie)
{
    try {
        return media::Asset::make(movie)->duration().seconds();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What the interrupted file shows: its length (0 when unreadable), whether it has a readable
// picture track, and, when its writer stopped inside a fragment so that only the fragments
// before it count, how many bytes those hold.
struct Contents {
    double seconds = 0;
    bool hasVideo = false;
    std::optional<std::int64_t> completeLength;
};

// Whether a picture track holds at least one sample: a take killed before its first frame was
// encoded declares its picture track but holds nothing in it, only sound.
bool holdsAPicture(const std::shared_ptr<media::FileAsset>& asset)
{
    try {
        for (const media::Track& track : asset->tracks(media::MediaType::video)) {
            media::AssetReader reader(asset);
            auto& output = reader.addPassthroughOutput(track);
            if (reader.startReading() && output.copyNext())
                return true;
        }
    } catch (const std::exception&) {
    }
    return false;
}

Contents contentsOf(const QString& movie)
{
    Contents c;
    const auto asset = media::Asset::make(movie);
    try {
        c.seconds = asset->duration().seconds();
    } catch (const std::exception&) {
    }
    c.hasVideo = holdsAPicture(asset);
    try {
        struct stat st;
        const std::int64_t readable = asset->readableBytes();
        if (::stat(native(movie).constData(), &st) == 0 && readable > 0 && readable < st.st_size)
            c.completeLength = readable;
    } catch (const std::exception&) {
    }
    return c;
}

// Cuts the file back to its first `length` bytes; false when it cannot, or is no longer than
// that.
bool cutBack(const QString& movie, std::int64_t length)
{
    const int fd = ::open(native(movie).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st;
    const bool done = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > length && ::ftruncate(fd, length) == 0
        && ::fsync(fd) == 0;
    ::close(fd);
    return done;
}

// Whether the movie was closed by its writer: a fragmented movie that was finished ends with its
// fragment index ("mfra", whose last box "mfro" gives the index's size); one whose writer died
// ends inside or after a fragment, without it.
bool finishedCleanly(const QString& movie)
{
    const int fd = ::open(native(movie).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 24)
        return false;
    const auto bigEndian = [](const unsigned char* b) {
        return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
    };
    unsigned char tail[16];
    if (::pread(fd, tail, sizeof tail, st.st_size - 16) != 16)
        return false;
    if (bigEndian(tail) != 16 || std::memcmp(tail + 4, "mfro", 4) != 0)
        return false;
    const std::uint32_t indexSize = bigEndian(tail + 12);
    if (indexSize < 16 || std::int64_t(indexSize) > st.st_size)
        return false;
    unsigned char head[8];
    if (::pread(fd, head, sizeof head, st.st_size - indexSize) != 8)
        return false;
    return bigEndian(head) == indexSize && std::memcmp(head + 4, "mfra", 4) == 0;
}

QString reasonOf(const std::exception& e, const QString& fallback)
{
    if (const auto* media = dynamic_cast<const media::MediaError*>(&e))
        return media->message().isEmpty() ? fallback : media->message();
    if (const auto* file = dynamic_cast<const FileOps::FileError*>(&e))
        return file->message();
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? fallback : text;
}

// ---------------------------------------------------------------------------------------------
// The record of a repair under way
//
// A repair keeps its state where the next launch finds it. Before it touches anything it makes
// a hidden folder ".interrupted-ID" beside the movie holding "name", the movie's name (its
// bytes), and an empty folder "take"; the repaired copy is written to ".recovering-ID.mov"
// beside it; the interrupted file then waits in "take" under its own name (so the Trash shows
// it as the take it was) until the repaired copy has its name. Whatever step a crash stops it
// at, settle() finds the take's copies by the name and puts one back at the name.

const QString asidePrefix = QStringLiteral(".interrupted-");
const QString repairedPrefix = QStringLiteral(".recovering-");
const QString repairedSuffix = QStringLiteral(".mov");
const QString recordName = QStringLiteral("name");
const QString takeFolderName = QStringLiteral("take");

struct Aside {
    QString folder; // the movie's folder
    QString id;

    QString path() const { return folder + QLatin1Char('/') + asidePrefix + id; }
    QString record() const { return path() + QLatin1Char('/') + recordName; }
    QString takeFolder() const { return path() + QLatin1Char('/') + takeFolderName; }
    QString original(const QString& name) const { return takeFolder() + QLatin1Char('/') + name; }
    QString repaired() const { return folder + QLatin1Char('/') + repairedPrefix + id + repairedSuffix; }
};

// A folder itself, not a link to one.
bool isOwnFolder(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isMovieName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'));
}

// Makes the aside of a repair of the movie `name`; throws FileError, leaving what it made.
void makeAside(const Aside& aside, const QString& name)
{
    if (::mkdir(native(aside.path()).constData(), 0700) != 0)
        throw FileOps::FileError(QStringLiteral("move"), aside.folder + QLatin1Char('/') + name, errno);
    changed();
    // The record is on the disk before anything else happens, so a record cut short by a crash
    // names a repair that had not begun.
    const QByteArray bytes = native(name);
    const int fd = ::open(native(aside.record()).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    int code = fd >= 0 ? 0 : errno;
    for (qsizetype done = 0; code == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0 || errno != EINTR)
            code = n == 0 ? EIO : errno;
    }
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (fd >= 0)
        ::close(fd);
    if (code != 0)
        throw FileOps::FileError(QStringLiteral("move"), aside.folder + QLatin1Char('/') + name, code);
    changed();
    if (::mkdir(native(aside.takeFolder()).constData(), 0700) != 0)
        throw FileOps::FileError(QStringLiteral("move"), aside.folder + QLatin1Char('/') + name, errno);
    changed();
}

// The movie name the aside records; none when there is no complete record.
std::optional<QString> recordedName(const Aside& aside)
{
    const int fd = ::open(native(aside.record()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    // A name is at most a few hundred bytes; a longer record is no record of ours.
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0 && bytes.size() <= 4096;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bytes.clear();
            break;
        }
        bytes.append(buffer, n);
    }
    ::close(fd);
    const QString name = FileNames::decode(bytes);
    if (!isMovieName(name) || bytes.contains('\0'))
        return std::nullopt;
    return name;
}

// Whether `folder` is missing or holds nothing but items named in `names`.
bool holdsOnly(const QString& folder, const QStringList& names)
{
    if (!itemExists(folder))
        return true;
    try {
        for (const QString& name : FileOps::list(folder, /*includeHidden=*/true))
            if (!names.contains(name))
                return false;
    } catch (const FileOps::FileError&) {
        return false;
    }
    return true;
}

// Removes the aside once it holds no take: its record and its empty "take" folder, then
// itself. Anything else in it stays, and so does the aside.
void dropAside(const Aside& aside)
{
    if (!holdsOnly(aside.takeFolder(), {}))
        return; // the record stays as long as the take it names
    if (itemExists(aside.record())) {
        removeItem(aside.record());
        changed();
    }
    if (::rmdir(native(aside.takeFolder()).constData()) == 0)
        changed();
    if (::rmdir(native(aside.path()).constData()) == 0)
        changed();
    else if (errno != ENOENT)
        AppLog::write(QStringLiteral("recovery: kept ") + FileNames::display(aside.path()) + QStringLiteral(", it is not empty"));
}

// The asides in `folder`, in the listing's order.
std::vector<Aside> asidesIn(const QString& folder)
{
    std::vector<Aside> asides;
    QStringList names;
    try {
        names = FileOps::list(folder, /*includeHidden=*/true);
    } catch (const FileOps::FileError&) {
        return asides;
    }
    for (const QString& name : names) {
        if (name.size() > asidePrefix.size() && name.startsWith(asidePrefix) && isOwnFolder(folder + QLatin1Char('/') + name))
            asides.push_back({folder, name.mid(asidePrefix.size())});
    }
    return asides;
}

// Where settling a repair left the take.
enum class Settled {
    done,     // the take is at its name and the aside is gone
    repaired, // the repaired copy is at the name; the interrupted file still waits aside
    unknown,  // the aside holds what no repair leaves: all is left as it is
};

// Puts the take of a repair that stopped half-way back at its name: finishes the repair when
// its copy is complete (it is, once the interrupted file has moved aside), else undoes it. A
// repaired copy is removed only while the take is at its name or aside.
Settled settle(const Aside& aside)
{
    const std::optional<QString> name = recordedName(aside);
    if (!name) {
        // Stopped before the record was complete: nothing else was made yet.
        if (itemExists(aside.repaired()) || !holdsOnly(aside.path(), {recordName, takeFolderName})
            || !holdsOnly(aside.takeFolder(), {}))
            return Settled::unknown;
        dropAside(aside);
        return Settled::done;
    }

    const QString movie = aside.folder + QLatin1Char('/') + *name;
    const QString original = aside.original(*name);
    const bool hasOriginal = itemExists(original);
    const bool hasMovie = itemExists(movie);
    const bool hasRepaired = itemExists(aside.repaired());
    try {
        if (hasOriginal) {
            if (hasMovie && hasRepaired)
                return Settled::unknown; // no repair leaves three: something else took the name
            if (hasMovie)
                return Settled::repaired;
            if (hasRepaired) {
                detail::move(aside.repaired(), movie); // complete: it was written before the original moved
                changed();
                return Settled::repaired;
            }
            detail::move(original, movie);
            changed();
        } else if (hasRepaired) {
            if (hasMovie)
                removeItem(aside.repaired()); // the take never left its name
            else
                detail::move(aside.repaired(), movie); // the only copy left
            changed();
        }
    } catch (const std::exception& e) {
        AppLog::write(QStringLiteral("recovery: could not settle ") + FileNames::display(*name) + QStringLiteral(": ")
                      + reasonOf(e, QStringLiteral("move failed")));
        return Settled::unknown;
    }
    dropAside(aside);
    return Settled::done;
}

// Ends a repair whose copy has the movie's name: the interrupted file goes to the discard hook
// and the aside is removed. When the discard fails the file stays aside, to be tried again.
void finish(const Aside& aside, const QString& name)
{
    const QString original = aside.original(name);
    try {
        discard(original);
        changed();
    } catch (const std::exception& e) {
        // The take is repaired in place; the interrupted file stays aside rather than be lost.
        AppLog::write(QStringLiteral("recovery: could not discard the interrupted ") + FileNames::display(name)
                      + QStringLiteral(", kept at ") + FileNames::display(original) + QStringLiteral(": ")
                      + reasonOf(e, QStringLiteral("discard failed")));
        return;
    }
    dropAside(aside);
}

// ---------------------------------------------------------------------------------------------
// The project of a repaired take
//
// While a take runs its source movie grows in the project folder beside a timeline written with
// each movie fragment. After a crash the source movie is repaired like the take (its complete
// fragments copied into a fresh file that then takes its name) and the timeline is cut to what
// both movies hold, so the take opens in the editor as a recording. A source movie that cannot
// be repaired, or that has no timeline to go with it, is removed: without the other neither is
// of use, and an unrepaired source movie only holds space.

const QString projectRepairPrefix = QStringLiteral(".recovering-source-");

void removeSource(const QString& movie, const QString& source, const QString& why)
{
    removeItem(source);
    changed();
    AppLog::write(QStringLiteral("recovery: removed the source movie of ") + FileNames::display(QFileInfo(movie).fileName())
                  + QStringLiteral(", ") + why);
}

// Repairs the source movie in place; its length in seconds, or none (the file then removed).
std::optional<double> repairSource(const QString& movie, const QString& source)
{
    const QString folder = folderOf(source);
    // A repair a crash stopped: its copy is incomplete or unused.
    try {
        for (const QString& name : FileOps::list(folder, /*includeHidden=*/true))
            if (name.startsWith(projectRepairPrefix))
                removeItem(folder + QLatin1Char('/') + name);
    } catch (const FileOps::FileError&) {
    }

    const Contents found = contentsOf(source);
    if (!(found.seconds > 0) || !found.hasVideo) {
        removeSource(movie, source, QStringLiteral("it holds no picture"));
        return std::nullopt;
    }
    const QString temporary = folder + QLatin1Char('/') + projectRepairPrefix + newUuid() + repairedSuffix;
    try {
        const RepairCopier copier = current(installedCopier());
        if (copier)
            copier(source, temporary);
        else
            copyTracks(source, temporary);
        if (!itemExists(temporary))
            throw media::MediaError(media::MediaError::Code::writeFailed, QStringLiteral("export failed"));
        changed();
        FileOps::keepPermissions(source, temporary);
        // The repaired copy replaces the interrupted one in one step: a crash leaves either.
        if (::rename(native(temporary).constData(), native(source).constData()) != 0)
            throw FileOps::FileError(QStringLiteral("move"), source, errno);
        changed();
    } catch (const std::exception& e) {
        removeItem(temporary);
        removeSource(movie, source, QStringLiteral("it could not be repaired: ") + reasonOf(e, QStringLiteral("export failed")));
        return std::nullopt;
    }
    return durationOf(source);
}

// The project of a take that is thrown away goes with it, the same way: nothing of it is of use.
void discardProject(const QString& movie)
{
    const QString folder = RecordingProject::folder(movie);
    if (!isOwnFolder(folder))
        return;
    try {
        discard(folder);
        changed();
        AppLog::write(QStringLiteral("recovery: the project of ") + FileNames::display(QFileInfo(movie).fileName())
                      + QStringLiteral(" went with it"));
    } catch (const std::exception& e) {
        AppLog::write(QStringLiteral("recovery: the project of ") + FileNames::display(QFileInfo(movie).fileName())
                      + QStringLiteral(" stays: ") + reasonOf(e, QStringLiteral("discard failed")));
    }
}

void repairProject(const QString& movie, double movieSeconds)
{
    const QString source = RecordingProject::sourceURL(movie);
    if (!itemExists(source) || isFolder(source))
        return;
    const QString timelinePath = RecordingProject::timelineURL(movie);
    // A take killed before its first timeline was written keeps its pictures: the source movie
    // is repaired all the same, and only an unreadable timeline makes it worthless.
    std::optional<RecordingTimeline> timeline;
    if (itemExists(timelinePath)) {
        try {
            timeline = RecordingProject::loadTimeline(movie);
        } catch (const std::exception& e) {
            removeSource(movie, source, QStringLiteral("its timeline is unreadable: ") + reasonOf(e, QString()));
            return;
        }
    }
    const std::optional<double> sourceSeconds = repairSource(movie, source);
    if (!sourceSeconds || !timeline)
        return;
    // The editor draws the take from the source movie: the timeline ends where both movies do.
    const double end = std::min(movieSeconds, *sourceSeconds);
    if (timeline->duration <= end && timeline->duration > 0)
        return;
    timeline->cut(end);
    try {
        RecordingProject::save(*timeline, movie);
        changed();
    } catch (const std::exception& e) {
        AppLog::write(QStringLiteral("recovery: the timeline of ") + FileNames::display(QFileInfo(movie).fileName())
                      + QStringLiteral(" could not be cut to the repaired take: ") + reasonOf(e, QString()));
    }
}

// Repairs the movie; when its copy has taken the movie's name, `toFinish` is the aside whose
// interrupted file is still to be discarded.
Outcome repair(const QString& movie, std::optional<Aside>& toFinish);

} // namespace

// ---------------------------------------------------------------------------------------------
// Markers

QString url(const Outcome& outcome)
{
    return std::visit([](const auto& o) { return o.url; }, outcome);
}

QString markerURL(const QString& movie)
{
    return folderOf(movie) + QStringLiteral("/.") + QFileInfo(movie).fileName() + markerSuffix;
}

void beginMarker(const QString& movie)
{
    const int fd = ::open(native(markerURL(movie)).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::close(fd);
}

void clearMarker(const QString& movie)
{
    removeItem(markerURL(movie));
}

std::vector<QString> interrupted(const QString& folder)
{
    // A repair a crash stopped half-way is settled first, so its take is back at its name
    // before the markers are judged. One whose marker has gone is finished here: no recover()
    // will come for it.
    for (const Aside& aside : asidesIn(folder)) {
        if (settle(aside) != Settled::repaired)
            continue;
        const QString name = *recordedName(aside);
        if (!itemExists(markerURL(folder + QLatin1Char('/') + name)))
            finish(aside, name);
    }

    QStringList names;
    try {
        names = FileOps::list(folder, /*includeHidden=*/true);
    } catch (const FileOps::FileError&) {
        return {};
    }

    std::vector<QString> movies;
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(markerSuffix))
            continue;
        const QString marker = folder + QLatin1Char('/') + name;
        // ".recording" itself, or "..recording": no movie name, and folder + "" is the folder.
        const QString movieName = name.size() > 1 + markerSuffix.size() ? name.mid(1, name.size() - 1 - markerSuffix.size())
                                                                         : QString();
        const QString movie = folder + QLatin1Char('/') + movieName;
        if (movieName.isEmpty() || movieName == QLatin1String(".") || movieName == QLatin1String("..")
            || isFolder(movie) || !itemExists(movie)) {
            removeItem(marker); // stale, or no movie at all
            continue;
        }
        if (finishedCleanly(movie)) {
            // The take was finished; only its marker could not go (the folder was not writable
            // when it stopped). Nothing to recover or report; a project the stop did not get to
            // close is settled as after a crash.
            const QString source = RecordingProject::sourceURL(movie);
            if (itemExists(source) && !finishedCleanly(source))
                repairProject(movie, durationOf(movie).value_or(0));
            removeItem(marker);
            continue;
        }
        movies.push_back(movie);
    }
    return movies;
}

// ---------------------------------------------------------------------------------------------
// Recovery

std::vector<Outcome> recoverAll(const QString& folder)
{
    std::vector<Outcome> outcomes;
    for (const QString& movie : interrupted(folder))
        outcomes.push_back(recover(movie));
    return outcomes;
}

Outcome recover(const QString& movie)
{
    // A repair of this movie that a crash stopped is settled first; one that had put its copy
    // in place is finished rather than repeated.
    const QString name = QFileInfo(movie).fileName();
    std::vector<Aside> toFinish;
    if (isMovieName(name)) {
        for (const Aside& aside : asidesIn(folderOf(movie)))
            if (recordedName(aside) == name && settle(aside) == Settled::repaired)
                toFinish.push_back(aside);
    }
    std::optional<Aside> repaired;
    const Outcome outcome = toFinish.empty() ? repair(movie, repaired) : Outcome(Recovered{movie, durationOf(movie).value_or(0)});
    if (repaired)
        toFinish.push_back(*repaired);
    // The take's project comes back with it, before the marker goes: a crash in between
    // repairs it again at the next launch.
    if (const auto* recovered = std::get_if<Recovered>(&outcome))
        repairProject(movie, recovered->seconds);

    // The marker goes before the interrupted file: were it the other way round, a crash
    // between the two would leave a marker on a repaired take with nothing to show it was.
    clearMarker(movie);
    changed();
    for (const Aside& aside : toFinish)
        finish(aside, name);
    return outcome;
}

namespace {

// A repair whose copy could not be made, with the take still at its name. A take whose writer
// stopped inside a fragment (the disk filled mid-write) ends in bytes no fragment accounts for,
// and a fragment header cut short makes every other player refuse the whole file. Where no copy
// fits, often because the disk is still full, that tail is cut off where it lies, which needs no
// room, leaving the complete fragments as a movie any player reads. Anything else stays as it is.
Outcome keepInPlace(const QString& movie, const Contents& found, Failed failed)
{
    if (!found.completeLength || !cutBack(movie, *found.completeLength))
        return failed;
    changed();
    AppLog::write(QStringLiteral("recovery: cut ") + FileNames::display(QFileInfo(movie).fileName())
                  + QStringLiteral(" back to its last complete fragment, no repaired copy could be written: ") + failed.reason);
    return Recovered{movie, durationOf(movie).value_or(found.seconds)};
}

Outcome repair(const QString& movie, std::optional<Aside>& toFinish)
{
    const QString name = QFileInfo(movie).fileName();
    if (name.isEmpty() || isFolder(movie))
        return Failed{movie, QStringLiteral("cannot read the file")};

    const Contents found = contentsOf(movie);
    const double seconds = found.seconds;
    if (!(seconds > shortestTake) || !found.hasVideo) {
        try {
            discard(movie);
        } catch (const std::exception&) {
        }
        discardProject(movie);
        return Empty{movie};
    }

    // The interrupted file leaves its name only once the repaired copy is complete, and goes to
    // the Trash only once the copy has its name: at every step one complete copy of the take is
    // at a place the aside records.
    const Aside aside{folderOf(movie), newUuid()};
    const QString original = aside.original(name);
    try {
        makeAside(aside, name);
    } catch (const std::exception& e) {
        dropAside(aside); // the interrupted file has not moved: nothing is lost
        return keepInPlace(movie, found, Failed{movie, reasonOf(e, QStringLiteral("move failed"))});
    }
    const QString temporary = aside.repaired();
    try {
        const RepairCopier copier = current(installedCopier());
        if (copier)
            copier(movie, temporary);
        else
            copyTracks(movie, temporary);
        if (!itemExists(temporary))
            throw media::MediaError(media::MediaError::Code::writeFailed, QString());
        changed();
        // The repaired file takes the interrupted one's permissions: recovery never widens them.
        FileOps::keepPermissions(movie, temporary);
        changed();
    } catch (const std::exception& e) {
        removeItem(temporary);
        dropAside(aside);
        return keepInPlace(movie, found, Failed{movie, reasonOf(e, QStringLiteral("export failed"))});
    }
    try {
        detail::move(movie, original);
        changed();
    } catch (const std::exception& e) {
        removeItem(temporary); // the interrupted file has not moved: the copy is not the only one
        dropAside(aside);
        return keepInPlace(movie, found, Failed{movie, reasonOf(e, QStringLiteral("move failed"))});
    }
    try {
        detail::move(temporary, movie);
        changed();
    } catch (const std::exception& e) {
        // The repaired copy stays where it is unless the interrupted file is back: it may be the
        // only one. What stays is settled at the next launch.
        try {
            detail::move(original, movie);
            changed();
            removeItem(temporary);
            changed();
            dropAside(aside);
        } catch (const std::exception&) {
            AppLog::write(QStringLiteral("recovery: could not put back ") + FileNames::display(name) + QStringLiteral(", kept at ")
                          + FileNames::display(original) + QStringLiteral(" beside the repaired copy ")
                          + FileNames::display(temporary));
        }
        return Failed{movie, reasonOf(e, QStringLiteral("move failed"))};
    }
    toFinish = aside;
    return Recovered{movie, durationOf(movie).value_or(seconds)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Hooks

void setDiscard(Discard hook)
{
    std::lock_guard lock(hooksMutex);
    installedDiscard() = std::move(hook);
}

void discard(const QString& path)
{
    const Discard hook = current(installedDiscard());
    if (hook)
        hook(path);
    else
        FileOps::moveToTrash(path);
}

void setRepairCopier(RepairCopier copier)
{
    std::lock_guard lock(hooksMutex);
    installedCopier() = std::move(copier);
}

void detail::setMove(Move move)
{
    std::lock_guard lock(hooksMutex);
    installedMove() = std::move(move);
}

void detail::setStep(Step step)
{
    std::lock_guard lock(hooksMutex);
    installedStep() = std::move(step);
}

void detail::move(const QString& from, const QString& to)
{
    const Move hook = current(installedMove());
    if (hook)
        hook(from, to);
    else
        FileOps::moveWithoutOverwrite(from, to);
}

void copyTracks(const QString& from, const QString& to)
{
    const QString cannotRead = QStringLiteral("cannot read the file");
    std::shared_ptr<media::Asset> asset;
    std::vector<media::Track> tracks;
    std::optional<media::AssetReader> reader;
    try {
        asset = media::Asset::make(from);
        for (const media::Track& track : asset->tracks())
            if (track.mediaType != media::MediaType::other && track.format)
                tracks.push_back(track);
        reader.emplace(asset);
    } catch (const media::MediaError&) {
        throw media::MediaError(media::MediaError::Code::unreadable, cannotRead);
    }
    if (tracks.empty())
        throw media::MediaError(media::MediaError::Code::unreadable, cannotRead);

    media::AssetWriter writer(to, media::FileType::quickTimeMovie);
    bool finished = false;
    struct CancelUnlessFinished {
        media::AssetWriter& writer;
        const bool& finished;
        ~CancelUnlessFinished()
        {
            if (!finished)
                writer.cancelWriting();
        }
    } cancel{writer, finished};

    std::vector<media::AssetReaderPassthroughOutput*> outputs;
    std::vector<media::AssetWriterInput*> inputs;
    for (const media::Track& track : tracks) {
        outputs.push_back(&reader->addPassthroughOutput(track));
        media::AssetWriterInput& input = writer.addPassthroughInput(track.mediaType, track.format);
        input.setTitle(track.title);
        input.setMarksOutputTrackAsEnabled(track.isEnabled);
        if (track.mediaType == media::MediaType::video)
            input.setTransform(track.preferredTransform);
        inputs.push_back(&input);
    }

    const auto writerError = [&] {
        return writer.error().value_or(media::MediaError(media::MediaError::Code::writeFailed, QStringLiteral("export failed")));
    };
    if (!reader->startReading())
        throw reader->error().value_or(media::MediaError(media::MediaError::Code::unreadable, cannotRead));
    if (!writer.startWriting())
        throw writerError();
    writer.startSession(media::MediaTime::zero());

    // Samples go in by decode time across the tracks, so the movie's tracks interleave.
    std::vector<std::optional<media::CompressedSample>> next;
    for (auto* output : outputs)
        next.push_back(output->copyNext());
    for (;;) {
        std::optional<std::size_t> earliest;
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (!next[i])
                continue;
            if (!earliest || next[i]->decodeTime().seconds() < next[*earliest]->decodeTime().seconds())
                earliest = i;
        }
        if (!earliest)
            break;
        const std::size_t i = *earliest;
        if (!inputs[i]->waitUntilReady() || !inputs[i]->append(*next[i]))
            throw writerError();
        next[i] = outputs[i]->copyNext();
    }
    if (reader->status() == media::AssetReader::Status::failed)
        throw reader->error().value_or(media::MediaError(media::MediaError::Code::decodeFailed, QStringLiteral("export failed")));

    finished = true; // finishWriting completes or fails the file on its own
    if (!writer.finishWriting()) {
        const media::MediaError error = writerError();
        removeItem(to);
        throw error;
    }
}

} // namespace kestrine::RecordingRecovery
