// Construction, settings, the mode switch and the demo state; notices, the level meter and the
// frozen-camera watchdog.
#include "app/recorder/RecorderModel.h"

#include "app/recorder/RecoveryLock.h"
#include "core/audio/AudioMeter.h"
#include "core/look/PresetsFile.h"
#include "core/project/ZoomArea.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/AppLog.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace kestrine {

namespace {

// Holds the recorder's settings, notices, meter and frozen-camera check in one object that
// publishes its state through signals. The constructor fills the fields from the stored settings,
// and the setters then assign a field, signal it and save it unless the demo state is active.
// updateMeter() is the periodic entry point: it runs the camera check first, then turns the
// microphone peak into the shown level and the silence warning. Messages to the user go through
// show(), and work that must not run inside the current call goes through post().
const QString cameraEnabledKey = QStringLiteral("cameraEnabled");
const QString modeKey = QStringLiteral("mode");
const QString mouseZoomKey = QStringLiteral("mouseZoom");
const QString zoomAreaLevelKey = QStringLiteral("zoomAreaLevel");
const QString screenBackdropKey = QStringLiteral("screenBackdrop");
const QString systemAudioKey = QStringLiteral("systemAudio");
const QString bubbleSizeKey = QStringLiteral("bubbleSize");

double storedZoomLevel(const platform::UserDefaults& defaults)
{
    const double stored = defaults.doubleValue(zoomAreaLevelKey).value_or(0);
    const bool listed = std::find(ZoomArea::levels.begin(), ZoomArea::levels.end(), stored) != ZoomArea::levels.end();
    return listed ? stored : 2.0;
}

} // namespace

// Fields are assigned directly, not through the setters, so construction emits no signal and
// writes nothing back to the settings. An absent or unreadable enum setting falls back to its
// default: camera, off or medium.
RecorderModel::RecorderModel(RecorderServices services, platform::UserDefaults* defaults, QObject* parent)
    : RecorderControl(parent)
    , services_(std::move(services))
    , defaults_(defaults ? defaults : &platform::UserDefaults::standard())
{
    const auto& settings = *defaults_;
    // 1.
    cameraEnabled_ = settings.boolValue(cameraEnabledKey).value_or(true);
    // Not a stored setting: the microphone starts enabled in every run, unlike the camera.
    micEnabled_ = true;
    permission_ = PermissionState::checking;
    // 2.
    mode_ = settings.stringValue(modeKey) == QStringLiteral("screen") ? RecordingMode::screen : RecordingMode::camera;
    screenPermission_ = services_.permissions->screenPreflight();
    screenSource_ = ScreenSource::display(services_.screens->mainDisplayID());
    // 3.
    mouseZoom_ = mouseZoomFromRawValue(settings.stringValue(mouseZoomKey).value_or(QString())).value_or(MouseZoom::off);
    zoomLevel_ = storedZoomLevel(settings);
    screenBackdrop_ = settings.boolValue(screenBackdropKey).value_or(false);
    // 4.
    looks_ = PresetLibrary::load(services_.presetsURL);
    // 5.
    systemAudio_ = settings.boolValue(systemAudioKey).value_or(false);
    zoomSelector_ = services_.panels.makeZoomSelector();
    // 6.
    live_ = new LiveState(this);
    bubbleCenter_ = QPointF(0.12, 0.18);
    // 7.
    desktopPicture_ = services_.screens->desktopPicture();
    // 8.
    bubbleSize_ = bubbleSizeFromRawValue(settings.stringValue(bubbleSizeKey).value_or(QString())).value_or(BubbleSize::medium);
    // 9.
    hud_ = services_.panels.makeHUD();
    // 10.
    recordingStart_ = services_.clock->date();
}

RecorderModel::~RecorderModel()
{
    // The presets asked to be written are on disk before the model's folder can go.
    PresetsFile::flush();
}

void RecorderModel::post(std::function<void()> work)
{
    // Passing the model as the context object ties the call to its lifetime: Qt drops the queued
    // work if the model is destroyed first. The queued connection also means the work never runs
    // before post() returns.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// ---- Settings ----

void RecorderModel::setMode(RecordingMode mode)
{
    if (mode == mode_)
        return;
    const QString text = rawValue(mode);
    if (!isRecording_) {
        AppLog::write(QStringLiteral("mode -> ") + text);
        assignMode(mode);
        return;
    }
    // During a take the switch is only queued here, so mode_ still holds the old value when
    // setMode() returns. A busy recorder just logs the refusal, while a take that can't switch
    // also warns the user.
    if (canSwitchScene_ && !isBusy_) {
        post([this, mode] { switchScene(mode); });
        return;
    }
    if (canSwitchScene_) {
        AppLog::write(QStringLiteral("mode -> %1 ignored: busy").arg(text));
        return;
    }
    AppLog::write(QStringLiteral("mode -> %1 ignored: this take can't switch").arg(text));
    show(Notice::Kind::warning,
         QStringLiteral("This take can't switch. Allow Screen Recording to switch between camera and screen mid-take."));
}

// Unlike setMode(), this has no check for an equal value or a running take: it signals, saves and
// updates the bubble on each call.
void RecorderModel::assignMode(RecordingMode mode)
{
    mode_ = mode;
    emit modeChanged();
    if (!inDemoState())
        defaults().setString(modeKey, rawValue(mode));
    updateBubble();
}

void RecorderModel::setMouseZoom(MouseZoom zoom)
{
    mouseZoom_ = zoom;
    emit mouseZoomChanged();
    if (!inDemoState())
        defaults().setString(mouseZoomKey, rawValue(zoom));
}

void RecorderModel::setZoomLevel(double level)
{
    zoomLevel_ = level;
    emit zoomLevelChanged();
    if (!inDemoState())
        defaults().setDouble(zoomAreaLevelKey, level);
}

void RecorderModel::setScreenBackdrop(bool on)
{
    // The old value is kept because the assignment below overwrites it. Setting the same value
    // again still signals and saves, but doesn't reach the engine.
    const bool before = screenBackdrop_;
    screenBackdrop_ = on;
    emit screenBackdropChanged();
    if (!inDemoState())
        defaults().setBool(screenBackdropKey, on);
    if (isRecording_ && canSwitchScene_ && on != before) {
        services_.engine->setBackground(recordingBackground());
        AppLog::write(QStringLiteral("background %1 at %2").arg(on ? QStringLiteral("on") : QStringLiteral("off"), formatDuration(elapsed_)));
    }
}

void RecorderModel::setSystemAudio(bool on)
{
    systemAudio_ = on;
    emit systemAudioChanged();
    if (!inDemoState())
        defaults().setBool(systemAudioKey, on);
}

void RecorderModel::setBubbleSize(BubbleSize size)
{
    bubbleSize_ = size;
    emit bubbleSizeChanged();
    if (!inDemoState())
        defaults().setString(bubbleSizeKey, rawValue(size));
    updateBubble();
}

// The preview must be stored first: it makes inDemoState() true, which keeps assignMode() from
// overwriting the user's saved mode. The recording flag is only set, no take is started. The
// notice goes through setNotice() and not show(), so no timer removes it from the picture.
void RecorderModel::loadDemoState(const QImage& preview, bool screenMode, bool screenAllowed)
{
    // 1.
    demoPreview_ = preview;
    // 2.
    assignMode(screenMode ? RecordingMode::screen : RecordingMode::camera);
    setScreenPermission(screenAllowed);
    setBubbleCenter(QPointF(0.1, 0.17));
    started_ = true;
    setPermission(PermissionState::granted);
    // 3.
    setCameras({CameraInfo{QStringLiteral("mac"), QStringLiteral("FaceTime HD Camera"), CameraKind::builtIn, false},
                CameraInfo{QStringLiteral("iphone"), QStringLiteral("iPhone Camera"), CameraKind::iPhone, false}});
    setMicrophones({MicrophoneInfo{QStringLiteral("iphone-mic"), QStringLiteral("iPhone Microphone")},
                    MicrophoneInfo{QStringLiteral("mac-mic"), QStringLiteral("MacBook Pro Microphone")}});
    setSelectedCameraID(QStringLiteral("iphone"));
    setSelectedMicID(QStringLiteral("iphone-mic"));
    setMicEnabled(true);
    // 4.
    live_->setMicLevel(0.62);
    setMicBoostDB(6);
    micModeLabel_ = QStringLiteral("Standard");
    emit micModeLabelChanged();
    setIsRecording(true);
    setCanSwitchScene(screenMode);
    setElapsed(462);
    // 5.
    setRecent({QStringLiteral("/tmp/Kestrine 2026-11-17 at 14.20.05.mov")});
    // 6.
    setNotice(Notice{QUuid::createUuid(), Notice::Kind::info, QStringLiteral("Switched to iPhone Camera. Recording continues.")});
}

// Returns a copy, which stays valid when the list or the selection changes. An identifier whose
// camera has left the list gives none, just as no selection does.
std::optional<CameraInfo> RecorderModel::selectedCamera() const
{
    if (!selectedCameraID_)
        return std::nullopt;
    for (const auto& camera : cameras_)
        if (camera.id == *selectedCameraID_)
            return camera;
    return std::nullopt;
}

QString RecorderModel::selectedMicName() const
{
    if (!micEnabled_)
        return QStringLiteral("off");
    if (selectedMicID_)
        for (const auto& microphone : microphones_)
            if (microphone.id == *selectedMicID_)
                return microphone.name;
    return QStringLiteral("none");
}

// ---- Notices ----

void RecorderModel::show(Notice::Kind kind, const QString& text)
{
    const Notice notice{QUuid::createUuid(), kind, text};
    setNotice(notice);
    // The pending dismissal is dropped for every kind. Warnings then return without a new one, so
    // they stay until replaced or dismissed.
    noticeDismiss_.reset();
    if (kind != Notice::Kind::info)
        return;
    noticeDismiss_ = services_.clock->after(5, [this, id = notice.id] {
        noticeDismiss_.reset();
        // setNotice() can replace a notice without touching the timer. If an info notice appears
        // at 0 s and another replaces it that way at 3 s, the callback at 5 s finds a different
        // identifier and leaves the newer one up.
        if (notice_ && notice_->id == id)
            setNotice(std::nullopt);
    });
}

// ---- Level meter ----

void RecorderModel::setMicModeLabel(const QString& label)
{
    // updateMeter() calls this on each pass, so the check keeps observers from being woken when
    // nothing changed.
    if (label == micModeLabel_)
        return;
    micModeLabel_ = label;
    emit micModeLabelChanged();
}

void RecorderModel::updateMeter()
{
    // 1.
    checkFrozenCamera();
    // 2.-4.
    const float peak = micEnabled_ ? services_.engine->microphonePeak() : -160.0f;
    // The previous level is an input to the new one, so this must run once per pass. With the
    // microphone off the engine isn't asked and -160 stands in for the peak.
    live_->setMicLevel(AudioMeter::shownLevel(peak, live_->micLevel()));
    // 5. This system has one microphone mode.
    setMicModeLabel(QStringLiteral("Standard"));
    // 6.
    if (isRecording_ && !isPaused_ && micEnabled_ && peak < -55) {
        const double now = services_.clock->now();
        // Only the first quiet pass sets the start. Silence from 100.0 s warns on the first pass
        // after 108.0 s; a peak of -55 or more, a pause or a disabled microphone in between starts
        // the count afresh.
        if (!quietSince_)
            quietSince_ = now;
        if (!warnedQuiet_ && now - *quietSince_ > 8) {
            // Stays set when sound returns, since the branch below clears only the start time.
            // Later silences therefore give no further warning until other code clears it.
            warnedQuiet_ = true;
            const QString mic = selectedMicName();
            AppLog::write(QStringLiteral("warning: no sound from %1 for 8 s").arg(mic));
            show(Notice::Kind::warning,
                 QStringLiteral("No sound from %1 for 8 seconds. Check the mic is on and close to you, or pick another mic.").arg(mic));
        }
    } else {
        quietSince_.reset();
    }
}

// ---- Frozen-camera watchdog ----

void RecorderModel::checkFrozenCamera()
{
    // 1.-3.
    if (!cameraEnabled_)
        return;
    const double now = services_.clock->now();
    // Limits the check to about one a second, however often the meter runs. The initial -1e300
    // lets the first call through.
    if (now - lastWatchdogCheck_ < 1)
        return;
    const auto frozen = selectedCamera();
    if (inDemoState() || !frozen)
        return;
    // 4.
    lastWatchdogCheck_ = now;
    const auto health = services_.engine->cameraHealth();
    // 5.-6.
    if (!CameraWatchdog::isFrozen(health.sinceFrame, health.sinceSwitch, 3, 6)) {
        // A camera that delivers again is forgotten here, so a later freeze of the same one can
        // warn anew.
        warnedFrozenID_.reset();
        return;
    }
    // 7.
    AppLog::write(QStringLiteral("camera frozen: %1 no frame for %2 s").arg(frozen->name, QString::asprintf("%.1f", health.sinceFrame)));
    const auto fallback = DeviceRules::fallback(cameras_, frozen->id);
    if (fallback) {
        // The selection moves before the queued switch runs, so the next check already looks at
        // the fallback and not at the frozen camera.
        setSelectedCameraID(fallback->id);
        // Both cameras are captured by value because the locals are gone when this runs. The
        // notice waits for the switch to finish and reads isRecording_ then, so its wording fits
        // the state at that moment.
        post([this, frozen = *frozen, fallback = *fallback] {
            switchCamera(fallback, false, [this, frozen, fallback] {
                const QString continues = isRecording_ ? QStringLiteral(" — recording continues") : QString();
                show(Notice::Kind::warning,
                     QStringLiteral("No picture from %1 for 3 seconds. Switched to %2%3. Click %1 to try it again.")
                         .arg(frozen.name, fallback.name, continues));
            });
        });
        return;
    }
    // Without a fallback the freeze is found again on each check. The remembered identifier limits
    // the notice to one per freeze, though the log line above is still written each time.
    if (warnedFrozenID_ == frozen->id)
        return;
    warnedFrozenID_ = frozen->id;
    show(Notice::Kind::warning,
         QStringLiteral("No picture from %1. Check that it isn't in use by another app, or reconnect it.").arg(frozen->name));
}

} // namespace kestrine
