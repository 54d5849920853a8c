/*
 * Connects the editor to the real platform: a media player, one-shot timers, the user's settings
 * file, and the functions that open, render, scan and save. EditorServices::real() fills a table
 * of callables, and the model reaches these parts through that table and copies it into its
 * background work. The clock and the settings store are single shared objects, while each player
 * is made anew. Several entries run on worker threads, so they work from their arguments and hold
 * no state of the editor.
 */
#include "app/editor/EditorServices.h"

#include "app/capture/ScreenCapture.h"
#include "platform/capture/ScreenContent.h"
#include "core/audio/Transcriber.h"
#include "core/project/TimelineMedia.h"
#include "core/render/VideoEditorExport.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ImageGenerator.h"

#include <QTimer>

namespace kestrine {

using namespace platform::media;

namespace {

// Passes each call straight on to the platform player it owns, so the editor depends on the
// EditorPlayer interface alone.
class PlatformPlayer final : public EditorPlayer {
public:
    void replaceCurrentItem(std::optional<PlayerItem> item) override { player_.replaceCurrentItem(std::move(item)); }
    double rate() const override { return player_.rate(); }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void seek(const MediaTime& time, const MediaTime& toleranceBefore, const MediaTime& toleranceAfter,
              std::function<void(bool)> completion) override
    {
        player_.seek(time, toleranceBefore, toleranceAfter, std::move(completion));
    }
    void addPeriodicTimeObserver(const MediaTime& interval, std::function<void(MediaTime)> observer) override
    {
        player_.addPeriodicTimeObserver(interval, std::move(observer));
    }
    Player* player() override { return &player_; }
    void setRateObserver(std::function<void()> observer) override
    {
        // Drops the earlier connection first, so a new observer replaces the old one instead of
        // being called beside it.
        QObject::disconnect(rateConnection_);
        rateConnection_ = QObject::connect(&player_, &Player::rateChanged, &player_, std::move(observer));
    }

private:
    Player player_;
    QMetaObject::Connection rateConnection_;
};

// One delayed call, tied to the life of this handle: destroying it before the time is up cancels
// the call. The timer belongs to the thread that makes it, and that thread needs a running Qt
// event loop for it to fire.
class TimerPending final : public EditorClock::Pending {
public:
    TimerPending(double seconds, std::function<void()> fire) : timer_(new QTimer)
    {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, [fire = std::move(fire)] { fire(); });
        // Seconds become whole milliseconds, rounded to the nearest: 0.0126 s is 12.6, plus 0.5 is
        // 13.1, cut to 13. Without the 0.5 it would be cut to 12.
        timer_->start(int(seconds * 1000 + 0.5));
    }
    ~TimerPending() override
    {
        // The call it makes may be what destroys this handle: the timer goes once its signal is over.
        timer_->stop();
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

class TimerClock final : public EditorClock {
public:
    // The caller has to keep the returned handle, as letting it go at once means the call is never
    // made.
    std::unique_ptr<Pending> after(double seconds, std::function<void()> fire) override
    {
        return std::make_unique<TimerPending>(seconds, std::move(fire));
    }
};

// The user's settings file; a Bool is a stored "true" or "false" and nothing else.
class UserSettings final : public EditorSettingsStore {
public:
    std::optional<QString> string(const QString& key) const override { return defaults().stringValue(key); }
    std::optional<double> number(const QString& key) const override { return defaults().doubleValue(key); }
    std::optional<bool> boolean(const QString& key) const override { return defaults().boolValue(key); }
    void setString(const QString& key, const QString& value) override { defaults().setString(key, value); }
    void setNumber(const QString& key, double value) override { defaults().setDouble(key, value); }
    void setBool(const QString& key, bool value) override { defaults().setBool(key, value); }

private:
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
};

} // namespace

std::unique_ptr<EditorPlayer> EditorPlayer::make() { return std::make_unique<PlatformPlayer>(); }

std::shared_ptr<EditorClock> EditorClock::system()
{
    // Made at the first call and shared from then on; the language makes this first call safe from
    // several threads at once.
    static const std::shared_ptr<EditorClock> clock = std::make_shared<TimerClock>();
    return clock;
}

std::shared_ptr<EditorSettingsStore> EditorSettingsStore::standard()
{
    static const std::shared_ptr<EditorSettingsStore> store = std::make_shared<UserSettings>();
    return store;
}

EditorServices EditorServices::real()
{
    EditorServices s;
    s.makePlayer = [] { return EditorPlayer::make(); };
    s.openMovie = [](const QString& movie) -> AssetPtr { return Asset::make(movie); };
    s.loadDuration = [](const AssetPtr& movie) { return movie->duration().seconds(); };
    s.loadAudioSources = [](const AssetPtr& movie) { return AudioSources::load(*movie); };
    s.thumbnails = [](const AssetPtr& movie, int count, double height) {
        return TimelineMedia::thumbnails(movie, count, height);
    };
    s.waveform = [](const AssetPtr& movie, int buckets) { return TimelineMedia::waveform(movie, buckets); };
    s.loadStudio = [](const QString& movie) { return StudioSetup::load(movie); };
    s.prepare = [](const QString& source, const EditSettings& settings, const StudioPtr& studio,
                   const AssetPtr& movie) { return VideoEditor::prepare(source, settings, studio, movie); };
    s.exportEdit = [](const QString& source, const QString& output, const EditSettings& settings,
                      const StudioPtr& studio, const VideoEditor::Progress& progress) {
        VideoEditor::exportEdit(source, output, settings, studio, progress);
    };
    // A recording's still comes from its screen picture, any other movie's from the file itself. A
    // failure to read the movie gives no picture, while an exception from the studio setup reaches
    // the caller, and loadStill() turns that into no picture as well.
    s.still = [](const AssetPtr& movie, const StudioPtr& studio, double seconds,
                 double maxSize) -> std::optional<platform::image::Bitmap> {
        if (studio)
            return studio->screenStill(seconds, maxSize);
        try {
            ImageGenerator generator(movie);
            // Applies the rotation stored with the track, so a movie filmed upright does not come
            // out lying on its side.
            generator.setAppliesPreferredTrackTransform(true);
            // The same limit for both sides, so wide and tall pictures are held to one longest
            // side.
            generator.setMaximumSize(QSizeF(maxSize, maxSize));
            // 300 units of 1/600 s are 0.5 s, so a frame up to half a second either way will do.
            // That spares an exact decode and equals the slack within which refreshStill() keeps a
            // pad's still.
            generator.setRequestedTimeToleranceBefore(MediaTime(300, 600));
            generator.setRequestedTimeToleranceAfter(MediaTime(300, 600));
            platform::image::Bitmap picture = generator.image(MediaTime::fromSeconds(seconds, 600));
            // An empty bitmap is reported as no picture, so callers have one case to check.
            if (picture.isNull())
                return std::nullopt;
            return picture;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    // The main display's desktop picture; none when it cannot be read, and a wallpaper
    // background then falls back as the drawing says.
    s.wallpaper = []() -> std::optional<platform::image::Bitmap> {
        // Catches everything, since a missing desktop picture must not end the preview or export
        // that asked for it.
        try {
            return ScreenCapture::wallpaper(ScreenSource::display(platform::capture::Screens::mainDisplayID()), 2560);
        } catch (...) {
            return std::nullopt;
        }
    };
    // The saves of the edits and of the project's timeline both receive this function, so how a
    // file gets replaced is decided in one place.
    s.writeFile = [](const QString& path, const QByteArray& bytes) { platform::FileOps::writeAtomically(path, bytes); };
    s.exportTarget = [](const QString& source, const EditSettings& settings) {
        // The target carries the reservation along with its path. The name stays held for as long
        // as a copy of the target's hold exists, and exportEdit() lets go of it on the main thread
        // once the export has ended, whether it worked or failed.
        auto reservation = std::make_shared<const VideoEditor::OutputReservation>(source, settings);
        return ExportTarget{reservation->path(), reservation};
    };
    s.loadPresets = [] { return PresetLibrary::load(PresetLibrary::standardURL()); };
    s.settings = EditorSettingsStore::standard();
    s.clock = EditorClock::system();
    s.transcribe = [](const QString& movie, const MediaTimeRange& range, const QLocale& locale) {
        return Transcriber::words(movie, range, locale);
    };
    s.scanSensitiveText = [](const AssetPtr& movie, double start, double end, double interval, int maxWidth,
                             const SensitiveScanner::Progress& progress) {
        return SensitiveScanner::scan(movie, nullptr, start, end, interval, maxWidth, progress);
    };
    // Writes to the same place loadPresets reads from; the two have to stay in step.
    s.savePresets = [](const PresetLibrary& library) { library.save(PresetLibrary::standardURL()); };
    return s;
}

} // namespace kestrine
