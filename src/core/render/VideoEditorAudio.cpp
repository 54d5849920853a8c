/*
 * Places the sounds of an export on its output time line. Recorded click times go through the edit
 * plan, which moves or drops them, before the click sound is inserted into a composition. For an
 * edited copy the microphone is cleaned into a file of its own and laid out by a plan shifted to
 * that file's time line, while computer audio and clicks follow the unshifted plan. Each track
 * brings its own volume entry, and one export session mixes them all.
 */
#include "core/render/VideoEditorAudio.h"

#include "core/audio/AudioCleanup.h"
#include "core/look/ClickSound.h"
#include "core/project/AudioSources.h"
#include "core/project/EditComposition.h"
#include "core/render/EditorError.h"
#include "core/render/VideoEditorPrepare.h"
#include "platform/media/ExportSession.h"

#include <QUuid>

#include <algorithm>

namespace kestrine::VideoEditor {

using namespace platform::media;

std::vector<double> clickSoundTimes(const EditSettings& settings, const std::shared_ptr<const StudioSetup>& studio)
{
    if (!studio || !studio->drawsCursor())
        return {};
    // The edit's pointer style replaces the recorded one as a whole, so an edit style without
    // click sounds silences a take whose recorded style has them.
    const std::optional<CursorStyle> style = settings.cursor ? settings.cursor : studio->timeline().cursorStyle;
    if (!style || !style->clickSound)
        return {};
    std::vector<double> times;
    times.reserve(studio->timeline().clicks.size());
    for (const RecordingTimeline::Click& click : studio->timeline().clicks)
        times.push_back(click.time);
    // addClicks() walks the times once and only forward, so a click out of order would look as if
    // it started during the previous sound and be dropped.
    std::sort(times.begin(), times.end());
    return times;
}

std::optional<AudioMixInputParameters> addClicks(const std::vector<double>& times, const EditPlan& plan,
                                                 Composition& composition)
{
    // Tested before ClickSound::url() is called, so an edit without clicks neither needs the sound
    // nor meets that call's errors.
    if (times.empty())
        return std::nullopt;
    const std::shared_ptr<const Asset> click = Asset::make(ClickSound::url());
    const std::vector<Track> sound = click->tracks(MediaType::audio);
    if (sound.empty())
        return std::nullopt;
    CompositionTrack* track = composition.addMutableTrack(MediaType::audio, 0);
    if (!track)
        return std::nullopt;
    const MediaTimeRange whole = sound.front().timeRange;
    const double length = whole.duration.seconds();

    // `cursor`: where the track's content ends on the output time line.
    double cursor = 0;
    for (const double t : times) {
        const std::optional<double> at = plan.outputTime(t);
        if (!at)
            continue; // in a removed part
        // With a 0.1 s sound and a plan running at rate 2 from source 0, clicks at 1.0 and 1.15 s
        // come out at 0.5 and 0.575 s; the second lies before 0.6 and is left out. A skipped click
        // leaves `cursor` alone.
        if (*at < cursor)
            continue; // would start while the previous click still sounds
        const MediaTime start = MediaTime::fromSeconds(*at, audioTimescale);
        // Silence fills the track up to the click. Both ends use the audio time scale, so the gap
        // ends exactly where the sound is inserted.
        if (*at > cursor)
            track->insertEmptyTimeRange(MediaTimeRange::fromStartEnd(MediaTime::fromSeconds(cursor, audioTimescale), start));
        track->insertTimeRange(whole, *click, sound.front(), start);
        cursor = *at + length;
    }
    return AudioMixInputParameters{track->trackID(), clickVolume};
}

namespace {

// The edit's cuts and speed ranges moved by `shift` seconds, each with a new identifier.
std::vector<CutRange> shifted(const std::vector<CutRange>& cuts, double shift)
{
    std::vector<CutRange> out;
    for (const CutRange& c : cuts)
        out.push_back(CutRange{QUuid::createUuid(), c.start + shift, c.end + shift});
    return out;
}

std::vector<SpeedRange> shifted(const std::vector<SpeedRange>& speeds, double shift)
{
    std::vector<SpeedRange> out;
    for (const SpeedRange& s : speeds)
        out.push_back(SpeedRange{QUuid::createUuid(), s.start + shift, s.end + shift, s.rate});
    return out;
}

} // namespace

void cleanEditedAudio(const QString& source, const EditSettings& settings, const EditPlan& plan, const QString& voice,
                      const QString& output, const std::vector<double>& clicks, std::stop_token stop)
{
    const std::shared_ptr<const Asset> movie = Asset::make(source);
    const AudioSources::Sources sources = AudioSources::load(*movie);
    const double spanStart = plan.pieces().empty() ? 0 : plan.pieces().front().sourceStart;
    const double spanEnd = plan.pieces().empty() ? 0 : plan.pieces().back().sourceEnd;

    const std::shared_ptr<Composition> mix = Composition::make();
    std::vector<AudioMixInputParameters> parameters;

    if (sources.mic) {
        // The voice keeps source times, so it is measured and cleaned as one piece over the
        // whole edited span (the cut parts inside it included) before it is cut and retimed.
        const std::shared_ptr<Composition> voiceComposition = Composition::make();
        CompositionTrack* track = voiceComposition->addMutableTrack(MediaType::audio, 0);
        if (!track)
            throw EditorError::cannotExport(QStringLiteral("can't prepare the voice"));
        // Inserted at its own start, not at 0: `cleanRange` is in source seconds and must meet the
        // same moments in this composition.
        track->insertTimeRange(sources.mic->timeRange, *movie, *sources.mic, sources.mic->timeRange.start);
        const MediaTimeRange cleanRange = MediaTimeRange::fromStartEnd(
            MediaTime::fromSeconds(spanStart, secondsTimescale), MediaTime::fromSeconds(spanEnd, secondsTimescale));
        const AudioCleanup::Report report = AudioCleanup::analyze(voiceComposition, cleanRange);
        // Measuring and rendering take no stop token, so a stop takes effect between and after
        // them.
        detail::throwIfStopped(stop);
        AudioCleanup::render(voiceComposition, cleanRange, report, voice, FileType::coreAudioFormat);
        detail::throwIfStopped(stop);

        // The same kept pieces on the voice file's time line, which starts at the span's start.
        const std::vector<CutRange> cuts = shifted(settings.cuts, -spanStart);
        const std::vector<SpeedRange> speeds = shifted(settings.speeds, -spanStart);
        // With a span of 4 to 20 s and a cut at 6 to 8, this plan runs from 0 to 16 with the cut
        // at 2 to 4. Its pieces keep the output times they have in `plan`, so the voice stays in
        // step with the picture.
        const EditPlan voicePlan(0, spanEnd - spanStart, cuts, speeds);
        const std::shared_ptr<const Asset> cleaned = Asset::make(voice);
        const std::vector<Track> cleanedSound = cleaned->tracks(MediaType::audio);
        if (!cleanedSound.empty()) {
            CompositionTrack* laid = EditComposition::lay(voicePlan, *cleaned, cleanedSound.front(), *mix, MediaType::audio);
            parameters.push_back(AudioMixInputParameters{laid->trackID(), settings.micVolume});
        }
    }
    if (sources.system) {
        CompositionTrack* laid = EditComposition::lay(plan, *movie, *sources.system, *mix, MediaType::audio);
        parameters.push_back(AudioMixInputParameters{laid->trackID(), settings.systemVolume});
    }
    if (const auto clickParameters = addClicks(clicks, plan, *mix))
        parameters.push_back(*clickParameters);
    if (parameters.empty())
        throw EditorError::cannotExport(QStringLiteral("can't mix the sound"));

    ExportSession session(mix, ExportPreset::m4a);
    session.setOutputPath(output);
    session.setOutputFileType(FileType::m4a);
    session.setAudioMix(AudioMix{parameters});
    const ExportSession::Status status = detail::run(session, {}, stop);
    if (status == ExportSession::Status::completed)
        return;
    // A stop also ends the session without completing, so it is told apart first and reported as a
    // cancellation, not as a failed mix.
    detail::throwIfStopped(stop);
    if (const auto error = session.error())
        throw EditorError::cannotExport(error->message());
    throw EditorError::cannotExport(QStringLiteral("sound mix failed"));
}

} // namespace kestrine::VideoEditor
