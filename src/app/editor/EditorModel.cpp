/*
 * Opens a movie for editing and keeps the playhead, the trim and the values derived from them. Two
 * background loads start together, one for the duration and the saved edits, one for the studio
 * project, and both report back on the main thread. They can finish in either order:
 * durationWaitOver_ and studioWaitsForDuration_ let the later one end the opening, which starts
 * the undo history and announces the model as opened. Audio sources, then thumbnails and waveform,
 * are loaded only after a usable duration. The loads hold the model weakly, so a closed editor is
 * not kept alive by them.
 */
#include "app/editor/EditorModel.h"

#include "core/project/EditPlan.h"
#include "core/render/Geometry.h"
#include "platform/foundation/FileNames.h"
#include "platform/log/AppLog.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kestrine {

using platform::media::MediaTime;

namespace {

// Set once the program is quitting: from then on a released model finishes its writes before
// it goes, since nothing runs them afterwards.
std::atomic<bool> quitting{false};

QString displayName(const QString& url) { return platform::FileNames::display(QFileInfo(url).fileName()); }

// A stored whole number, else 0 (as a missing one reads).
int storedInteger(const std::optional<double>& n)
{
    // The finite test and the bound come before the conversion, because turning a NaN or an
    // out-of-range double into an int is undefined. A stored 15.0 gives 15, while 15.5 gives 0.
    return n && std::isfinite(*n) && *n == std::floor(*n) && std::abs(*n) < 1e9 ? int(*n) : 0;
}

// Holds a stored choice to the values on offer; anything else, including the 0 from storedInteger
// when it is not offered, becomes the fallback.
template <std::size_t N>
int oneOf(int value, const std::array<int, N>& offered, int fallback)
{
    return std::find(offered.begin(), offered.end(), value) != offered.end() ? value : fallback;
}

} // namespace

// ---- Inspector tabs -------------------------------------------------------------------------

QString rawValue(InspectorTab tab)
{
    switch (tab) {
    case InspectorTab::edit:
        return QStringLiteral("edit");
    case InspectorTab::zoom:
        return QStringLiteral("zoom");
    case InspectorTab::blur:
        return QStringLiteral("blur");
    case InspectorTab::look:
        return QStringLiteral("look");
    case InspectorTab::sound:
        return QStringLiteral("sound");
    }
    return QStringLiteral("edit");
}

// Searches with rawValue instead of keeping a second table, so the two directions cannot drift
// apart. The match is case-sensitive, and unknown text gives no tab.
template <>
std::optional<InspectorTab> fromRaw<InspectorTab>(QStringView raw)
{
    for (const InspectorTab tab : allInspectorTabs)
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

// Every field of a snapshot that counts as an edit has to be compared here: two snapshots that
// differ only in a field left out would pass as equal.
bool operator==(const EditorModel::EditSnapshot& a, const EditorModel::EditSnapshot& b)
{
    return a.trimStart == b.trimStart && a.trimEnd == b.trimEnd && a.cuts == b.cuts && a.speeds == b.speeds
        && a.splits == b.splits && a.zooms == b.zooms && a.blurs == b.blurs && a.hiddenCursor == b.hiddenCursor
        && a.look == b.look && a.cursor == b.cursor && Geometry::sameRect(a.crop, b.crop)
        && a.micVolume == b.micVolume && a.systemVolume == b.systemVolume && a.format == b.format
        && a.style == b.style && a.cropPosition == b.cropPosition;
}

// ---- Opening --------------------------------------------------------------------------------

std::shared_ptr<EditorModel> EditorModel::open(const QString& url, EditorServices services)
{
    // Starting is a separate step because start() takes weak_from_this(), which is empty until a
    // shared_ptr owns the model. Called from the constructor, its callbacks would never find the
    // model.
    std::shared_ptr<EditorModel> model(new EditorModel(url, std::move(services)));
    model->start();
    return model;
}

EditorModel::EditorModel(const QString& url, EditorServices services)
    : url_(url), services_(std::make_shared<const EditorServices>(std::move(services))),
      writer_(EditorWork::Serial::make()), wallpaper_(std::make_shared<Wallpaper>())
{
    // The export panel opens with the user's last choices, each held to what the panel offers.
    const EditorSettingsStore& stored = *services_->settings;
    // Unknown or missing text falls back to a default: MP4 for the kind and the original size for
    // the quality.
    exportKind_ = stored.string(QStringLiteral("exportKind")) == QLatin1String("gif") ? ExportKind::gif : ExportKind::mp4;
    const std::optional<QString> quality = stored.string(QStringLiteral("exportQuality"));
    quality_ = quality == QLatin1String("p1080") ? ExportQuality::p1080
             : quality == QLatin1String("p720")  ? ExportQuality::p720
                                                 : ExportQuality::original;
    gif_.width = oneOf(storedInteger(stored.number(QStringLiteral("gifWidth"))), GIFOptions::widths, 640);
    gif_.frameRate = oneOf(storedInteger(stored.number(QStringLiteral("gifFPS"))), GIFOptions::frameRates, 15);
    gif_.loops = stored.boolean(QStringLiteral("gifLoops")).value_or(true);
    cleanAudio_ = stored.boolean(QStringLiteral("cleanAudio")).value_or(true);
    presets_ = services_->loadPresets();

    asset_ = services_->openMovie(url_);
    player_ = services_->makePlayer();
}

EditorModel::~EditorModel()
{
    flushWrites();
    // Outside quitting, the destructor does not wait here for the writer to become idle.
    if (quitting)
        writer_->waitUntilIdle();
}

void EditorModel::start()
{
    startLoadSequence();
    startStudioLoad();

    const std::weak_ptr<EditorModel> weak = weak_from_this();
    // Ticks thirty times a second of playback. The model owns the player and the player keeps this
    // callback, so a strong pointer in it would keep both alive forever.
    player_->addPeriodicTimeObserver(MediaTime(1, 30), [weak](MediaTime t) {
        if (const auto model = weak.lock())
            model->observe(t.seconds());
    });
    // The rate is no published value: views showing play or pause are told when it changes.
    player_->setRateObserver([weak] {
        if (const auto model = weak.lock(); model && !model->togglingPlay_)
            emit model->playStateChanged();
    });

    // Quitting within the save delay of an edit must not lose it.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // The flag goes first, so a model released from here on also waits in its destructor.
            // Writes are flushed before the wait, which would otherwise miss the edit still held
            // back by the save delay.
            quitting = true;
            flushWrites();
            writer_->waitUntilIdle();
        });
}

void EditorModel::startLoadSequence()
{
    const std::weak_ptr<EditorModel> weak = weak_from_this();
    EditorWork::run([weak, services = services_, movie = asset_, url = url_] {
        std::optional<double> seconds;
        QString failure;
        try {
            seconds = services->loadDuration(movie);
        } catch (const std::exception& e) {
            failure = EditorWork::describe(e);
        }
        std::optional<EditDecisions> edits;
        bool unreadable = false;
        if (seconds && *seconds > 0) {
            const QString path = EditDecisions::url(url);
            edits = EditDecisions::read(path);
            // A file that is there but gives no edits is told apart from no file at all. The link
            // test is needed because exists() follows links and answers false for one whose target
            // is gone.
            unreadable = !edits && (QFileInfo::exists(path) || QFileInfo(path).isSymLink());
        }
        EditorWork::toMain([weak, seconds, failure, edits = std::move(edits), unreadable] {
            if (const auto model = weak.lock())
                model->durationLoaded(seconds, failure, edits, unreadable);
        });
    });
}

void EditorModel::durationLoaded(std::optional<double> seconds, const QString& failure,
                                 std::optional<EditDecisions> edits, bool editsUnreadable)
{
    // A demonstration state may have given the model a duration meanwhile: then the movie
    // underneath is of no interest, nor whether it opens.
    if (duration_ != 0) {
        // The wait still has to be ended, or a studio load that finished first would never
        // complete the opening.
        loadSequenceEnded();
        return;
    }
    // Timeline media is requested only after a usable duration, so views waiting for a waveform
    // are told now that none is coming. The negated comparison also catches a NaN.
    if (!seconds || !(*seconds > 0))
        waveformWontCome();
    if (!seconds) {
        AppLog::write(QStringLiteral("editor: cannot open ") + displayName(url_) + QStringLiteral(": ") + failure);
        loadError_ = failure;
        emit loadErrorChanged();
        loadSequenceEnded();
        return;
    }
    const double d = *seconds;
    // A movie that opened but has no positive length ends the wait without a load error; only a
    // failed read sets one.
    if (!(d > 0)) {
        loadSequenceEnded();
        return;
    }
    // The source itself until the first rebuild; its header is read by now, so this costs
    // the main thread nothing.
    player_->replaceCurrentItem(platform::media::PlayerItem{asset_, nullptr, std::nullopt, {}, {}});

    // The whole movie is set as the trim first and the saved edits are applied over it, so a movie
    // without edits starts untrimmed. The flag covers all of this, so that restoring does not
    // count as editing.
    restoringEdits_ = true;
    setDuration(d);
    setTrimEnd(d);
    if (edits) {
        edits->apply(*this);
    } else {
        hadSavedEdits_ = false;
        keepDamagedEdits_ = editsUnreadable;
    }
    restoringEdits_ = false;
    // Comes after the restore, because it may start the undo history, whose first state must
    // already hold the saved edits.
    loadSequenceEnded();

    const std::weak_ptr<EditorModel> weak = weak_from_this();
    EditorWork::run([weak, services = services_, movie = asset_] {
        bool system = false;
        try {
            // If the sources cannot be read, the movie counts as having no system audio, and the
            // preview and timeline media still go ahead.
            system = services->loadAudioSources(movie).system.has_value();
        } catch (const std::exception&) {
        }
        EditorWork::toMain([weak, system] {
            if (const auto model = weak.lock())
                model->audioSourcesLoaded(system);
        });
    });
}

void EditorModel::loadSequenceEnded()
{
    // Set on every way out of the duration load, also on failure, so a studio load that ends later
    // knows it need not wait.
    durationWaitOver_ = true;
    if (studioWaitsForDuration_) {
        studioWaitsForDuration_ = false;
        openingEnded();
    }
}

void EditorModel::openingEnded()
{
    startUndoHistory();
    // The demo state may have marked the model as opened already; the signal is not sent a second
    // time.
    if (!opened_) {
        opened_ = true;
        emit openedChanged();
    }
}

void EditorModel::audioSourcesLoaded(bool hasSystemAudio)
{
    setHasSystemAudio(hasSystemAudio);
    updatePreview();
    startTimelineMedia();
}

void EditorModel::startTimelineMedia()
{
    // Pictures and levels are made by separate tasks that may end in either order. A failure still
    // reports an empty list: were the thumbnails never reported, a finished waveform would stay
    // parked in pendingWaveform_.
    const std::weak_ptr<EditorModel> weak = weak_from_this();
    EditorWork::run([weak, services = services_, movie = asset_] {
        std::vector<platform::image::Bitmap> pictures;
        try {
            pictures = services->thumbnails(movie, thumbnailCount, thumbnailHeight);
        } catch (const std::exception&) {
        }
        EditorWork::toMain([weak, pictures = std::move(pictures)]() mutable {
            if (const auto model = weak.lock())
                model->thumbnailsMade(std::move(pictures));
        });
    });
    EditorWork::run([weak, services = services_, movie = asset_] {
        std::vector<float> levels;
        try {
            levels = services->waveform(movie, waveformBuckets);
        } catch (const std::exception&) {
        }
        EditorWork::toMain([weak, levels = std::move(levels)]() mutable {
            if (const auto model = weak.lock())
                model->waveformMade(std::move(levels));
        });
    });
}

void EditorModel::waveformWontCome()
{
    if (waveformKnown_)
        return;
    // Announces a change although there are no levels, since what changed is that the waiting is
    // over.
    waveformKnown_ = true;
    emit waveformChanged();
}

void EditorModel::thumbnailsMade(std::vector<platform::image::Bitmap> pictures)
{
    setThumbnails(std::move(pictures));
    thumbnailsAssigned_ = true;
    if (pendingWaveform_) {
        // Marked as known before the levels are set, so whatever setWaveform notifies already sees
        // the final state.
        waveformKnown_ = true;
        setWaveform(std::move(*pendingWaveform_));
        pendingWaveform_.reset();
    }
}

void EditorModel::waveformMade(std::vector<float> levels)
{
    // The film strip is assigned first, then the waveform.
    if (thumbnailsAssigned_) {
        waveformKnown_ = true;
        setWaveform(std::move(levels));
    }
    else
        pendingWaveform_ = std::move(levels);
}

// Zooms stored in the project win, even when that list is empty; they are derived only when the
// project holds none.
void EditorModel::startStudioLoad()
{
    const std::weak_ptr<EditorModel> weak = weak_from_this();
    EditorWork::run([weak, services = services_, url = url_] {
        std::shared_ptr<const StudioSetup> studio;
        std::vector<ZoomSegment> zooms;
        try {
            studio = services->loadStudio(url);
            // Deriving zooms from a long take's clicks is work for this thread, not the main one.
            if (studio)
                zooms = studio->timeline().zooms ? *studio->timeline().zooms : studio->timeline().derivedZooms();
        } catch (const std::exception& e) {
            // Deriving the zooms can fail after the project itself has loaded. Dropping the
            // project then makes studioLoaded take the plain movie path instead of a half-opened
            // one.
            studio.reset();
            AppLog::write(QStringLiteral("editor: the project of ") + displayName(url)
                          + QStringLiteral(" could not be opened, so it opens as a plain movie: ")
                          + EditorWork::describe(e));
        }
        EditorWork::toMain([weak, studio, zooms = std::move(zooms)]() mutable {
            if (const auto model = weak.lock())
                model->studioLoaded(studio, std::move(zooms));
        });
    });
}

void EditorModel::studioLoaded(std::shared_ptr<const StudioSetup> studio, std::vector<ZoomSegment> zooms)
{
    if (!studio) {
        // A plain movie starts its undo history once its duration is known or cannot be.
        if (duration_ > 0 || durationWaitOver_)
            openingEnded();
        else
            studioWaitsForDuration_ = true;
        return;
    }
    setStudio(std::move(studio));
    loadingZooms_ = true;
    setZooms(std::move(zooms));
    loadingZooms_ = false;
    // The look for new recordings, for a recording opened without saved edits; its background
    // and pointer style are not taken.
    if (!hadSavedEdits_ && presets_.start) {
        const LookStyle& start = presets_.start->look;
        setLook(LookStyle{BackgroundKind::recorded(), start.card, start.zoomSpeed, start.motionBlur});
    }
    updatePreview();
    // The history starts from the opened state: a project that opens before the saved edits
    // are restored waits for them, or the restore would become a step of its own.
    if (durationWaitOver_)
        openingEnded();
    else
        studioWaitsForDuration_ = true;
}

// ---- Playhead -------------------------------------------------------------------------------

void EditorModel::observe(double playerSeconds)
{
    // While a seek is under way the player may still report its old position, which would pull the
    // playhead back from where the user put it.
    if (seeking_)
        return;
    // In an edited copy the player's clock runs over the material after cuts and speed changes, so
    // its time is mapped back to the source. The playhead is kept in source seconds.
    if (prepared_ && prepared_->isEditedCopy)
        setCurrentTime(prepared_->plan.sourceTime(playerSeconds));
    else
        setCurrentTime(playerSeconds);
}

void EditorModel::seek(double seconds)
{
    // A view that divides by a zero width asks for no time at all.
    if (!std::isfinite(seconds))
        return;
    // The lower limit on the duration keeps the clamp's bounds in order, which std::clamp
    // requires.
    double t = std::clamp(seconds, 0.0, std::max(duration_, 0.0));
    // The playhead shows the time asked for, even inside a cut; only the player is moved on to the
    // next kept moment.
    setCurrentTime(t);
    const EditPlan plan(trimStart_, trimEnd_, cuts_, speeds_);
    if (const std::optional<double> kept = plan.nextKeptSource(t))
        t = *kept;
    // The kept source time is then translated into the prepared material's own time. This has to
    // come second, as nextKeptSource works in source seconds.
    if (prepared_)
        if (const std::optional<double> inMaterial = prepared_->assetTime(t))
            t = *inMaterial;
    // Raised before the player is asked, so no tick slips in between, and lowered again on the
    // main thread. The zero tolerances ask for the exact time, and at 600 units per second a frame
    // at 30 per second is exactly 20 units.
    seeking_ = true;
    const std::weak_ptr<EditorModel> weak = weak_from_this();
    player_->seek(MediaTime::fromSeconds(t, 600), MediaTime::zero(), MediaTime::zero(), [weak](bool) {
        EditorWork::toMain([weak] {
            if (const auto model = weak.lock())
                model->seeking_ = false;
        });
    });
}

double EditorModel::playerRate() const { return player_->rate(); }

void EditorModel::togglePlay()
{
    // One announcement, not a second one from the rate observer. A rate that is not a number
    // is no pause.
    togglingPlay_ = true;
    if (player_->rate() == 0)
        player_->play();
    else
        player_->pause();
    togglingPlay_ = false;
    emit playStateChanged();
}

// ---- Trim and undo --------------------------------------------------------------------------

void EditorModel::setTrim(std::optional<double> start, std::optional<double> end)
{
    // Both values are checked before either is set, so a bad one leaves the trim untouched.
    if ((start && !std::isfinite(*start)) || (end && !std::isfinite(*end)))
        return;
    // The ends stay at least 0.3 s apart: with the end at 20, a start asked for at 25 becomes
    // 19.7. The outer limits at 0 and at the duration are applied last, so they win over the gap.
    if (start)
        setTrimStart(std::max(0.0, std::min(*start, trimEnd_ - 0.3)));
    if (end)
        setTrimEnd(std::min(duration_, std::max(*end, trimStart_ + 0.3)));
}

EditorModel::EditSnapshot EditorModel::snapshot() const
{
    // The values are matched by position, so their order must follow the members of EditSnapshot.
    // Neighbours of the same type, such as the two volumes, would swap without a compile error.
    return EditSnapshot{trimStart_, trimEnd_, cuts_,  speeds_,     splits_,       zooms_,  blurs_, hiddenCursor_,
                        look_,      cursor_,  crop_,  micVolume_, systemVolume_, format_, style_, cropPosition_};
}

// ---- Derived values -------------------------------------------------------------------------

bool EditorModel::drawsCursor() const { return studio_ && studio_->drawsCursor(); }

// Ends within 0.05 s of the movie's own count as untouched: in a 60 s movie an end at 59.97 is no
// trim, one at 59.9 is.
bool EditorModel::isTrimmed() const { return trimStart_ > 0.05 || trimEnd_ < duration_ - 0.05; }

double EditorModel::editedDuration() const { return EditPlan(trimStart_, trimEnd_, cuts_, speeds_).outputDuration(); }

const std::optional<platform::image::Bitmap>& EditorModel::wallpaper() const
{
    // The picture is loaded on first use, on the calling thread; later calls find it ready or,
    // after a failure, empty.
    fillWallpaper(*wallpaper_, *services_);
    return wallpaper_->picture;
}

void EditorModel::fillWallpaper(Wallpaper& wallpaper, const EditorServices& services)
{
    // Callers arriving together wait for the one load. The exception is caught inside because
    // call_once does not count a call that throws as done, so each later request would try the
    // load again.
    std::call_once(wallpaper.once, [&] {
        try {
            wallpaper.picture = services.wallpaper();
        } catch (const std::exception&) {
        }
    });
}

} // namespace kestrine
