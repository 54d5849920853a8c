#include "core/render/VideoEditorPrepare.h"

#include "core/project/AudioSources.h"
#include "core/project/EditComposition.h"
#include "core/render/EditorError.h"
#include "core/render/VideoEditor.h"
#include "core/render/VideoEditorAudio.h"
#include "platform/media/FileAsset.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

namespace kestrine::VideoEditor {

using namespace platform::media;

namespace {

MediaTime fromSeconds(double seconds) { return MediaTime::fromSeconds(seconds, secondsTimescale); }

// The output time of a caption's end: through the piece whose [source start, source end)
// holds it, the output's end when it lies at or past the edit's end, else none.
std::optional<double> captionEnd(const EditPlan& plan, double end)
{
    const auto& pieces = plan.pieces();
    for (const EditPlan::Piece& p : pieces)
        if (p.sourceStart <= end && end < p.sourceEnd)
            return p.outputStart + (end - p.sourceStart) / p.rate;
    if (!pieces.empty() && end >= pieces.back().sourceEnd - EditPlan::endTolerance)
        return plan.outputDuration();
    return std::nullopt;
}

} // namespace

// ---- Prepared -------------------------------------------------------------------------------

double Prepared::sourceTime(double assetSeconds) const
{
    return isEditedCopy ? plan.sourceTime(assetSeconds) : assetSeconds;
}

std::optional<double> Prepared::assetTime(double sourceSeconds) const
{
    if (!isEditedCopy)
        return sourceSeconds;
    return plan.outputTime(sourceSeconds);
}

std::vector<Caption> Prepared::captions(const std::vector<Caption>& sourceCaptions) const
{
    std::vector<Caption> moved;
    moved.reserve(sourceCaptions.size());
    for (const Caption& c : sourceCaptions) {
        std::optional<double> start = plan.outputTime(c.start);
        if (!start) {
            // Starting in a removed part: the cue starts where the material resumes.
            const std::optional<double> next = plan.nextKeptSource(c.start);
            if (!next)
                continue;
            start = plan.outputTime(*next);
            if (!start)
                continue;
        }
        const std::optional<double> end = captionEnd(plan, c.end);
        if (!end || !(*end > *start))
            continue;
        moved.push_back(Caption{*start, *end, c.text});
    }
    return moved;
}

// ---- Preparation ----------------------------------------------------------------------------

std::optional<Track> firstEnabledAudio(const Asset& asset)
{
    for (const Track& track : asset.tracks(MediaType::audio))
        if (track.isEnabled)
            return track;
    return std::nullopt;
}

Prepared prepare(const QString& source, const EditSettings& settings, const std::shared_ptr<const StudioSetup>& studio,
                 std::shared_ptr<const Asset> movie)
{
    if (!movie)
        movie = Asset::make(source);
    const std::shared_ptr<const Asset> base = studio ? std::static_pointer_cast<const Asset>(studio->asset()) : movie;
    const double d = base->duration().seconds();
    const MediaTimeRange range = timeRange(settings, d);
    EditPlan plan(range.start.seconds(), range.end().seconds(), settings.cuts, settings.speeds);
    if (plan.pieces().empty())
        throw EditorError::emptyRange();

    const bool volumesUntouched = settings.micVolume == 1.0f && settings.systemVolume == 1.0f;
    const std::vector<double> clickTimes = clickSoundTimes(settings, studio);

    // A plain trim: the movie itself over the trimmed range.
    if (plan.pieces().size() == 1 && plan.pieces().front().rate == 1 && volumesUntouched && clickTimes.empty()) {
        auto videoComposition = composition(*base, settings, studio, std::nullopt, std::nullopt);
        return Prepared{base, std::move(videoComposition), std::nullopt, range, std::move(plan), false};
    }

    // An edited copy, laid out on the output time line. The sound always comes from the movie
    // file, also for a recording with a project (whose base asset is its redrawing composition).
    std::vector<Track> video;
    if (studio) {
        video = studio->videoTracks();
    } else {
        const std::vector<Track> tracks = movie->tracks(MediaType::video);
        if (!tracks.empty())
            video.push_back(tracks.front());
    }

    const AudioSources::Sources sources = AudioSources::load(*movie);
    std::vector<Track> audio;
    std::vector<float> volumes;
    if (!sources.system || volumesUntouched) {
        // A movie whose sources were mixed into one enabled track plays that mix while the
        // volumes are untouched.
        if (const auto track = firstEnabledAudio(*movie)) {
            audio.push_back(*track);
            volumes.push_back(settings.micVolume);
        }
    } else {
        if (sources.mic) {
            audio.push_back(*sources.mic);
            volumes.push_back(settings.micVolume);
        }
        audio.push_back(*sources.system);
        volumes.push_back(settings.systemVolume);
    }

    const EditComposition::Composed composed =
        EditComposition::compose(plan, studio ? *base : *movie, video, *movie, audio);
    auto videoComposition = composition(*composed.composition, settings, studio, composed.ids, plan);

    AudioMix mix;
    for (std::size_t i = 0; i < composed.audioTracks.size() && i < volumes.size(); ++i)
        mix.inputParameters.push_back(AudioMixInputParameters{composed.audioTracks[i]->trackID(), volumes[i]});
    if (const auto clicks = addClicks(clickTimes, plan, *composed.composition))
        mix.inputParameters.push_back(*clicks);

    const MediaTimeRange outputRange(MediaTime::zero(), fromSeconds(plan.outputDuration()));
    return Prepared{composed.composition, std::move(videoComposition), std::move(mix), outputRange, std::move(plan), true};
}

// ---- Picture export -------------------------------------------------------------------------

QString exportPicture(const Prepared& material, const QString& output, const Progress& progress, std::stop_token stop)
{
    detail::refuseOwnInputs(output, detail::filesOf(*material.asset));
    detail::throwIfStopped(stop);
    // A plain trim without a video composition is copied without re-encoding.
    const ExportPreset preset = material.isEditedCopy || material.videoComposition ? ExportPreset::highestQuality
                                                                                   : ExportPreset::passthrough;
    ExportSession session(material.asset, preset);
    // The session writes beside the output and renames only a complete file into place, so
    // nothing at the output is removed first: a failed export leaves an earlier file as it was.
    session.setOutputPath(output);
    session.setOutputFileType(FileType::mpeg4);
    session.setTimeRange(material.timeRange);
    session.setVideoComposition(material.videoComposition);
    session.setAudioMix(material.audioMix);

    const ExportSession::Status status = detail::run(session, progress, stop);
    if (status == ExportSession::Status::completed) {
        if (progress)
            progress(1.0);
        return output;
    }
    detail::throwIfStopped(stop);
    if (const auto error = session.error())
        throw EditorError::cannotExport(error->message());
    throw EditorError::cannotExport(QStringLiteral("status %1").arg(int(status)));
}

// ---- Helpers --------------------------------------------------------------------------------

namespace detail {

ExportSession::Status run(ExportSession& session, const std::function<void(double)>& tick, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    session.exportAsynchronously([&] {
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        while (!done) {
            if (stop.stop_requested())
                session.cancelExport();
            if (tick) {
                lock.unlock();
                tick(double(session.progress()));
                lock.lock();
            }
            ended.wait_for(lock, std::chrono::milliseconds(200), [&] { return done; });
        }
    }
    // Returns once the completion has returned, so nothing above is used after this.
    return session.waitUntilFinished();
}

void refuseOwnInputs(const QString& output, const std::vector<QString>& inputs)
{
    struct stat out {};
    if (::stat(QFile::encodeName(output).constData(), &out) != 0)
        return; // nothing there: it can't be an input
    for (const QString& input : inputs) {
        struct stat in {};
        if (::stat(QFile::encodeName(input).constData(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw EditorError::cannotExport(
                QStringLiteral("the output would replace “%1”, which the export reads").arg(QFileInfo(input).fileName()));
    }
}

std::vector<QString> filesOf(const Asset& asset)
{
    std::vector<QString> files;
    for (const Track& track : asset.tracks())
        for (const TrackSegment& segment : asset.segments(track.trackID))
            if (segment.file && std::find(files.begin(), files.end(), segment.file->path()) == files.end())
                files.push_back(segment.file->path());
    return files;
}

void throwIfStopped(std::stop_token stop)
{
    if (stop.stop_requested())
        throw MediaError(MediaError::Code::cancelled, QStringLiteral("The export was cancelled."));
}

} // namespace detail

} // namespace kestrine::VideoEditor
