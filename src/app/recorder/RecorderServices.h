#pragma once
// Everything the recorder model reaches outside itself, each behind a small interface so a test
// can script a failure, a device change or a time: the clock and its timers, the capture engine
// as the model uses it, the device catalog with its change reports, the screen listings, stills
// and captures, the permissions, the panels, the application's active state, the feedback
// sounds and the display's wake lock. system() gives the
// real ones; KESTRINE_SYNTHETIC_DEVICES picks the synthetic capture backends beneath them.
#include "app/capture/CaptureEngine.h"
#include "app/capture/ScreenCapture.h"
#include "app/capture/ScreenSource.h"
#include "app/recorder/RecorderPanels.h"
#include "core/audio/FeedbackSound.h"
#include "core/capture/Devices.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/DeviceDiscovery.h"
#include "platform/foundation/ProcessActivity.h"

#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace kestrine {

// Seconds on a continuous clock, the wall date, and the timers and delays of the model, which
// run their work on the main thread.
class RecorderClock {
public:
    // A pending delay or a repeating timer; destroying it cancels it.
    class Timer {
    public:
        virtual ~Timer() = default;
    };
    using Handle = std::unique_ptr<Timer>;

    virtual ~RecorderClock() = default;
    virtual double now() const = 0;
    virtual QDateTime date() const = 0;
    virtual Handle after(double seconds, std::function<void()> work) = 0;
    virtual Handle every(double seconds, std::function<void()> work) = 0;

    // Qt's timers on the main loop and the steady clock.
    static std::shared_ptr<RecorderClock> system();
};

// The capture engine as the model uses it. Completions may come on any thread.
class RecorderEngine {
public:
    using Completion = std::function<void()>;
    using DeviceCompletion = std::function<void(std::exception_ptr)>;

    virtual ~RecorderEngine() = default;
    virtual void configureOutputs(Completion done) = 0;
    virtual void startRunning(Completion done) = 0;
    virtual void setCamera(std::shared_ptr<platform::capture::CaptureDevice> device, DeviceCompletion done) = 0;
    virtual void removeCamera(Completion done) = 0;
    virtual void setMicrophone(std::shared_ptr<platform::capture::CaptureDevice> device, DeviceCompletion done) = 0;
    virtual void setMicGain(float decibels) = 0;
    virtual void setCaptureRotation(double degrees) = 0;
    virtual CaptureEngine::CameraHealth cameraHealth() = 0;
    virtual float microphonePeak() = 0;
    virtual void setBubbleFrame(std::optional<QRectF> frame) = 0;
    virtual void setBackground(CaptureEngine::Composition::Background background) = 0;
    // Called on another thread with the writer's error; the model posts it to the main thread.
    virtual void setOnWriterFailure(std::function<void(const QString& description)> handler) = 0;
    // Runtime errors of the capture session with the kind of device that failed, reported on
    // any thread.
    virtual void setOnRuntimeError(
        std::function<void(const QString& description, platform::capture::MediaType failed)> handler) = 0;
    // The running take's checkpoints, one per movie fragment, on the engine's media queue.
    virtual void setOnCheckpoint(std::function<void(const CaptureEngine::Checkpoint&)> handler) { (void)handler; }

    // ---- A take: started, fed, paused and finished ----
    // Starts a take into `url`; throws the engine's RecorderError when it cannot.
    virtual void startRecording(const QString& url, bool includeAudio, bool includeSystemAudio, std::optional<QSizeF> size,
                                std::optional<CaptureEngine::Composition> composition) = 0;
    // Ends the take; `done` gets the movie's URL or the error, on any thread.
    virtual void stopRecording(std::function<void(CaptureEngine::StopResult)> done) = 0;
    // The project the last composed take left, once; read on the engine's media queue.
    virtual std::optional<CaptureEngine::FinishedProject> takeFinishedProject() = 0;
    virtual void setPaused(bool paused) = 0;
    // Statistics of the running take; none without one.
    virtual std::optional<CaptureEngine::Progress> progress() = 0;
    virtual void setScreenRegion(std::optional<QRectF> region) = 0;
    // The screen capture's pictures and sound, from its own queues.
    virtual void appendScreenFrame(std::shared_ptr<const platform::image::PixelBuffer> frame,
                                   const platform::media::MediaTime& time) = 0;
    virtual void appendSystemAudio(std::shared_ptr<const platform::media::AudioBuffer> buffer) = 0;
    // The real engine, when there is one (the take's life cycle and the views use it directly).
    virtual std::shared_ptr<CaptureEngine> captureEngine() const { return nullptr; }

    // ---- What a running take shows ----
    virtual void setScene(CaptureEngine::Scene scene) = 0;
    // A box in global screen points to zoom to; none zooms out.
    virtual void setManualZoom(std::optional<QRectF> box) = 0;
    // The newest picture (the screen's while a composed take shows it, else the camera's), read
    // on the engine's media queue; none before any came.
    virtual std::shared_ptr<const platform::image::PixelBuffer> currentFrame() = 0;

    static std::shared_ptr<RecorderEngine> over(std::shared_ptr<CaptureEngine> engine);
};

// The cameras and microphones, and their change reports.
class RecorderDevices {
public:
    virtual ~RecorderDevices() = default;
    virtual std::vector<CameraInfo> cameras() = 0;
    virtual std::vector<MicrophoneInfo> microphones() = 0;
    // The device with this unique identifier; none when it is gone.
    virtual std::shared_ptr<platform::capture::CaptureDevice> device(const QString& uniqueID) = 0;
    virtual std::optional<QString> systemPreferredCameraID() = 0;
    // Lets attached phones and tablets appear as capture devices.
    virtual void allowDeviceScreens() = 0;
    // A fresh camera discovery.
    virtual void searchAgain() = 0;
    // Every change report from now on, on any thread, until the token is released.
    virtual std::shared_ptr<void> observe(std::function<void(const platform::capture::DeviceEvent&)> handler) = 0;

    static std::shared_ptr<RecorderDevices> system();
};

// A screen capture as a take holds it (ScreenCapture underneath). The handlers are set before
// start() and are called on the capture's own queues, the stop report on any thread.
class RecorderScreenCapture {
public:
    struct Started {
        QSize size;    // pixels of the delivered pictures
        QRectF region; // the captured area in global points; all zero for an attached device
    };
    // The capture that started, or the failure's description.
    using StartResult = std::variant<Started, QString>;

    virtual ~RecorderScreenCapture() = default;

    ScreenCapture::FrameHandler onFrame;
    ScreenCapture::AudioHandler onAudio;
    // The stream ended without being asked: the error's description, none without one.
    std::function<void(std::optional<QString>)> onStop;
    // The computer's sound stopped coming, on any thread; it comes back by itself.
    std::function<void()> onAudioLost;
    bool capturesSystemAudio = false;

    // Starts off the main thread; `done` gets the outcome on the main thread.
    virtual void start(const ScreenSource& source, std::set<int> keepWindowNumbers,
                       std::function<void(StartResult)> done) = 0;
    // Ends it off the main thread; `done` runs on the main thread once nothing is delivered.
    virtual void stop(std::function<void()> done) = 0;
};

// The screen's sources and their stills. Results come on the main thread.
class RecorderScreens {
public:
    struct Listing {
        std::vector<ScreenSourceOption> displays;
        std::vector<ScreenSourceOption> windows;
    };
    // A listing, or the failure's description.
    using ListingResult = std::variant<Listing, QString>;

    virtual ~RecorderScreens() = default;
    virtual void availableSources(std::function<void(ListingResult)> done) = 0;
    // The attached device screens listed now.
    virtual std::vector<ScreenSourceOption> deviceSources() = 0;
    // One still of `source`; none when it cannot be taken.
    virtual void snapshot(const ScreenSource& source, std::set<int> keepWindowNumbers, double maxWidth,
                          std::function<void(std::optional<QImage>)> done) = 0;
    virtual std::uint32_t mainDisplayID() = 0;
    // The main screen's desktop picture; none when it cannot be read.
    virtual std::optional<QImage> desktopPicture() = 0;
    // The desktop picture of the source's screen, at most `maxSide` pixels on its longer side;
    // none when it cannot be read.
    virtual std::optional<platform::image::Bitmap> wallpaper(const ScreenSource& source, int maxSide) = 0;
    // A new screen capture, not started.
    virtual std::shared_ptr<RecorderScreenCapture> makeCapture() = 0;

    static std::shared_ptr<RecorderScreens> system();
};

// Camera, microphone and screen-recording access.
class RecorderPermissions {
public:
    virtual ~RecorderPermissions() = default;
    // Asks for access; `done` gets the answer on the main thread.
    virtual void requestAccess(platform::capture::MediaType mediaType, std::function<void(bool)> done) = 0;
    // The screen-recording pre-flight, without a prompt.
    virtual bool screenPreflight() = 0;
    virtual bool screenRequest() = 0;
    virtual void openScreenPrivacyPane() = 0;

    // Camera and microphone from the capture layer's authorization; the screen always allowed
    // and no pane to open on this system.
    static std::shared_ptr<RecorderPermissions> system();
};

// Whether this application is the active one, and its activations.
class RecorderAppState {
public:
    virtual ~RecorderAppState() = default;
    virtual bool isActive() = 0;
    // Each activation from now on, on the main thread, until the token is released.
    virtual std::shared_ptr<void> onActivated(std::function<void()> handler) = 0;

    // Qt's application state.
    static std::shared_ptr<RecorderAppState> system();
};

// The feedback sounds as the model plays them.
class RecorderSounds {
public:
    virtual ~RecorderSounds() = default;
    virtual void play(FeedbackSound sound) = 0;
    // `done` runs on the main thread when the sound has ended or after `limit` seconds.
    virtual void playAndWait(FeedbackSound sound, double limit, std::function<void()> done) = 0;

    // The program's sounds (Feedback).
    static std::shared_ptr<RecorderSounds> system();
};

// The recorder window's camera preview.
class CameraPreview {
public:
    virtual ~CameraPreview() = default;
    virtual bool supportsMirroring() const = 0;
    virtual void setMirrored(bool mirrored) = 0;
    virtual void setRotationAngle(double degrees) = 0;
};

struct RecorderServices {
    std::shared_ptr<RecorderClock> clock;
    std::shared_ptr<RecorderEngine> engine;
    std::shared_ptr<RecorderDevices> devices;
    std::shared_ptr<RecorderScreens> screens;
    std::shared_ptr<RecorderPermissions> permissions;
    std::shared_ptr<RecorderAppState> app;
    std::shared_ptr<RecorderSounds> sounds;
    // Keeps the display awake during a take.
    std::shared_ptr<platform::ProcessActivity> activity;
    // Runs the blocking work of a take (saving its project, the mixdown, a repair) off the main
    // thread; the pool when unset.
    std::function<void(std::function<void()>)> background;
    RecorderPanels panels;
    // The folder of recordings and the presets file.
    QString recordingsFolder;
    QString presetsURL;

    static RecorderServices system();
};

} // namespace kestrine
