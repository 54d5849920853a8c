#pragma once
// The recorder's central state, one for the life of the process: devices and permissions, the
// recording mode and screen source, the settings that survive a restart, notices, the level
// meter and the watchdogs, and the reactions to devices that come and go. A main-thread object:
// every published field is a property that signals each assignment (the few that signal only a
// change say so). Its asynchronous steps run in order through callbacks on the main thread;
// work of other threads only posts back, holding the model weakly.
//
// Live values that change many times a second (the meter, the source preview) sit in LiveState,
// so that observers of the model are not woken ten times a second.
#include "app/bar/BubbleSize.h"
#include "app/capture/ScreenSource.h"
#include "app/recorder/RecorderPanels.h"
#include "app/recorder/RecorderServices.h"
#include "app/recorder/RecorderTypes.h"
#include "app/shell/RecorderControl.h"
#include "core/capture/Devices.h"
#include "core/look/Presets.h"
#include "core/project/MouseZoom.h"
#include "core/project/RecordingRecovery.h"
#include "platform/log/AppLog.h"
#include "platform/image/RenderContext.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrine {

namespace platform {
class UserDefaults;
}
class RecoveryLock;

// The values that change many times a second.
class LiveState : public QObject {
    Q_OBJECT
    Q_PROPERTY(double micLevel READ micLevel NOTIFY micLevelChanged)
    Q_PROPERTY(std::optional<QImage> sourcePreview READ sourcePreview NOTIFY sourcePreviewChanged)
public:
    using QObject::QObject;
    double micLevel() const { return micLevel_; }
    void setMicLevel(double level) { micLevel_ = level; emit micLevelChanged(); }
    const std::optional<QImage>& sourcePreview() const { return sourcePreview_; }
    void setSourcePreview(std::optional<QImage> picture) { sourcePreview_ = std::move(picture); emit sourcePreviewChanged(); }

signals:
    void micLevelChanged();
    void sourcePreviewChanged();

private:
    double micLevel_ = 0;
    std::optional<QImage> sourcePreview_;
};

class RecorderModel : public RecorderControl {
    Q_OBJECT
    Q_PROPERTY(std::vector<CameraInfo> cameras READ cameras NOTIFY camerasChanged)
    Q_PROPERTY(std::vector<MicrophoneInfo> microphones READ microphones NOTIFY microphonesChanged)
    Q_PROPERTY(std::optional<QString> selectedCameraID READ selectedCameraID NOTIFY selectedCameraIDChanged)
    Q_PROPERTY(bool cameraEnabled READ cameraEnabled NOTIFY cameraEnabledChanged)
    Q_PROPERTY(std::optional<QString> selectedMicID READ selectedMicID NOTIFY selectedMicIDChanged)
    Q_PROPERTY(bool micEnabled READ micEnabled NOTIFY micEnabledChanged)
    Q_PROPERTY(PermissionState permission READ permission NOTIFY permissionChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(RecordingMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool screenPermission READ screenPermission NOTIFY screenPermissionChanged)
    Q_PROPERTY(ScreenSource screenSource READ screenSource NOTIFY screenSourceChanged)
    Q_PROPERTY(MouseZoom mouseZoom READ mouseZoom NOTIFY mouseZoomChanged)
    Q_PROPERTY(bool canSwitchScene READ canSwitchScene NOTIFY canSwitchSceneChanged)
    Q_PROPERTY(double zoomLevel READ zoomLevel NOTIFY zoomLevelChanged)
    Q_PROPERTY(bool screenBackdrop READ screenBackdrop NOTIFY screenBackdropChanged)
    Q_PROPERTY(PresetLibrary looks READ looks NOTIFY looksChanged)
    Q_PROPERTY(bool showLooksPage READ showLooksPage NOTIFY showLooksPageChanged)
    Q_PROPERTY(bool dockOpen READ dockOpen NOTIFY dockOpenChanged)
    Q_PROPERTY(bool systemAudio READ systemAudio NOTIFY systemAudioChanged)
    Q_PROPERTY(bool isBoxZoomed READ isBoxZoomed NOTIFY isBoxZoomedChanged)
    Q_PROPERTY(std::optional<QString> barMessage READ barMessage NOTIFY barMessageChanged)
    Q_PROPERTY(std::optional<QSizeF> sourceSize READ sourceSize NOTIFY sourceSizeChanged)
    Q_PROPERTY(std::vector<ScreenSourceOption> screenDisplays READ screenDisplays NOTIFY screenDisplaysChanged)
    Q_PROPERTY(std::vector<ScreenSourceOption> screenWindows READ screenWindows NOTIFY screenWindowsChanged)
    Q_PROPERTY(std::vector<ScreenSourceOption> screenDevices READ screenDevices NOTIFY screenDevicesChanged)
    Q_PROPERTY(QPointF bubbleCenter READ bubbleCenter NOTIFY bubbleCenterChanged)
    Q_PROPERTY(BubbleSize bubbleSize READ bubbleSize NOTIFY bubbleSizeChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(std::optional<Notice> notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QStringList recent READ recent NOTIFY recentChanged)
    Q_PROPERTY(QString micModeLabel READ micModeLabel NOTIFY micModeLabelChanged)
    Q_PROPERTY(std::optional<ReconnectWish> reconnectWish READ reconnectWish NOTIFY reconnectWishChanged)
    Q_PROPERTY(bool showConnectHelp READ showConnectHelp NOTIFY showConnectHelpChanged)
    Q_PROPERTY(float micBoostDB READ micBoostDB NOTIFY micBoostDBChanged)
    Q_PROPERTY(std::optional<QDateTime> waitingSince READ waitingSince NOTIFY waitingSinceChanged)
    Q_PROPERTY(std::optional<QString> lastScreenshot READ lastScreenshot NOTIFY lastScreenshotChanged)

public:
    // Builds the model: reads the settings and the presets file; touches no device, starts no
    // timer and asks for nothing. `defaults`: the settings (the standard ones when none).
    explicit RecorderModel(RecorderServices services, platform::UserDefaults* defaults = nullptr,
                           QObject* parent = nullptr);
    ~RecorderModel() override;

    const std::vector<CameraInfo>& cameras() const { return cameras_; }
    const std::vector<MicrophoneInfo>& microphones() const { return microphones_; }
    const std::optional<QString>& selectedCameraID() const { return selectedCameraID_; }
    bool cameraEnabled() const { return cameraEnabled_; }
    const std::optional<QString>& selectedMicID() const { return selectedMicID_; }
    bool micEnabled() const { return micEnabled_; }
    PermissionState permission() const { return permission_; }
    bool isRecording() const override { return isRecording_; }
    bool isBusy() const override { return isBusy_; }
    bool isPaused() const { return isPaused_; }
    RecordingMode mode() const { return mode_; }
    bool screenPermission() const { return screenPermission_; }
    const ScreenSource& screenSource() const { return screenSource_; }
    MouseZoom mouseZoom() const { return mouseZoom_; }
    bool canSwitchScene() const { return canSwitchScene_; }
    double zoomLevel() const { return zoomLevel_; }
    bool screenBackdrop() const { return screenBackdrop_; }
    const PresetLibrary& looks() const { return looks_; }
    bool showLooksPage() const { return showLooksPage_; }
    bool dockOpen() const override { return dockOpen_; }
    bool systemAudio() const { return systemAudio_; }
    bool isBoxZoomed() const { return isBoxZoomed_; }
    const std::optional<QString>& barMessage() const { return barMessage_; }
    const std::optional<QSizeF>& sourceSize() const { return sourceSize_; }
    const std::vector<ScreenSourceOption>& screenDisplays() const { return screenDisplays_; }
    const std::vector<ScreenSourceOption>& screenWindows() const { return screenWindows_; }
    const std::vector<ScreenSourceOption>& screenDevices() const { return screenDevices_; }
    const QPointF& bubbleCenter() const { return bubbleCenter_; }
    BubbleSize bubbleSize() const { return bubbleSize_; }
    double elapsed() const { return elapsed_; }
    const std::optional<Notice>& notice() const { return notice_; }
    const QStringList& recent() const { return recent_; }
    const QString& micModeLabel() const { return micModeLabel_; }
    const std::optional<ReconnectWish>& reconnectWish() const { return reconnectWish_; }
    bool showConnectHelp() const { return showConnectHelp_; }
    float micBoostDB() const { return micBoostDB_; }
    const std::optional<QDateTime>& waitingSince() const { return waitingSince_; }
    const std::optional<QString>& lastScreenshot() const { return lastScreenshot_; }

    // ---- Settings and state ----
    void setMode(RecordingMode mode);              // the mode switch
    void assignMode(RecordingMode mode);           // `mode` set: saves it and updates the bubble
    void assignScreenSource(ScreenSource source);  // `screenSource` set
    void setMouseZoom(MouseZoom zoom);
    void setZoomLevel(double level);
    void setScreenBackdrop(bool on);
    void setSystemAudio(bool on);
    void setBubbleSize(BubbleSize size);
    // The fixed state the window pictures are rendered in.
    void loadDemoState(const QImage& preview, bool screenMode, bool screenAllowed);
    bool inDemoState() const { return demoPreview_.has_value(); }
    const std::optional<QImage>& demoPreview() const { return demoPreview_; }

    // Set directly by the operations and the views.
    void setCameras(std::vector<CameraInfo> value) { cameras_ = std::move(value); emit camerasChanged(); }
    void setMicrophones(std::vector<MicrophoneInfo> value) { microphones_ = std::move(value); emit microphonesChanged(); }
    void setSelectedCameraID(std::optional<QString> value) { selectedCameraID_ = std::move(value); emit selectedCameraIDChanged(); }
    void setSelectedMicID(std::optional<QString> value) { selectedMicID_ = std::move(value); emit selectedMicIDChanged(); }
    void setMicEnabled(bool value) { micEnabled_ = std::move(value); emit micEnabledChanged(); }
    void setPermission(PermissionState value) { permission_ = std::move(value); emit permissionChanged(); }
    void setIsPaused(bool value) { isPaused_ = std::move(value); emit isPausedChanged(); }
    void setScreenPermission(bool value) { screenPermission_ = std::move(value); emit screenPermissionChanged(); }
    void setCanSwitchScene(bool value) { canSwitchScene_ = std::move(value); emit canSwitchSceneChanged(); }
    void setLooks(PresetLibrary value) { looks_ = std::move(value); emit looksChanged(); }
    void setShowLooksPage(bool value) { showLooksPage_ = std::move(value); emit showLooksPageChanged(); }
    void setIsBoxZoomed(bool value) { isBoxZoomed_ = std::move(value); emit isBoxZoomedChanged(); }
    void setBarMessage(std::optional<QString> value) { barMessage_ = std::move(value); emit barMessageChanged(); }
    void setScreenDisplays(std::vector<ScreenSourceOption> value) { screenDisplays_ = std::move(value); emit screenDisplaysChanged(); }
    void setScreenWindows(std::vector<ScreenSourceOption> value) { screenWindows_ = std::move(value); emit screenWindowsChanged(); }
    void setScreenDevices(std::vector<ScreenSourceOption> value) { screenDevices_ = std::move(value); emit screenDevicesChanged(); }
    void setBubbleCenter(QPointF value) { bubbleCenter_ = std::move(value); emit bubbleCenterChanged(); }
    void setElapsed(double value) { elapsed_ = std::move(value); emit elapsedChanged(); }
    void setNotice(std::optional<Notice> value) { notice_ = std::move(value); emit noticeChanged(); }
    void setRecent(QStringList value) { recent_ = std::move(value); emit recentChanged(); }
    void setReconnectWish(std::optional<ReconnectWish> value) { reconnectWish_ = std::move(value); emit reconnectWishChanged(); }
    void setShowConnectHelp(bool value) { showConnectHelp_ = std::move(value); emit showConnectHelpChanged(); }
    void setMicBoostDB(float value) { micBoostDB_ = std::move(value); emit micBoostDBChanged(); }
    void setWaitingSince(std::optional<QDateTime> value) { waitingSince_ = std::move(value); emit waitingSinceChanged(); }
    void setLastScreenshot(std::optional<QString> value) { lastScreenshot_ = std::move(value); emit lastScreenshotChanged(); }
    void setIsRecording(bool value) { isRecording_ = value; emit isRecordingChanged(); }
    void setIsBusy(bool value) { isBusy_ = value; emit isBusyChanged(); }
    void setDockOpen(bool value) { dockOpen_ = value; emit dockOpenChanged(); }

    LiveState& live() { return *live_; }
    // The presets file and the recordings folder this model works with.
    const QString& presetsURL() const { return services_.presetsURL; }
    const QString& recordingsFolder() const { return services_.recordingsFolder; }
    const std::optional<QImage>& desktopPicture() const { return desktopPicture_; }
    RecorderEngine& engine() { return *services_.engine; }
    RecordingHUD& hud() { return *hud_; }
    ZoomSelector& zoomSelector() { return *zoomSelector_; }
    // None until the first updateBubble() outside the demo state.
    CameraBubble* bubble() { return bubble_.get(); }
    bool started() const { return started_; }

    // The camera of `cameras` with the selected identifier.
    std::optional<CameraInfo> selectedCamera() const;
    // "off" with the microphone off, else the selected microphone's name, else "none".
    QString selectedMicName() const;

    // ---- Notices, meter, watchdogs ----
    void show(Notice::Kind kind, const QString& text);
    void dismissNotice() { setNotice(std::nullopt); }
    void updateMeter();
    void checkFrozenCamera();

    // ---- Screen sources, preview, bubble ----
    void refreshScreenSources(std::function<void()> done = {});
    QString screenSourceTitle() const;
    void setSourcePreview(std::optional<QImage> picture);
    void refreshSourcePreview(std::function<void()> done = {});
    void startSourcePreview();
    void stopSourcePreview() { previewTick_.reset(); }
    void updateBubble();

    // ---- Start-up, devices and permissions ----
    // The launch sequence, once; `done` runs when it has ended (at once when it does nothing).
    void start(std::function<void()> done = {});
    void select(const CameraInfo& camera);
    void setCameraEnabled(bool on);
    void selectMicrophone(const QString& uniqueID);
    void setMicrophoneEnabled(bool on);
    void setMicBoost(float decibels);
    // The recorder window's camera preview: always mirrored.
    void attachPreviewLayer(CameraPreview* preview);
    // The preview is going away: forgotten when it is the one attached.
    void detachPreviewLayer(CameraPreview* preview)
    {
        if (previewLayer_ == preview)
            previewLayer_ = nullptr;
    }
    void requestScreenPermission();
    // Starts this program again and quits this one through `quit` (the application's).
    void relaunch();
    void setQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }
    // The recorder window, handed in by the window; weak.
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

    // ---- Device changes ----
    void deviceChanged(bool connected);
    void startConnectingIPhone();
    void cancelConnecting();
    void searchAgainForCameras();
    bool hasReadyIPhone() const;
    std::optional<CameraInfo> pausedIPhone() const;
    void recordMacScreen();
    void recordDevice();

    // ---- Scene, zoom and screenshots during a take; the dock ----
    // The bar's camera/screen button: asks setMode() for the other mode.
    void toggleScene();
    // The bar's zoom-in button: opens the zoom picker over the captured region, or closes it.
    void zoomIn();
    void zoomOut();
    // The newest picture of the take as a PNG in the Screenshots folder, written off the main
    // thread; the bar confirms it.
    void takeScreenshot();
    // Shows the last screenshot in the file manager.
    void revealLastScreenshot();
    // Pictures the live preview of an attached device's screen has shown since it started.
    int liveFramesShown() const { return liveFramesShown_; }

    // ---- The take: start, pause, stop, and its screen capture ----
    // The record and stop buttons: a stop when a take records once the task runs, else a start.
    void toggleRecording();
    // Starts a take unless one records, an operation runs or a start is under way; `done` runs
    // on the main thread when the start has ended, whatever became of it.
    void startRecording(std::function<void()> done = {});
    // Finishes and saves the running take (RecorderControl); refused, with `done` at once,
    // without a take or while an operation runs.
    void stopRecording(std::function<void()> done) override;
    // Finishes the running take here and now, as a stop does but without the event loop or any
    // window: the process is ending under it (the display's connection broke). The movie and the
    // source movie are finished, the project and the mixdown saved and the recovery marker
    // cleared; a take whose stop fails keeps its marker and is recovered at the next start.
    void finishTakeNow();
    // The pause and resume buttons.
    void togglePause();
    // The engine's writer failed (its callback, on the main thread): the take is stopped.
    void writerFailed(const QString& error);
    // What a composed take shows behind its card now.
    CaptureEngine::Composition::Background recordingBackground();
    // Edits the look for new recordings and saves the presets file.
    void updateNewRecordingLook(const std::function<void(LookPreset&)>& edit);
    // Writes `looks` to the presets file off the main thread (PresetsFile); a failure is logged
    // once per run of failures and leaves the presets in memory for this run.
    void saveLooks();
    // The pixel size and screen region of the running screen capture.
    const std::optional<QSizeF>& captureSize() const { return captureSize_; }
    const std::optional<QRectF>& captureRegion() const { return captureRegion_; }
    // The movie of the running take.
    const std::optional<QString>& currentRecordingURL() const { return currentRecordingURL_; }
    // Closes the zoom picker as cancelled, when it is open.
    void cancelZoomPicker();
    // Opens the dock (nothing while recording): the main window goes and the recording bar
    // shows its setup controls.
    void openDock();
    // Closes the dock: outside a take the bar hides and the main window comes back.
    void closeDock();

signals:
    void camerasChanged();
    void microphonesChanged();
    void selectedCameraIDChanged();
    void cameraEnabledChanged();
    void selectedMicIDChanged();
    void micEnabledChanged();
    void permissionChanged();
    void isPausedChanged();
    void modeChanged();
    void screenPermissionChanged();
    void screenSourceChanged();
    void mouseZoomChanged();
    void canSwitchSceneChanged();
    void zoomLevelChanged();
    void screenBackdropChanged();
    void looksChanged();
    void showLooksPageChanged();
    void systemAudioChanged();
    void isBoxZoomedChanged();
    void barMessageChanged();
    void sourceSizeChanged();
    void screenDisplaysChanged();
    void screenWindowsChanged();
    void screenDevicesChanged();
    void bubbleCenterChanged();
    void bubbleSizeChanged();
    void elapsedChanged();
    void noticeChanged();
    void recentChanged();
    void micModeLabelChanged();
    void reconnectWishChanged();
    void showConnectHelpChanged();
    void micBoostDBChanged();
    void waitingSinceChanged();
    void lastScreenshotChanged();

private:
    friend class RecorderModelAccess;

    platform::UserDefaults& defaults() const { return *defaults_; }
    void switchCamera(const CameraInfo& camera, bool announce, std::function<void()> done = {});
    void applyMicrophone(std::function<void()> done = {});
    void setUpRotation();
    void updatePreviewConnection();
    void observeDevices();
    void handleDeviceEvent(const platform::capture::DeviceEvent& event);
    // A device of the session failed while running: `failed` says whether it was the camera's
    // pictures or the microphone's sound.
    void runtimeError(const QString& description, platform::capture::MediaType failed);
    // A sound stopped coming (the sound server went away); it is reopened when it can be.
    enum class LostSound : unsigned { microphone = 1, computerAudio = 2 };
    void soundStopped(LostSound which);
    static QString soundStoppedText(unsigned lost);
    void recoverInterruptedRecordings(std::function<void()> done);
    void applyRecoveryOutcomes(const std::vector<RecordingRecovery::Outcome>& outcomes);
    // Runs `work` on the main thread later, unless the model is gone by then.
    void post(std::function<void()> work);
    void setMicModeLabel(const QString& label);
    void setCameraEnabledField(bool value) { cameraEnabled_ = value; emit cameraEnabledChanged(); }
    void startSteps(std::function<void()> done);

    // ---- The take ----
    void startTake(std::function<void()> done);
    void startEngine(std::optional<CaptureEngine::Composition> composition, std::optional<QSizeF> size,
                     std::function<void()> done);
    void startFailed(const QString& error, std::function<void()> done);
    // The stop; `done` tells whether the engine's stop saved the movie.
    void finishTake(std::function<void(bool saved)> done);
    void saveProject(const QString& movie, std::function<void()> then);
    void mixDown(const QString& movie, std::function<void()> then);
    void stopFailed(const QString& error, std::function<void()> done);
    void closingSteps();
    void onTick();
    // Gives the take's output size, none when no capture runs.
    void startScreenCapture(std::function<void(std::optional<QSizeF>)> done);
    void stopScreenCapture(std::function<void()> done);
    void screenCaptureStopped(const std::optional<QString>& error);
    void showMainWindow();
    void inBackground(std::function<void()> work);

    // ---- Scene, zoom and screenshots during a take; the dock ----
    void switchScene(RecordingMode to);
    // Shows `text` on the bar for 2.5 s after the latest message; a file becomes the last screenshot.
    void flashBar(const QString& text, std::optional<QString> file = std::nullopt);
    void hideMainWindow();
    // Every 1/15 s of a take of an attached device's screen: its newest picture as the source
    // preview, at most 900 pixels on the longer side.
    void startLiveDevicePreview();
    void showLiveDevicePicture();

    RecorderServices services_;
    platform::UserDefaults* defaults_;

    std::vector<CameraInfo> cameras_{};
    std::vector<MicrophoneInfo> microphones_{};
    std::optional<QString> selectedCameraID_{};
    bool cameraEnabled_{};
    std::optional<QString> selectedMicID_{};
    bool micEnabled_{};
    PermissionState permission_{};
    bool isRecording_{};
    bool isBusy_{};
    bool isPaused_{};
    RecordingMode mode_{};
    bool screenPermission_{};
    ScreenSource screenSource_ = ScreenSource::display(0);
    MouseZoom mouseZoom_{};
    bool canSwitchScene_{};
    double zoomLevel_{};
    bool screenBackdrop_{};
    PresetLibrary looks_{};
    std::shared_ptr<AppLog::FailureRun> looksSaveFailures_ =
        std::make_shared<AppLog::FailureRun>(QStringLiteral("looks: could not save the presets file: "));
    bool showLooksPage_{};
    bool dockOpen_{};
    bool systemAudio_{};
    bool isBoxZoomed_{};
    std::optional<QString> barMessage_{};
    std::optional<QSizeF> sourceSize_{};
    std::vector<ScreenSourceOption> screenDisplays_{};
    std::vector<ScreenSourceOption> screenWindows_{};
    std::vector<ScreenSourceOption> screenDevices_{};
    QPointF bubbleCenter_{};
    BubbleSize bubbleSize_{};
    double elapsed_{};
    std::optional<Notice> notice_{};
    QStringList recent_{};
    QString micModeLabel_{};
    std::optional<ReconnectWish> reconnectWish_{};
    bool showConnectHelp_{};
    float micBoostDB_{};
    std::optional<QDateTime> waitingSince_{};
    std::optional<QString> lastScreenshot_{};


    LiveState* live_ = nullptr;
    bool recordingSystemAudio_ = false;
    std::unique_ptr<ZoomSelector> zoomSelector_;
    std::unique_ptr<RecordingHUD> hud_;
    std::unique_ptr<CameraBubble> bubble_;
    std::optional<QImage> desktopPicture_;
    std::optional<QImage> demoPreview_;
    QPointer<QWidget> mainWindow_;
    CameraPreview* previewLayer_ = nullptr;
    RecorderClock::Handle previewTick_;
    bool previewInFlight_ = false;
    bool started_ = false;
    QDateTime recordingStart_;
    double pausedTotal_ = 0;
    RecorderClock::Handle noticeDismiss_;
    // The warning that sounds stopped, while it shows, and the sounds it names: one warning
    // for one outage of the sound server, whose streams fail one after the other.
    std::optional<QUuid> soundWarning_;
    unsigned soundsLost_ = 0;
    RecorderClock::Handle meterTick_;
    RecorderClock::Handle sourcesLater_;
    std::vector<std::shared_ptr<void>> observers_;
    std::optional<double> quietSince_;
    double lastWatchdogCheck_ = -1e300;
    std::optional<QString> warnedFrozenID_;
    bool warnedQuiet_ = false;
    bool wantsDevice_ = false;
    std::function<void()> quit_;
    // The markers listed as start() began: the only takes the recovery may repair.
    std::vector<QString> interruptedAtStart_;
    std::shared_ptr<RecoveryLock> recoveryLock_;
    bool aloneAtStart_ = false;

    // ---- The take ----
    bool starting_ = false; // a start is under way, from its checks to its end by any path
    double recordingStartedAt_ = 0; // `recordingStart` on the clock's seconds
    std::optional<double> pauseBegan_;
    RecorderClock::Handle tick_;
    platform::ProcessActivity::Token sleepBlocker_;
    std::optional<QString> currentRecordingURL_;
    // The running take's project kept on disk as it grows, and its folder watched.
    std::shared_ptr<class TakeCheckpoints> checkpoints_;
    void closeCheckpoints();
    std::shared_ptr<RecorderScreenCapture> screenCapture_;
    std::optional<QSizeF> captureSize_;
    std::optional<QRectF> captureRegion_;
    RecorderClock::Handle livePreviewTick_;

    // ---- Scene, zoom and screenshots during a take; the dock ----
    RecorderClock::Handle barMessageClear_;
    platform::image::RenderContext livePreviewContext_;
    int liveFramesShown_ = 0;
};

// Reaches the model's plain fields, for tests and the self-checks.
class RecorderModelAccess {
public:
    static bool wantsDevice(const RecorderModel& m) { return m.wantsDevice_; }
    static bool previewInFlight(const RecorderModel& m) { return m.previewInFlight_; }
    static bool hasMeterTick(const RecorderModel& m) { return bool(m.meterTick_); }
    static void setQuietSince(RecorderModel& m, std::optional<double> since) { m.quietSince_ = since; }
    static void setWarnedQuiet(RecorderModel& m, bool warned) { m.warnedQuiet_ = warned; }
    static void setIsPaused(RecorderModel& m, bool paused) { m.setIsPaused(paused); m.quietSince_.reset(); }
    static const std::vector<QString>& interruptedAtStart(const RecorderModel& m) { return m.interruptedAtStart_; }
    static bool hasTakeClock(const RecorderModel& m) { return bool(m.tick_); }
    static bool holdsActivity(const RecorderModel& m) { return bool(m.sleepBlocker_); }
    static bool hasScreenCapture(const RecorderModel& m) { return bool(m.screenCapture_); }
    // The live picture of an attached device's screen, as a take of one starts it.
    static bool hasLivePreviewTick(const RecorderModel& m) { return bool(m.livePreviewTick_); }
};

} // namespace kestrine
