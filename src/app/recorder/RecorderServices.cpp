/*
 * Connects the recorder's interfaces to the real clock, capture engine, devices, screens,
 * permissions, sounds and application state. RecorderServices::system builds the set and gives one
 * shared capture engine to both the panels and the engine adapter. Slow screen work, such as
 * starting, stopping and listing, runs on the global thread pool, and its answer is queued to the
 * main thread by postToMain. On the way, exceptions become texts or empty optionals, so the
 * recorder doesn't have to catch them.
 */
#include "app/recorder/RecorderServices.h"

#include "app/bar/BarPanels.h"

#include "app/capture/DeviceCatalog.h"
#include "app/capture/DeviceScreen.h"
#include "app/capture/ScreenCapture.h"
#include "app/recorder/Feedback.h"
#include "core/look/Presets.h"
#include "core/project/RecordingLibrary.h"
#include "platform/capture/CaptureAuthorization.h"
#include "platform/capture/ScreenContent.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <chrono>

namespace kestrine {

namespace {

using platform::capture::MediaType;

// Runs `work` on the main thread later; dropped when the application is gone.
void postToMain(std::function<void()> work)
{
    // Queued even when the caller is already on the main thread, so the work runs from the event
    // loop after the caller has returned. Once the application object is gone, a waiting callback
    // gets no answer.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// ---- Clock ----

class QtTimer final : public RecorderClock::Timer {
public:
    // Starts counting at once. The timer is a member, so destroying the handle stops it and drops
    // the work; whoever wants the work to happen must keep the handle. It needs a thread with an
    // event loop.
    QtTimer(double seconds, bool repeats, std::function<void()> work)
    {
        // Qt's default coarse timers may be off by about 5 percent, which would show in short
        // repeating ticks.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(!repeats);
        // Adding a half before the cut rounds to the nearest millisecond: 1.0 / 15 gives 66.67 +
        // 0.5, cut to 67, and 2.5 gives 2500.
        timer_.setInterval(std::chrono::milliseconds(qint64(seconds * 1000 + 0.5)));
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(work));
        timer_.start();
    }

private:
    QTimer timer_;
};

class SteadyClock final : public RecorderClock {
public:
    // Seconds from an arbitrary start, so only differences between two readings mean anything.
    // Unlike date(), it doesn't jump when the system's time is changed.
    double now() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    QDateTime date() const override { return QDateTime::currentDateTime(); }
    Handle after(double seconds, std::function<void()> work) override
    {
        return std::make_unique<QtTimer>(seconds, false, std::move(work));
    }
    Handle every(double seconds, std::function<void()> work) override
    {
        return std::make_unique<QtTimer>(seconds, true, std::move(work));
    }
};

// ---- Engine ----

class EngineAdapter final : public RecorderEngine {
public:
    // Shares the engine with its other holders; captureEngine() gives out this same object, so
    // changes made through either are seen by both.
    explicit EngineAdapter(std::shared_ptr<CaptureEngine> engine) : engine_(std::move(engine)) {}

    void configureOutputs(Completion done) override { engine_->configureOutputs(std::move(done)); }
    void startRunning(Completion done) override { engine_->startRunning(std::move(done)); }
    void setCamera(std::shared_ptr<platform::capture::CaptureDevice> device, DeviceCompletion done) override
    {
        engine_->setCamera(std::move(device), std::move(done));
    }
    void removeCamera(Completion done) override { engine_->removeCamera(std::move(done)); }
    void setMicrophone(std::shared_ptr<platform::capture::CaptureDevice> device, DeviceCompletion done) override
    {
        engine_->setMicrophone(std::move(device), std::move(done));
    }
    void setMicGain(float decibels) override { engine_->setMicGain(decibels); }
    void setCaptureRotation(double degrees) override { engine_->setCaptureRotation(degrees); }
    CaptureEngine::CameraHealth cameraHealth() override { return engine_->cameraHealth(); }
    float microphonePeak() override { return engine_->microphonePeak(); }
    void setBubbleFrame(std::optional<QRectF> frame) override { engine_->setBubbleFrame(frame); }
    void setBackground(CaptureEngine::Composition::Background background) override
    {
        engine_->setBackground(std::move(background));
    }
    void setOnWriterFailure(std::function<void(const QString&)> handler) override
    {
        // Reduces the media error to its text, read as UTF-8. The handler runs on whatever thread
        // the engine calls from; nothing here moves it to the main thread.
        engine_->setOnWriterFailure([handler = std::move(handler)](const platform::media::MediaError& error) {
            handler(QString::fromUtf8(error.what()));
        });
    }
    void setOnCheckpoint(std::function<void(const CaptureEngine::Checkpoint&)> handler) override
    {
        engine_->setOnCheckpoint(std::move(handler));
    }
    void setOnRuntimeError(std::function<void(const QString&, MediaType)> handler) override
    {
        // Runtime errors are reported by the engine's session, so the handler is set there and not
        // on the engine. It gets the localized text and the kind of media that failed, again on
        // the reporter's own thread.
        engine_->session()->setRuntimeErrorHandler(
            [handler = std::move(handler)](const platform::capture::DeviceError& error, MediaType failed) {
                handler(error.localizedDescription(), failed);
            });
    }
    void startRecording(const QString& url, bool includeAudio, bool includeSystemAudio, std::optional<QSizeF> size,
                        std::optional<CaptureEngine::Composition> composition) override
    {
        engine_->startRecording(url, includeAudio, includeSystemAudio, size, std::move(composition));
    }
    void stopRecording(std::function<void(CaptureEngine::StopResult)> done) override { engine_->stopRecording(std::move(done)); }
    std::optional<CaptureEngine::FinishedProject> takeFinishedProject() override { return engine_->takeFinishedProject(); }
    void setPaused(bool paused) override { engine_->setPaused(paused); }
    std::optional<CaptureEngine::Progress> progress() override { return engine_->progress(); }
    void setScreenRegion(std::optional<QRectF> region) override { engine_->setScreenRegion(region); }
    void appendScreenFrame(std::shared_ptr<const platform::image::PixelBuffer> frame,
                           const platform::media::MediaTime& time) override
    {
        engine_->appendScreenFrame(std::move(frame), time);
    }
    void appendSystemAudio(std::shared_ptr<const platform::media::AudioBuffer> buffer) override
    {
        engine_->appendSystemAudio(std::move(buffer));
    }

    std::shared_ptr<CaptureEngine> captureEngine() const override { return engine_; }

    void setScene(CaptureEngine::Scene scene) override { engine_->setScene(scene); }
    void setManualZoom(std::optional<QRectF> box) override { engine_->setManualZoom(box); }
    std::shared_ptr<const platform::image::PixelBuffer> currentFrame() override { return engine_->currentFrame(); }

private:
    std::shared_ptr<CaptureEngine> engine_;
};

// ---- Devices ----

class CatalogDevices final : public RecorderDevices {
public:
    std::vector<CameraInfo> cameras() override { return DeviceCatalog::cameras(); }
    std::vector<MicrophoneInfo> microphones() override { return DeviceCatalog::microphones(); }
    std::shared_ptr<platform::capture::CaptureDevice> device(const QString& uniqueID) override
    {
        auto device = platform::capture::deviceWithUniqueID(uniqueID);
        // A device that is known but no longer connected counts as not found, so callers have one
        // case to handle.
        return device && device->isConnected() ? device : nullptr;
    }
    std::optional<QString> systemPreferredCameraID() override
    {
        if (auto camera = platform::capture::systemPreferredCamera())
            return camera->uniqueID();
        return std::nullopt;
    }
    void allowDeviceScreens() override { DeviceScreens::allow(); }
    void searchAgain() override
    {
        // Gives the catalog a new discovery session in place of its present one, limited to the
        // camera types of DeviceRules and to video.
        DeviceCatalog::setCameraDiscovery(std::make_shared<platform::capture::DiscoverySession>(
            DeviceRules::cameraDeviceTypes(), MediaType::video));
    }
    std::shared_ptr<void> observe(std::function<void(const platform::capture::DeviceEvent&)> handler) override
    {
        // The returned handle owns the observation, so the caller has to keep it for as long as it
        // wants events.
        return std::make_shared<platform::capture::DeviceObservation>(
            platform::capture::DeviceEvents::observe(std::move(handler)));
    }
};

// ---- Screens ----

// ScreenCapture's blocking start and stop, run on the pool.
class PooledScreenCapture final : public RecorderScreenCapture,
                                  public std::enable_shared_from_this<PooledScreenCapture> {
public:
    // Makes a new capture for each start. The callbacks and the audio choice are copied into it
    // here, so they must be set before the call; changing them later doesn't reach a capture that
    // already runs.
    void start(const ScreenSource& source, std::set<int> keep, std::function<void(StartResult)> done) override
    {
        capture_ = ScreenCapture::make();
        capture_->onFrame = onFrame;
        capture_->onAudio = onAudio;
        capture_->onAudioLost = onAudioLost;
        capture_->capturesSystemAudio = capturesSystemAudio;
        // Copies the handler instead of capturing this, so a late stop report doesn't depend on
        // this object. No text means it ended without an error.
        capture_->onStop = [report = onStop](const std::optional<platform::capture::DeviceError>& error) {
            if (report)
                report(error ? std::optional<QString>(error->localizedDescription()) : std::nullopt);
        };
        // The task holds its own reference to the capture, which therefore lives through the
        // blocking start even if stop or the destructor drops the member meanwhile.
        QThreadPool::globalInstance()->start([capture = capture_, source, keep = std::move(keep), done = std::move(done)]() mutable {
            StartResult result;
            try {
                const auto started = capture->start(source, keep);
                result = Started{started.size, started.region};
            } catch (const std::exception& error) {
                // The result holds either the started size and region or this text, so done is
                // called once in both cases.
                result = QString::fromUtf8(error.what());
            }
            postToMain([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
        });
    }
    void stop(std::function<void()> done) override
    {
        // The member is emptied here, on the caller's thread, before the pool runs. A second stop
        // therefore finds nothing to stop and just answers, and a new start can set its own
        // capture without this task touching it.
        QThreadPool::globalInstance()->start([capture = std::exchange(capture_, nullptr), done = std::move(done)]() mutable {
            if (capture)
                capture->stop();
            // Let go before the answer is posted, so this task no longer holds the capture when
            // done runs.
            capture.reset();
            postToMain(std::move(done));
        });
    }

private:
    std::shared_ptr<ScreenCapture> capture_;
};

class CaptureScreens final : public RecorderScreens {
public:
    // Lists displays and windows on the pool. The answer is either the listing or an error text,
    // never a part of a listing.
    void availableSources(std::function<void(ListingResult)> done) override
    {
        QThreadPool::globalInstance()->start([done = std::move(done)]() mutable {
            ListingResult result;
            try {
                auto sources = ScreenCapture::availableSources();
                result = Listing{std::move(sources.displays), std::move(sources.windows)};
            } catch (const platform::capture::DeviceError& error) {
                // A device error brings its own localized text; other exceptions only have what().
                result = error.localizedDescription();
            } catch (const std::exception& error) {
                result = QString::fromUtf8(error.what());
            }
            postToMain([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
        });
    }
    // Runs directly on the caller's thread, unlike the listing of displays and windows.
    std::vector<ScreenSourceOption> deviceSources() override { return ScreenCapture::deviceSources(); }
    // Takes a still by one of two ways. For an attached device keep and maxWidth are not used;
    // other sources are pictured on the pool with both. Failure gives an empty optional in either
    // case.
    void snapshot(const ScreenSource& source, std::set<int> keep, double maxWidth,
                  std::function<void(std::optional<QImage>)> done) override
    {
        // An attached device's still comes from its preview, which answers through the main
        // loop by itself. Asked for from here, no worker of the pool waits for it: the preview
        // starts its capture on that same pool, and on one processor the pool has a single
        // thread, which a waiting worker would hold for ever.
        if (const auto* device = source.asDevice()) {
            DevicePreview::shared().still(device->id, [done = std::move(done)](const std::optional<platform::image::Bitmap>& still) {
                std::optional<QImage> picture;
                if (still)
                    picture = still->toQImage();
                // Posted once more, so done doesn't run inside the still call even if the preview
                // answers at once. It is copied because the enclosing lambda isn't mutable and its
                // captures are const.
                postToMain([done, picture = std::move(picture)]() mutable { done(std::move(picture)); });
            });
            return;
        }
        QThreadPool::globalInstance()->start([source, keep = std::move(keep), maxWidth, done = std::move(done)]() mutable {
            std::optional<QImage> picture;
            try {
                picture = ScreenCapture::snapshot(source, keep, maxWidth).toQImage();
            } catch (...) {
                // An exception must not leave a pool thread, as that would end the program, so
                // every failure becomes a missing picture.
                picture.reset();
            }
            postToMain([done = std::move(done), picture = std::move(picture)]() mutable { done(std::move(picture)); });
        });
    }
    std::uint32_t mainDisplayID() override { return platform::capture::Screens::mainDisplayID(); }
    std::optional<platform::image::Bitmap> wallpaper(const ScreenSource& source, int maxSide) override
    {
        try {
            // Called on the caller's own thread, which waits for the picture. A failure looks the
            // same as having no wallpaper.
            return ScreenCapture::wallpaper(source, maxSide);
        } catch (...) {
            return std::nullopt;
        }
    }
    std::shared_ptr<RecorderScreenCapture> makeCapture() override { return std::make_shared<PooledScreenCapture>(); }
    std::optional<QImage> desktopPicture() override
    {
        try {
            // Asks for the main display's wallpaper with 2560 as the largest side. An empty answer
            // and an exception both fall through to the empty return below.
            if (auto picture = ScreenCapture::wallpaper(ScreenSource::display(mainDisplayID()), 2560))
                return picture->toQImage();
        } catch (...) {
        }
        return std::nullopt;
    }
};

// ---- Permissions ----

class CapturePermissions final : public RecorderPermissions {
public:
    void requestAccess(MediaType mediaType, std::function<void(bool)> done) override
    {
        // Only reads the present status and doesn't prompt. Anything other than authorized, an
        // undecided status included, is answered with no.
        const bool granted = platform::capture::authorizationStatus(mediaType)
            == platform::capture::AuthorizationStatus::authorized;
        // Posted although the answer is already known, so callers can rely on done running after
        // requestAccess has returned.
        postToMain([done = std::move(done), granted] { done(granted); });
    }
    // Screen capture has no permission step in this implementation: both questions are answered
    // with yes, and opening the privacy pane does nothing.
    bool screenPreflight() override { return true; }
    bool screenRequest() override { return true; }
    void openScreenPrivacyPane() override {}
};

// ---- Sounds ----

class FeedbackSounds final : public RecorderSounds {
public:
    void play(FeedbackSound sound) override { Feedback::play(sound); }
    void playAndWait(FeedbackSound sound, double limit, std::function<void()> done) override
    {
        Feedback::playAndWait(sound, limit, std::move(done));
    }
};

// ---- Application state ----

class QtAppState final : public RecorderAppState {
public:
    bool isActive() override
    {
        // Without a GUI application, as in a console program, there is no activation state to ask
        // for and the answer is no.
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
            && QGuiApplication::applicationState() == Qt::ApplicationActive;
    }
    // Calls the handler at each change to active, not at registration, even if the application is
    // active by then. Without a GUI application the handle is null and the handler is never
    // called.
    std::shared_ptr<void> onActivated(std::function<void()> handler) override
    {
        auto* guiApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!guiApp)
            return nullptr;
        // Exists only as the connection's context: Qt drops the connection when this object is
        // deleted.
        auto* receiver = new QObject;
        QObject::connect(guiApp, &QGuiApplication::applicationStateChanged, receiver,
            [handler = std::move(handler)](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    handler();
            });
        // Made as a pointer to QObject before it turns into one to void, so the right destructor
        // runs when the last copy goes. That also ends the calls to the handler.
        return std::shared_ptr<QObject>(receiver);
    }
};

} // namespace

std::shared_ptr<RecorderClock> RecorderClock::system() { return std::make_shared<SteadyClock>(); }

std::shared_ptr<RecorderEngine> RecorderEngine::over(std::shared_ptr<CaptureEngine> engine)
{
    return std::make_shared<EngineAdapter>(std::move(engine));
}

std::shared_ptr<RecorderDevices> RecorderDevices::system() { return std::make_shared<CatalogDevices>(); }
std::shared_ptr<RecorderScreens> RecorderScreens::system() { return std::make_shared<CaptureScreens>(); }
std::shared_ptr<RecorderPermissions> RecorderPermissions::system() { return std::make_shared<CapturePermissions>(); }
std::shared_ptr<RecorderAppState> RecorderAppState::system() { return std::make_shared<QtAppState>(); }
std::shared_ptr<RecorderSounds> RecorderSounds::system() { return std::make_shared<FeedbackSounds>(); }

// Builds the full set for the running program. The engine is the one object used by two of the
// services, so its steps have an order.
RecorderServices RecorderServices::system()
{
    RecorderServices services;
    services.clock = RecorderClock::system();
    auto engine = CaptureEngine::make();
    // Must come before the next line, which moves the engine away and leaves this variable empty.
    services.panels = BarPanels::make(engine);
    services.engine = RecorderEngine::over(std::move(engine));
    services.devices = RecorderDevices::system();
    services.screens = RecorderScreens::system();
    services.permissions = RecorderPermissions::system();
    services.app = RecorderAppState::system();
    services.sounds = RecorderSounds::system();
    services.activity = std::make_shared<platform::ScreenSaverActivity>();
    // Root folder for recordings; takeScreenshot puts its pictures in a Screenshots folder below
    // it.
    services.recordingsFolder = RecordingLibrary::defaultDirectory();
    services.presetsURL = PresetLibrary::standardURL();
    return services;
}

} // namespace kestrine
