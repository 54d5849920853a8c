/*
 * Takes an export from the choice of a free name to finished files. A name counts as free together
 * with its subtitle name, and reservations keep both in one process-wide set while an export runs.
 * The export first refuses an output it also reads, then prepares the material, stages the
 * subtitles, writes the movie and only then puts the subtitles in place. The movie step writes a
 * GIF or an MPEG-4 movie directly, or makes picture and cleaned sound in temporaries that are
 * joined last.
 */
#include "core/render/VideoEditorExport.h"

#include "core/audio/AudioCleanup.h"
#include "core/look/ClickSound.h"
#include "core/project/GIFWriter.h"
#include "core/project/RecordingProject.h"
#include "core/render/CaptionBuilder.h"
#include "core/render/EditorError.h"
#include "core/render/VideoEditorAudio.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/TemporaryFiles.h"
#include "platform/log/AppLog.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <mutex>
#include <optional>
#include <set>

namespace kestrine::VideoEditor {

using namespace platform::media;

namespace {

QString tag(OutputFormat format)
{
    switch (format) {
    case OutputFormat::original:
        return QStringLiteral("trimmed");
    case OutputFormat::portrait:
        return QStringLiteral("portrait");
    case OutputFormat::square:
        return QStringLiteral("square");
    }
    return QStringLiteral("trimmed");
}

// The leading space is part of the result, so that an empty one leaves no gap: portrait at 720p
// gives "(portrait 720p)", and at original quality "(portrait)".
QString quality(const EditSettings& settings)
{
    if (settings.kind != ExportKind::mp4)
        return {};
    switch (settings.quality) {
    case ExportQuality::original:
        return {};
    case ExportQuality::p1080:
        return QStringLiteral(" 1080p");
    case ExportQuality::p720:
        return QStringLiteral(" 720p");
    }
    return {};
}

// exists() follows a link and is false when its target is missing, so a dangling link is caught by
// the second test and its name is not given away.
bool taken(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

// Only builds a name; no file is made. The fresh UUID keeps exports that share a folder apart.
QString hiddenTemporary(const QString& folder, const QString& kind, const QString& extension)
{
    return QDir(folder).filePath(QStringLiteral(".kestrine-") + kind + QLatin1Char('-')
                                 + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + extension);
}

// Removes the files it names when it goes out of scope, on every way out.
struct Temporaries {
    std::vector<QString> paths;
    // Paths may be listed before their files exist, since QFile::remove() merely returns false for
    // a missing one.
    ~Temporaries()
    {
        for (const QString& p : paths)
            QFile::remove(p);
    }
};

// Every file the export reads: the movie, and for a recording its project's files and
// whatever its redrawing composition reads.
std::vector<QString> inputsOf(const QString& source, const std::shared_ptr<const StudioSetup>& studio)
{
    std::vector<QString> inputs{source};
    if (studio) {
        inputs.push_back(studio->movie());
        inputs.push_back(RecordingProject::sourceURL(studio->movie()));
        inputs.push_back(RecordingProject::timelineURL(studio->movie()));
        inputs.push_back(RecordingProject::backdropURL(studio->movie()));
        for (const QString& f : detail::filesOf(*studio->asset()))
            inputs.push_back(f);
    }
    return inputs;
}

} // namespace

QString subtitlesURL(const QString& output)
{
    const QFileInfo info(output);
    // Only the last suffix goes: "clip.v2.mp4" gives "clip.v2.srt".
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return QDir(info.path()).filePath(base + QStringLiteral(".srt"));
}

namespace {

// The first name "BASE (TAG[ QUALITY][ N]).EXT" beside the source for which `free` holds.
template <class Free>
QString firstFreeName(const QString& source, const EditSettings& settings, Free free)
{
    const QFileInfo info(source);
    const QDir folder = info.dir();
    const QString base = info.completeBaseName();
    const QString middle = tag(settings.format) + quality(settings);
    const QString extension = fileExtension(settings.kind);
    QString candidate = folder.filePath(base + QStringLiteral(" (") + middle + QStringLiteral(").") + extension);
    // The plain name counts as the first, so numbers start at 2: "clip (square)", "clip (square
    // 2)", "clip (square 3)".
    for (qint64 n = 2; !free(candidate); ++n)
        candidate = folder.filePath(base + QStringLiteral(" (") + middle + QLatin1Char(' ') + QString::number(n)
                                    + QStringLiteral(").") + extension);
    return candidate;
}

// A name is free only when its subtitle file is free too, so exports of one edit as MP4 and as
// GIF never share (and overwrite) one subtitle file.
bool freeOnDisk(const QString& path) { return !taken(path) && !taken(subtitlesURL(path)); }

// Guards the set below; hold it for every use of reserved(), lookups included.
std::mutex reservedMutex;
std::set<QString>& reserved()
{
    static std::set<QString> names;
    return names;
}

} // namespace

QString suggestedOutputURL(const QString& source, const EditSettings& settings)
{
    // Nothing is held here, so another export can take the name before it is used;
    // OutputReservation closes that gap.
    return firstFreeName(source, settings, freeOnDisk);
}

OutputReservation::OutputReservation(const QString& source, const EditSettings& settings)
{
    // Held over both the search and the inserts, so that choosing and claiming are one step. While
    // an MP4 export at original quality holds "clip (trimmed)" with its .srt, a GIF export of the
    // same clip finds that .srt held and moves on to "clip (trimmed 2)".
    std::lock_guard lock(reservedMutex);
    std::set<QString>& held = reserved();
    path_ = firstFreeName(source, settings, [&](const QString& path) {
        return !held.contains(path) && !held.contains(subtitlesURL(path)) && freeOnDisk(path);
    });
    held.insert(path_);
    held.insert(subtitlesURL(path_));
}

OutputReservation::~OutputReservation()
{
    // Gives back the names, not the files. Those written by now are found on disk by the next
    // search, so the reservation has to outlive the export.
    std::lock_guard lock(reservedMutex);
    reserved().erase(path_);
    reserved().erase(subtitlesURL(path_));
}

namespace {

void logSubtitlesFailure(const QString& output, const std::exception& e)
{
    AppLog::write(QStringLiteral("export: could not write the subtitles ") + subtitlesURL(output) + QStringLiteral(": ")
                  + QString::fromUtf8(e.what()));
}

// The movie (or GIF) of the export at `output`, by whichever road the settings take.
void writeMovie(const QString& source, const QString& output, const EditSettings& settings,
                const std::shared_ptr<const StudioSetup>& studio, const Prepared& material, const Progress& progress,
                std::stop_token stop)
{
    if (settings.kind == ExportKind::gif) {
        GIFWriter::write(material.asset, material.videoComposition, material.timeRange, settings.gif, output, progress,
                         stop);
        return;
    }

    const bool hasSound = !material.asset->tracks(MediaType::audio).empty();
    if (!settings.cleanAudio || !hasSound) {
        exportPicture(material, output, progress, stop);
        return;
    }

    // The clean-up road: picture and sound made apart in hidden files beside the output, then
    // joined. The temporaries go on every way out.
    const QString folder = QFileInfo(output).absolutePath();
    // Declared before the first file is made, so a throw from any later step still removes them.
    Temporaries temporaries;
    const QString picture = hiddenTemporary(folder, QStringLiteral("video"), QStringLiteral(".mp4"));
    const QString sound = hiddenTemporary(folder, QStringLiteral("audio"), QStringLiteral(".m4a"));
    const QString voice = hiddenTemporary(folder, QStringLiteral("voice"), QStringLiteral(".caf"));
    temporaries.paths = {picture, sound, voice};

    // The picture takes the first 70 % of the progress: half done reports 0.35. This file may
    // carry the uncleaned sound as well; mux() takes only its video track.
    exportPicture(material, picture, [&](double p) {
        if (progress)
            progress(0.7 * p);
    }, stop);
    detail::throwIfStopped(stop);
    // An edited copy has its voice cleaned from the source and then cut again, because its own
    // asset is already cut and retimed. A plain trim is cleaned in place over its range; it has no
    // clicks to add, since prepare() makes an edited copy whenever there are some.
    if (material.isEditedCopy) {
        cleanEditedAudio(source, settings, material.plan, voice, sound, clickSoundTimes(settings, studio), stop);
    } else {
        const AudioCleanup::Report report = AudioCleanup::analyze(material.asset, material.timeRange);
        if (progress)
            progress(0.85);
        detail::throwIfStopped(stop);
        AudioCleanup::render(material.asset, material.timeRange, report, sound);
    }
    detail::throwIfStopped(stop);
    if (progress)
        progress(0.92);
    // The first step on this road that touches the output; a failure before it leaves an earlier
    // file alone.
    mux(picture, sound, output, stop);
}

} // namespace

QString exportEdit(const QString& source, const QString& output, const EditSettings& settings,
                   const std::shared_ptr<const StudioSetup>& studio, const Progress& progress, std::stop_token stop)
{
    detail::refuseOwnInputs(output, inputsOf(source, studio));
    // Our own leftovers of exports that a crash ended, once they are old enough.
    platform::TemporaryFiles::sweep(QFileInfo(output).absolutePath());

    const Prepared material = prepare(source, settings, studio);
    detail::throwIfStopped(stop);

    // The subtitles are written beside their file now and take its place only once the movie
    // has taken its own: a failed or stopped export leaves an earlier movie and its subtitles
    // together, as they were.
    std::optional<platform::FileOps::Replacement> subtitles;
    if (!settings.captions.empty()) {
        // Cues are moved to output time first: at rate 2 from source 0, one at 4 to 6 s becomes 2
        // to 3 s.
        const QString text = CaptionBuilder::srt(material.captions(settings.captions), 0);
        try {
            subtitles.emplace(subtitlesURL(output));
            subtitles->write(text.toUtf8());
        } catch (const std::exception& e) {
            logSubtitlesFailure(output, e);
            // Dropping the replacement skips the step after the movie, so the export goes on
            // without new subtitles.
            subtitles.reset();
        }
    }

    writeMovie(source, output, settings, studio, material, progress, stop);

    if (subtitles) {
        try {
            // By now the movie is in place, so a failure here is logged and the export still
            // succeeds.
            subtitles->replace();
        } catch (const std::exception& e) {
            logSubtitlesFailure(output, e);
        }
    }
    return output;
}

QString mux(const QString& video, const QString& audio, const QString& output, std::stop_token stop)
{
    detail::refuseOwnInputs(output, {video, audio});
    const std::shared_ptr<const Asset> pictureAsset = Asset::make(video);
    const std::shared_ptr<const Asset> soundAsset = Asset::make(audio);
    const std::vector<Track> pictures = pictureAsset->tracks(MediaType::video);
    const std::vector<Track> sounds = soundAsset->tracks(MediaType::audio);
    if (pictures.empty() || sounds.empty())
        throw EditorError::cannotExport(QStringLiteral("missing track while joining audio and video"));
    const MediaTime pictureLength = pictureAsset->duration();
    const MediaTime soundLength = soundAsset->duration();

    const std::shared_ptr<Composition> joined = Composition::make();
    CompositionTrack* videoTrack = joined->addMutableTrack(MediaType::video, 0);
    CompositionTrack* audioTrack = joined->addMutableTrack(MediaType::audio, 0);
    if (!videoTrack || !audioTrack)
        throw EditorError::cannotExport(QStringLiteral("cannot build composition"));
    videoTrack->insertTimeRange(MediaTimeRange(MediaTime::zero(), pictureLength), *pictureAsset, pictures.front(),
                                MediaTime::zero());
    // Passthrough copies the frames as stored, so their orientation lives only in this transform;
    // without it a rotated movie would come out turned.
    videoTrack->setPreferredTransform(pictures.front().preferredTransform);
    // The sound never runs past the picture.
    audioTrack->insertTimeRange(MediaTimeRange(MediaTime::zero(), std::min(pictureLength, soundLength)), *soundAsset,
                                sounds.front(), MediaTime::zero());

    ExportSession session(joined, ExportPreset::passthrough);
    session.setOutputPath(output);
    session.setOutputFileType(FileType::mpeg4);
    const ExportSession::Status status = detail::run(session, {}, stop);
    if (status == ExportSession::Status::completed)
        return output;
    // Asked before the session's error, so that a stop surfaces as a cancellation and not as a
    // failed join.
    detail::throwIfStopped(stop);
    if (const auto error = session.error())
        throw EditorError::cannotExport(error->message());
    throw EditorError::cannotExport(QStringLiteral("join failed"));
}

} // namespace kestrine::VideoEditor
