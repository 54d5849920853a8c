#include "core/project/RecordingRecovery.h"

#include "platform/foundation/FileOps.h"
#include "platform/log/AppLog.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cmath>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrine::RecordingRecovery {

namespace FileOps = platform::FileOps;
namespace media = platform::media;

namespace {

const QString markerSuffix = QStringLiteral(".recording");

// Takes of this length or less hold nothing worth keeping.
constexpr double shortestTake = 0.2;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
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

template <typename Hook>
Hook current(Hook& installed)
{
    std::lock_guard lock(hooksMutex);
    return installed;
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

// What the interrupted file shows: its length (0 when unreadable) and whether it has a
// readable picture track.
struct Contents {
    double seconds = 0;
    bool hasVideo = false;
};

Contents contentsOf(const QString& movie)
{
    Contents c;
    const auto asset = media::Asset::make(movie);
    try {
        c.seconds = asset->duration().seconds();
    } catch (const std::exception&) {
    }
    try {
        c.hasVideo = !asset->tracks(media::MediaType::video).empty();
    } catch (const std::exception&) {
    }
    return c;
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

Outcome repair(const QString& movie);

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
    QFile marker(markerURL(movie));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.close();
}

void clearMarker(const QString& movie)
{
    removeItem(markerURL(movie));
}

std::vector<QString> interrupted(const QString& folder)
{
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
    Outcome outcome = repair(movie);
    clearMarker(movie);
    return outcome;
}

namespace {

Outcome repair(const QString& movie)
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
        return Empty{movie};
    }

    const QString folder = folderOf(movie);
    const QString temporary = folder + QStringLiteral("/.recovering-") + newUuid() + QStringLiteral(".mov");
    try {
        const RepairCopier copier = current(installedCopier());
        if (copier)
            copier(movie, temporary);
        else
            copyTracks(movie, temporary);
    } catch (const std::exception& e) {
        removeItem(temporary);
        return Failed{movie, reasonOf(e, QStringLiteral("export failed"))};
    }
    if (!itemExists(temporary))
        return Failed{movie, QStringLiteral("export failed")};

    // The interrupted file leaves its name only once the repaired copy can take it, and goes to
    // the Trash only once the copy is in place: at every step one complete copy of the take is
    // at a known place. It waits in a hidden folder under its own name, so the Trash shows it
    // as the take it was.
    const QString aside = folder + QStringLiteral("/.interrupted-") + newUuid();
    const QString original = aside + QLatin1Char('/') + name;
    if (::mkdir(native(aside).constData(), 0700) != 0) {
        const FileOps::FileError error(QStringLiteral("move"), movie, errno);
        removeItem(temporary); // the interrupted file has not moved: nothing is lost
        return Failed{movie, error.message()};
    }
    try {
        detail::move(movie, original);
    } catch (const std::exception& e) {
        removeItem(temporary);
        removeItem(aside);
        return Failed{movie, reasonOf(e, QStringLiteral("move failed"))};
    }
    try {
        detail::move(temporary, movie);
    } catch (const std::exception& e) {
        // The repaired copy stays where it is whatever happens next: it may be the only one.
        try {
            detail::move(original, movie);
            removeItem(aside);
        } catch (const std::exception&) {
            AppLog::write(QStringLiteral("recovery: could not put back ") + name + QStringLiteral(", kept at ") + original);
        }
        AppLog::write(QStringLiteral("recovery: repaired copy of ") + name + QStringLiteral(" kept at ") + temporary);
        return Failed{movie, reasonOf(e, QStringLiteral("move failed"))};
    }
    try {
        discard(original);
        removeItem(aside);
    } catch (const std::exception& e) {
        // The take is repaired in place; the interrupted file stays beside it rather than be lost.
        AppLog::write(QStringLiteral("recovery: could not discard the interrupted ") + name + QStringLiteral(", kept at ")
                      + original + QStringLiteral(": ") + reasonOf(e, QStringLiteral("discard failed")));
    }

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
        QFile::remove(to);
        throw error;
    }
}

} // namespace kestrine::RecordingRecovery
