#pragma once
// What the editor model asks of the world, each behind a seam that is the real thing unless a
// test puts a stand-in in its place: the preview player, every load, the preparation and
// export of an edit and the export's name, the desktop picture, the export settings, the
// presets file, speech recognition, the sensitive-text scan, file writes, the pads' stills and
// the clock of every delay.
//
// The loads, the preparation, the export, recognition, the scan, the stills and the writes
// block: the model calls them on a worker thread, never on the main thread, so each must be
// safe to call from any thread. The player, the settings, the presets and the clock are used
// on the main thread only.
#include "core/audio/SensitiveScanner.h"
#include "core/look/Presets.h"
#include "core/project/AudioSources.h"
#include "core/render/Caption.h"
#include "core/render/EditSettings.h"
#include "core/render/StudioSetup.h"
#include "core/render/VideoEditorPrepare.h"
#include "platform/image/Bitmap.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaTime.h"
#include "platform/media/Player.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrine {

// The part of the preview player the model drives. The window gets the real player whole.
class EditorPlayer {
public:
    virtual ~EditorPlayer() = default;

    // The item to play; none empties the player. The rate is kept.
    virtual void replaceCurrentItem(std::optional<platform::media::PlayerItem> item) = 0;
    // 0 while paused.
    virtual double rate() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // `completion(finished)` runs once on the main thread when the seek is over.
    virtual void seek(const platform::media::MediaTime& time, const platform::media::MediaTime& toleranceBefore,
                      const platform::media::MediaTime& toleranceAfter, std::function<void(bool)> completion) = 0;
    // `observer` gets the player's time every `interval` while it plays and on every jump.
    virtual void addPeriodicTimeObserver(const platform::media::MediaTime& interval,
                                         std::function<void(platform::media::MediaTime)> observer) = 0;
    // The player itself, for the window's view; none for a stand-in.
    virtual platform::media::Player* player() { return nullptr; }
    // `observer` runs on the main thread after every change of the rate, also one the player
    // makes itself (the end of the item); one observer, replaced by the next.
    virtual void setRateObserver(std::function<void()> observer) = 0;

    // A platform player of its own.
    static std::unique_ptr<EditorPlayer> make();
};

// The clock of the model's delays (the preview rebuild, the saves).
class EditorClock {
public:
    // A scheduled call; destroying it before it runs cancels it.
    class Pending {
    public:
        virtual ~Pending() = default;
    };

    virtual ~EditorClock() = default;
    // Calls `fire` once on the main thread `seconds` from now, unless the handle is gone by then.
    virtual std::unique_ptr<Pending> after(double seconds, std::function<void()> fire) = 0;

    // Qt's timers on the main thread's event loop.
    static std::shared_ptr<EditorClock> system();
};

// The user's settings as the export panel keeps them: each read says what type it wants and
// gets nothing for a value of another type.
class EditorSettingsStore {
public:
    virtual ~EditorSettingsStore() = default;
    virtual std::optional<QString> string(const QString& key) const = 0;
    virtual std::optional<double> number(const QString& key) const = 0;
    virtual std::optional<bool> boolean(const QString& key) const = 0;
    // Safe from any thread.
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setNumber(const QString& key, double value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;

    // The program's own settings.
    static std::shared_ptr<EditorSettingsStore> standard();
};

// Where a new export writes, held for it until it ends.
struct ExportTarget {
    QString path;
    std::shared_ptr<const void> hold; // released when the export is over
};

struct EditorServices {
    using AssetPtr = std::shared_ptr<const platform::media::Asset>;
    using StudioPtr = std::shared_ptr<const StudioSetup>;

    std::function<std::unique_ptr<EditorPlayer>()> makePlayer;
    // Opens the movie without reading it yet.
    std::function<AssetPtr(const QString& movie)> openMovie;

    // Blocking, called on worker threads. Failures are thrown.
    std::function<double(const AssetPtr& movie)> loadDuration;
    std::function<AudioSources::Sources(const AssetPtr& movie)> loadAudioSources;
    std::function<std::vector<platform::image::Bitmap>(const AssetPtr& movie, int count, double height)> thumbnails;
    std::function<std::vector<float>(const AssetPtr& movie, int buckets)> waveform;
    // None when the movie has no project.
    std::function<StudioPtr(const QString& movie)> loadStudio;
    std::function<VideoEditor::Prepared(const QString& source, const EditSettings& settings, const StudioPtr& studio,
                                        const AssetPtr& movie)>
        prepare;
    std::function<void(const QString& source, const QString& output, const EditSettings& settings,
                       const StudioPtr& studio, const VideoEditor::Progress& progress)>
        exportEdit;
    // A still for the editor's pads: the screen picture alone of a recording with a project,
    // else the movie's own picture upright, within half a second of `seconds`, at most
    // `maxSize` pixels on its longer side. None when no picture can be made.
    std::function<std::optional<platform::image::Bitmap>(const AssetPtr& movie, const StudioPtr& studio,
                                                         double seconds, double maxSize)>
        still;
    // The desktop picture of the main display, at most 2560 pixels on its longer side.
    std::function<std::optional<platform::image::Bitmap>()> wallpaper;
    // Replaces a file's bytes in one step, or throws FileOps::FileError leaving the old file.
    std::function<void(const QString& path, const QByteArray& bytes)> writeFile;

    // Main thread.
    std::function<ExportTarget(const QString& source, const EditSettings& settings)> exportTarget;
    std::function<PresetLibrary()> loadPresets;
    std::shared_ptr<EditorSettingsStore> settings;
    std::shared_ptr<EditorClock> clock;

    // Captions, the sensitive-text scan and the presets file.
    // Blocking, worker threads: the words spoken in `range` of the movie, in its seconds.
    std::function<std::vector<CaptionWord>(const QString& movie, const platform::media::MediaTimeRange& range,
                                           const QLocale& locale)>
        transcribe;
    // Blocking, worker threads: the regions of sensitive text from `start` to `end`, one picture
    // every `interval`; `progress` is called from any thread.
    std::function<std::vector<BlurRegion>(const AssetPtr& movie, double start, double end, double interval,
                                          int maxWidth, const SensitiveScanner::Progress& progress)>
        scanSensitiveText;
    // Main thread: writes the whole library to the presets file, or throws leaving it as it was.
    std::function<void(const PresetLibrary& library)> savePresets;

    // Every seam the real thing.
    static EditorServices real();
};

} // namespace kestrine
