// The follow-up of an edit: the edit settings, the preview rebuild, the saves and the stored
// export settings.
#include "app/editor/EditorModel.h"

#include "core/project/RecordingProject.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "platform/log/AppLog.h"

#include <QFileInfo>

namespace kestrine {

using platform::media::MediaTime;

// ---- Edit settings --------------------------------------------------------------------------

EditorModel::TakenLists EditorModel::takeLists() const
{
    // The lists go out as shared handles, not as values, so taking them stays cheap on the main
    // thread; the real copies are made later in filled(), which can run on a worker.
    return TakenLists{shared_.cuts.of(cuts_),   shared_.speeds.of(speeds_),
                      shared_.blurs.of(blurs_), shared_.splits.of(splits_),
                      shared_.hiddenCursor.of(hiddenCursor_), shared_.zooms.of(zooms_)};
}

// Gathers what a render needs from the model's current state. The result is not complete yet: the
// lists still sit beside the settings until filled() puts them in, and a desktop wallpaper is only
// flagged, so the caller has to fetch it.
EditorModel::TakenSettings EditorModel::takeSettings() const
{
    TakenSettings taken;
    EditSettings& s = taken.settings;
    s = EditSettings(trimStart_, trimEnd_, format_, style_, cropPosition_, cleanAudio_);
    s.captions = captions_;
    s.burnCaptions = burnCaptions_;
    taken.lists = takeLists();
    s.cursor = cursor_;
    s.look = look_;
    // A recording's own background picture wins over the desktop's.
    taken.wantsWallpaper = look_ && look_->background.is<BackgroundKind::Wallpaper>() && !(studio_ && studio_->backdrop());
    s.crop = crop_;
    taken.withHiddenCursor = drawsCursor();
    s.micVolume = micVolume_;
    s.systemVolume = systemVolume_;
    s.kind = exportKind_;
    s.quality = quality_;
    s.gif = gif_;
    return taken;
}

// Copies the shared lists into the settings and returns them. The cuts handle stands for all of
// them: once the lists are let go, a second call finds it empty and returns the same settings
// unchanged. Splits are taken too but not copied here, as only the saved edits use them.
EditSettings& EditorModel::TakenSettings::filled()
{
    if (lists.cuts) {
        settings.zooms = *lists.zooms;
        settings.blurs = *lists.blurs;
        // When the cursor is not drawn, the hidden stretches are left out and the settings keep
        // what they were built with.
        if (withHiddenCursor)
            settings.hiddenCursor = *lists.hiddenCursor;
        settings.cuts = *lists.cuts;
        settings.speeds = *lists.speeds;
        lists = {};
    }
    return settings;
}

EditSettings EditorModel::settings() const
{
    TakenSettings taken = takeSettings();
    if (taken.wantsWallpaper)
        taken.settings.wallpaper = wallpaper();
    // filled() returns a reference into the local object, so the settings are moved out into the
    // return value before that object goes away.
    return std::move(taken.filled());
}

// ---- Preview --------------------------------------------------------------------------------

void EditorModel::updatePreview()
{
    // Comes before the batch check, so a change inside a batch still restarts the undo delay,
    // unless a snapshot is being applied.
    scheduleUndoCommit();
    // The result of an earlier export no longer matches the edit. For an export still running,
    // this also makes exportProgress() drop its later reports, though exportEnded() still shows
    // how it ended.
    setExportState(ExportState::idle());
    // Inside a batch the rebuild is only noted; endBatch() then does one for all the changes.
    if (batch_) {
        batch_->preview = true;
        return;
    }
    scheduleRebuild();
}

// Waits for a pause in the changes before the preview is built: each call drops the pending timer
// and starts the delay again.
void EditorModel::scheduleRebuild()
{
    compositionTask_.reset();
    // Raised even when nothing gets scheduled, so work already under way is outdated at once. If
    // request 4 is being prepared and a change makes it 5, previewPrepared() throws the material
    // of 4 away.
    const std::uint64_t request = ++previewRequest_;
    if (!(duration_ > 0))
        return;
    // The settings are taken now, not when the delay ends; any later change that matters schedules
    // again with its own. The call uses the bare model pointer, so the handle must not outlive the
    // model.
    compositionTask_ = services_->clock->after(previewDelay, [this, request, taken = takeSettings(), studio = studio_]() mutable {
        prepare(request, std::move(taken), std::move(studio));
    });
}

// Builds the material on a worker and hands it to previewPrepared() on the main thread. The worker
// holds the model only weakly, so a closed editor is not kept alive by its preview.
void EditorModel::prepare(std::uint64_t request, TakenSettings taken, std::shared_ptr<const StudioSetup> studio)
{
    const std::weak_ptr<EditorModel> weak = weak_from_this();
    EditorWork::run([weak, request, taken = std::move(taken), studio = std::move(studio), services = services_,
                     wallpaper = wallpaper_, url = url_, movie = asset_]() mutable {
        if (taken.wantsWallpaper) {
            fillWallpaper(*wallpaper, *services);
            taken.settings.wallpaper = wallpaper->picture;
        }
        std::optional<VideoEditor::Prepared> material;
        try {
            material = services->prepare(url, taken.filled(), studio, movie);
        } catch (const std::exception&) {
            // The player keeps what it plays.
            return;
        }
        EditorWork::toMain([weak, request, material = std::move(*material)]() mutable {
            if (const auto model = weak.lock())
                model->previewPrepared(request, std::move(material));
        });
    });
}

void EditorModel::previewPrepared(std::uint64_t request, VideoEditor::Prepared material)
{
    if (request != previewRequest_)
        return; // a newer request came meanwhile
    // Rate and time are read before the item is replaced, since a new item need not keep either;
    // both are put back below.
    const double rate = player_->rate();
    const double time = currentTime_;
    platform::media::PlayerItem item{material.asset, material.videoComposition, material.audioMix, {}, {}};
    // For a source trimmed to 2 s through 10 s, backward play stops at 2 and forward play at 10.
    // An edited copy needs no such limits.
    if (!material.isEditedCopy) {
        // The player plays the source itself, limited to the trim.
        item.reversePlaybackEndTime = material.timeRange.start;
        item.forwardPlaybackEndTime = material.timeRange.end();
    }
    // Moved only now, because the player item above was built from the same material.
    prepared_ = std::move(material);
    player_->replaceCurrentItem(std::move(item));
    seek(time);
    if (rate != 0)
        player_->play();
}

// ---- Edits and zooms ------------------------------------------------------------------------

void EditorModel::editsChanged()
{
    // Edits being put back from storage are not changes of the user's, so they start neither a
    // rebuild nor a save.
    if (restoringEdits_)
        return;
    if (!(duration_ > 0))
        return;
    updatePreview();
    if (batch_) {
        batch_->edits = true;
        return;
    }
    scheduleEditsSave();
}

// Takes the edits now and writes them after the delay. They wait in editsToWrite_ rather than in
// the timer's call, so flushWrites() can write them early.
void EditorModel::scheduleEditsSave()
{
    saveEdits_.reset();
    editsToWrite_ = takeEdits();
    saveEdits_ = services_->clock->after(saveDelay, [this] { writeEdits(); });
}

void EditorModel::zoomsHook()
{
    if (!loadingZooms_)
        zoomsChanged();
}

// Where zooms are saved depends on the kind of movie: without a studio setup they belong to the
// saved edits, with one they go to the project's timeline through a save of their own.
void EditorModel::zoomsChanged()
{
    refreshAimImage();
    if (!studio_) {
        editsChanged();
        return;
    }
    updatePreview();
    if (batch_) {
        batch_->zooms = true;
        return;
    }
    scheduleZoomsSave();
}

EditorModel::TakenEdits EditorModel::takeEdits() const
{
    // What EditDecisions(*this) takes, the lists shared for now.
    TakenEdits taken;
    EditDecisions& d = taken.decisions;
    d.trimStart = trimStart_;
    d.trimEnd = trimEnd_;
    d.micVolume = micVolume_;
    d.systemVolume = systemVolume_;
    d.cursor = cursor_;
    d.look = look_;
    d.crop = crop_;
    // Matches zoomsChanged(): a recording's zooms are written by writeTimeline(), so they stay out
    // of the edits file.
    taken.withZooms = !studio_;
    taken.lists = takeLists();
    return taken;
}

// Uses the object up, so it can be called once. The lists are read without a check and must come
// from takeEdits().
EditDecisions EditorModel::TakenEdits::filled() &&
{
    EditDecisions d = std::move(decisions);
    d.cuts = *lists.cuts;
    d.speeds = *lists.speeds;
    d.blurs = *lists.blurs;
    if (withZooms)
        d.zooms = *lists.zooms;
    d.splits = *lists.splits;
    d.hiddenCursor = *lists.hiddenCursor;
    return d;
}

void EditorModel::scheduleZoomsSave()
{
    saveZooms_.reset();
    zoomsToWrite_ = shared_.zooms.of(zooms_);
    saveZooms_ = services_->clock->after(saveDelay, [this] { writeTimeline(); });
}

// Needs an open batch. However many changes the batch saw, each kind of follow-up is scheduled at
// most once, and it takes the state as it is at the end.
void EditorModel::endBatch()
{
    const Batched asked = *batch_;
    batch_.reset();
    if (asked.edits)
        scheduleEditsSave();
    if (asked.zooms)
        scheduleZoomsSave();
    if (asked.preview)
        scheduleRebuild();
}

// ---- Saving ---------------------------------------------------------------------------------

namespace {

// Keeps the file at `path` aside when it is there and does not read as saved edits, so the
// write after it loses nothing the user may still want. Throws FileOps::FileError when it
// cannot be moved.
void keepUnreadableEdits(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is gone, so a dangling link is asked
    // for separately and counts as something to keep.
    if ((!info.exists() && !info.isSymLink()) || EditDecisions::read(path))
        return;
    try {
        const QString name = platform::FileOps::keepAside(path);
        AppLog::write(QStringLiteral("editor: kept the unreadable saved edits as ") + name);
    } catch (const platform::FileOps::FileError& e) {
        AppLog::write(QStringLiteral("editor: could not keep the unreadable saved edits: ") + e.message());
        // Passed on so that the save in writeEdits() stops before it overwrites the file;
        // enqueueSave() reports it as a failed save.
        throw;
    }
}

} // namespace

void EditorModel::writeEdits()
{
    if (!editsToWrite_)
        return;
    // Shared, so that the queued call can be copied as std::function requires and can still move
    // the edits out when it runs.
    auto taken = std::make_shared<TakenEdits>(std::move(*editsToWrite_));
    // Moving the value out leaves the optional set; without the reset, the next flush would write
    // emptied edits.
    editsToWrite_.reset();
    const QString url = url_;
    enqueueSave(EditDecisions::url(url), [taken, keepUnreadable = keepDamagedEdits_, services = services_, url] {
        if (keepUnreadable)
            keepUnreadableEdits(EditDecisions::url(url));
        const EditDecisions decisions = std::move(*taken).filled();
        decisions.save(url, services->writeFile);
    });
}

void EditorModel::writeTimeline()
{
    // The timeline exists only in a recording's project, so without one there is nowhere to write
    // zooms.
    if (!zoomsToWrite_ || !studio_)
        return;
    auto zooms = std::move(zoomsToWrite_);
    zoomsToWrite_.reset();
    // The project's timeline never changes in memory, so copying it on the writer's thread
    // gives what a copy taken now would.
    enqueueSave(RecordingProject::timelineURL(url_), [zooms, studio = studio_, services = services_, url = url_] {
        RecordingTimeline timeline = studio->timeline();
        timeline.zooms = *zooms;
        RecordingProject::save(timeline, url, services->writeFile);
    });
}

// Runs the write on the writer's queue and brings its outcome to saveFinished(). The write must
// own what it uses: the model is held weakly, and a queued save goes ahead after it is gone.
void EditorModel::enqueueSave(const QString& path, std::function<void()> write)
{
    const std::weak_ptr<EditorModel> weak = weak_from_this();
    writer_->enqueue([weak, path, write = std::move(write)] {
        std::optional<QString> failure;
        try {
            write();
        } catch (const std::exception& e) {
            failure = EditorWork::describe(e);
        }
        EditorWork::toMain([weak, path, failure] {
            if (const auto model = weak.lock())
                model->saveFinished(path, failure);
        });
    });
}

// Writes what is pending without waiting for the delays. The saves are only queued here, not
// finished, on return; with nothing pending it does nothing.
void EditorModel::flushWrites()
{
    saveEdits_.reset();
    saveZooms_.reset();
    writeEdits();
    writeTimeline();
}

void EditorModel::saveFinished(const QString& path, const std::optional<QString>& failure)
{
    if (failure) {
        // One line per failure, not one per retry; a file that failed, then saved, then
        // failed again is logged again.
        QString& last = failedSaves_[path];
        // A disk that stays full gives the same message at each try and is logged once; a
        // different message for the same path is logged again.
        if (last != *failure)
            AppLog::write(QStringLiteral("editor: could not save ") + platform::FileNames::display(path)
                          + QStringLiteral(": ") + *failure);
        last = *failure;
        assign(saveError_, std::optional<QString>(*failure), &EditorModel::saveErrorChanged);
        return;
    }
    if (path == EditDecisions::url(url_))
        keepDamagedEdits_ = false; // whatever was there is kept aside or was written by us
    const bool wasFailing = failedSaves_.erase(path) > 0;
    // The error shown moves on to a file that still fails. If the edits and the timeline both
    // failed and the edits then save, the timeline's message is shown; once that saves too, the
    // error is cleared.
    if (wasFailing)
        assign(saveError_, failedSaves_.empty() ? std::nullopt : std::optional<QString>(failedSaves_.begin()->second),
               &EditorModel::saveErrorChanged);
}

// ---- Export settings ------------------------------------------------------------------------

void EditorModel::storeSetting(std::function<void(EditorSettingsStore&)> write)
{
    // Goes through the same queue as the saves, so the main thread does not wait for the settings
    // file. The callers copy the value into the call, so the writer never reads the model.
    writer_->enqueue([settings = services_->settings, write = std::move(write)] { write(*settings); });
    setExportState(ExportState::idle());
}

void EditorModel::storeExportKind()
{
    storeSetting([kind = exportKind_](EditorSettingsStore& s) { s.setString(QStringLiteral("exportKind"), rawValue(kind)); });
}

void EditorModel::storeQuality()
{
    storeSetting([quality = quality_](EditorSettingsStore& s) {
        s.setString(QStringLiteral("exportQuality"), rawValue(quality));
    });
}

void EditorModel::storeGif()
{
    storeSetting([gif = gif_](EditorSettingsStore& s) {
        s.setNumber(QStringLiteral("gifWidth"), gif.width);
        s.setNumber(QStringLiteral("gifFPS"), gif.frameRate);
        s.setBool(QStringLiteral("gifLoops"), gif.loops);
    });
}

void EditorModel::storeCleanAudio()
{
    storeSetting([clean = cleanAudio_](EditorSettingsStore& s) { s.setBool(QStringLiteral("cleanAudio"), clean); });
}

} // namespace kestrine
