#pragma once
// Stand-ins for what the recorder model reaches outside itself, each scriptable: a clock that
// moves only when told, an engine with set readings and refusals, a device catalog whose lists
// and change reports the test makes, screen listings and stills that can fail or come late,
// permissions that can refuse, and an application that is or is not active. Also the fixture
// that builds a model over them in a temporary home.
#include "app/recorder/RecorderModel.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kestrine::test {

class ManualRecorderClock : public RecorderClock {
public:
    double now() const override { return now_; }
    QDateTime date() const override { return start_.addMSecs(qint64(now_ * 1000)); }
    Handle after(double seconds, std::function<void()> work) override { return add(seconds, 0, std::move(work)); }
    Handle every(double seconds, std::function<void()> work) override { return add(seconds, seconds, std::move(work)); }

    // Moves the time on by `seconds`, running every timer that falls due, in order, with the
    // main loop's posted work after each.
    void advance(double seconds);
    int pendingTimers() const;

private:
    struct Task {
        double due;
        double interval;
        std::function<void()> work;
        std::shared_ptr<bool> alive;
    };
    class Token : public Timer {
    public:
        explicit Token(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
        ~Token() override { *alive_ = false; }

    private:
        std::shared_ptr<bool> alive_;
    };
    Handle add(double delay, double interval, std::function<void()> work);

    double now_ = 1000;
    QDateTime start_ = QDateTime::currentDateTime();
    std::vector<std::shared_ptr<Task>> tasks_;
};

// A device the fake catalog hands out; it never delivers.
class FakeDevice : public platform::capture::CaptureDevice {
public:
    FakeDevice(const QString& id, const QString& name, platform::capture::MediaType type)
        : CaptureDevice(Description{id, name, QString(), QString(), type, {}}) {}

private:
    std::unique_ptr<platform::capture::DeviceStream> startStream(std::shared_ptr<platform::capture::SampleSink>) override
    {
        return nullptr;
    }
};

class FakeEngine : public RecorderEngine {
public:
    void configureOutputs(Completion done) override { done(); }
    void startRunning(Completion done) override { ++starts; done(); }
    void setCamera(std::shared_ptr<platform::capture::CaptureDevice> device, DeviceCompletion done) override;
    void removeCamera(Completion done) override { camera.reset(); ++removals; done(); }
    void setMicrophone(std::shared_ptr<platform::capture::CaptureDevice> device, DeviceCompletion done) override;
    void setMicGain(float decibels) override { gain = decibels; }
    void setCaptureRotation(double degrees) override { rotation = degrees; }
    CaptureEngine::CameraHealth cameraHealth() override { ++healthReads; return health; }
    float microphonePeak() override { return peak; }
    void setBubbleFrame(std::optional<QRectF> frame) override { bubbleFrames.push_back(frame); }
    void setBackground(CaptureEngine::Composition::Background) override { ++backgrounds; }
    void setOnWriterFailure(std::function<void(const QString&)> handler) override { writerFailure = std::move(handler); }
    void setOnCheckpoint(std::function<void(const CaptureEngine::Checkpoint&)> handler) override { checkpoint = std::move(handler); }
    void setOnRuntimeError(std::function<void(const QString&, platform::capture::MediaType)> handler) override
    {
        runtimeError = std::move(handler);
    }

    // ---- A take ----
    struct Start {
        QString url;
        bool includeAudio = false;
        bool includeSystemAudio = false;
        std::optional<QSizeF> size;
        std::optional<CaptureEngine::Composition> composition;
    };
    void startRecording(const QString& url, bool includeAudio, bool includeSystemAudio, std::optional<QSizeF> size,
                        std::optional<CaptureEngine::Composition> composition) override;
    void stopRecording(std::function<void(CaptureEngine::StopResult)> done) override;
    std::optional<CaptureEngine::FinishedProject> takeFinishedProject() override { return std::exchange(finishedProject, std::nullopt); }
    void setPaused(bool value) override { paused.push_back(value); }
    std::optional<CaptureEngine::Progress> progress() override { return recording ? std::optional<CaptureEngine::Progress>(reading) : std::nullopt; }
    void setScreenRegion(std::optional<QRectF> region) override { screenRegions.push_back(region); }
    void appendScreenFrame(std::shared_ptr<const platform::image::PixelBuffer>, const platform::media::MediaTime&) override { ++screenFrames; }
    void appendSystemAudio(std::shared_ptr<const platform::media::AudioBuffer>) override { ++systemAudio; }
    // Answers the stop held back by `holdStop`.
    void releaseStop();

    std::vector<Start> takes;
    bool recording = false;
    std::optional<RecorderError> startError; // the next start throws it
    // What a stop does with the take's movie before it answers; by default nothing (the URL).
    std::function<CaptureEngine::StopResult(const QString& url)> stopOutcome;
    bool holdStop = false;
    std::function<void()> heldStop;
    std::optional<CaptureEngine::FinishedProject> finishedProject; // what the stop leaves
    std::function<void(const CaptureEngine::Checkpoint&)> checkpoint; // the running take's, as the model set it
    CaptureEngine::Progress reading = [] { CaptureEngine::Progress p; p.frames = 30; p.seconds = 1; return p; }();
    std::vector<bool> paused;
    std::vector<std::optional<QRectF>> screenRegions;
    int screenFrames = 0;
    int systemAudio = 0;
    int backgrounds = 0;
    int stops = 0;

    // ---- What a running take shows ----
    void setScene(CaptureEngine::Scene scene) override { scenes.push_back(scene); }
    void setManualZoom(std::optional<QRectF> box) override { manualZooms.push_back(box); }
    std::shared_ptr<const platform::image::PixelBuffer> currentFrame() override { ++frameReads; return frame; }
    std::vector<CaptureEngine::Scene> scenes;
    std::vector<std::optional<QRectF>> manualZooms;
    std::shared_ptr<const platform::image::PixelBuffer> frame; // the newest picture
    int frameReads = 0;

    float peak = -160;
    CaptureEngine::CameraHealth health;
    std::optional<QString> camera;      // the camera in use
    std::optional<QString> microphone;  // the microphone in use
    std::vector<QString> cameraSwitches;
    std::exception_ptr cameraError;     // the next setCamera fails with it
    std::exception_ptr microphoneError; // the next setMicrophone fails with it
    float gain = -1;
    double rotation = -1;
    int starts = 0;
    int removals = 0;
    int healthReads = 0;
    std::vector<std::optional<QRectF>> bubbleFrames;
    std::function<void(const QString&)> writerFailure;
    std::function<void(const QString&, platform::capture::MediaType)> runtimeError;
};

class FakeDevices : public RecorderDevices {
public:
    std::vector<CameraInfo> cameras() override { return cameraList; }
    std::vector<MicrophoneInfo> microphones() override { return microphoneList; }
    std::shared_ptr<platform::capture::CaptureDevice> device(const QString& uniqueID) override;
    std::optional<QString> systemPreferredCameraID() override { return preferred; }
    void allowDeviceScreens() override { ++allows; }
    void searchAgain() override { ++searches; }
    std::shared_ptr<void> observe(std::function<void(const platform::capture::DeviceEvent&)> handler) override;

    // Reports a change of a camera or microphone, as the catalog would.
    void report(platform::capture::DeviceEvent::Kind kind, const QString& id = QString());

    std::vector<CameraInfo> cameraList;
    std::vector<MicrophoneInfo> microphoneList;
    std::optional<QString> preferred;
    std::set<QString> gone; // listed but no device can be opened
    int allows = 0;
    int searches = 0;
    std::function<void(const platform::capture::DeviceEvent&)> handler;

private:
    std::map<QString, std::shared_ptr<FakeDevice>> devices_;
};

// A screen capture that starts, fails or waits as told; its start and stop answer on the main
// loop, as the real one's do.
class FakeScreenCapture : public RecorderScreenCapture {
public:
    void start(const ScreenSource& source, std::set<int>, std::function<void(StartResult)> done) override;
    void stop(std::function<void()> done) override;

    StartResult outcome = Started{QSize(1920, 1080), QRectF(0, 0, 1920, 1080)};
    std::optional<ScreenSource> source; // what it was started with
    bool stopped = false;
};

class FakeScreens : public RecorderScreens {
public:
    void availableSources(std::function<void(ListingResult)> done) override { ++listings; done(listing); }
    std::vector<ScreenSourceOption> deviceSources() override { return devices; }
    void snapshot(const ScreenSource& source, std::set<int>, double maxWidth,
                  std::function<void(std::optional<QImage>)> done) override;
    std::uint32_t mainDisplayID() override { return 1; }
    std::optional<QImage> desktopPicture() override { return std::nullopt; }
    std::optional<platform::image::Bitmap> wallpaper(const ScreenSource&, int maxSide) override
    {
        wallpaperSides.push_back(maxSide);
        return wallpaperPicture;
    }
    std::shared_ptr<RecorderScreenCapture> makeCapture() override;

    // Answers the oldest still held back.
    void deliverStill(std::optional<QImage> picture);

    ListingResult listing = Listing{};
    std::vector<ScreenSourceOption> devices;
    bool holdStills = false;    // stills wait for deliverStill()
    bool stillsFail = false;
    QSize stillSize{1280, 720};
    std::vector<ScreenSource> stillsAsked;
    std::vector<std::function<void(std::optional<QImage>)>> held;
    int listings = 0;
    std::optional<platform::image::Bitmap> wallpaperPicture;
    std::vector<int> wallpaperSides;
    // How the next captures start; every capture made.
    RecorderScreenCapture::StartResult captureOutcome = RecorderScreenCapture::Started{QSize(1920, 1080), QRectF(0, 0, 1920, 1080)};
    std::vector<std::shared_ptr<FakeScreenCapture>> captures;
};

// The sounds played, in order; the start sound lasts `startSeconds` on the test's clock.
class FakeSounds : public RecorderSounds {
public:
    explicit FakeSounds(std::shared_ptr<RecorderClock> clock) : clock_(std::move(clock)) {}
    void play(FeedbackSound sound) override { played.push_back(sound); }
    void playAndWait(FeedbackSound sound, double limit, std::function<void()> done) override;

    std::vector<FeedbackSound> played;
    std::vector<double> limits;
    double startSeconds = 0;

private:
    std::shared_ptr<RecorderClock> clock_;
    std::vector<RecorderClock::Handle> waits_;
};

// Counts the activities begun and ended, with their reasons.
class FakeActivity : public platform::ProcessActivity {
public:
    Token begin(const QString& reason) override
    {
        reasons.push_back(reason);
        return Token(new int(0), [ended = ended](int* p) {
            delete p;
            ++*ended;
        });
    }
    std::vector<QString> reasons;
    std::shared_ptr<int> ended = std::make_shared<int>(0);
};

class FakePermissions : public RecorderPermissions {
public:
    void requestAccess(platform::capture::MediaType mediaType, std::function<void(bool)> done) override;
    bool screenPreflight() override { return screen; }
    bool screenRequest() override { return screen; }
    void openScreenPrivacyPane() override { ++panesOpened; }

    bool camera = true;
    bool microphone = true;
    bool screen = true;
    std::vector<platform::capture::MediaType> asked;
    int panesOpened = 0;
};

class FakeAppState : public RecorderAppState {
public:
    bool isActive() override { return active; }
    std::shared_ptr<void> onActivated(std::function<void()> handler) override
    {
        activated = std::move(handler);
        return nullptr;
    }
    bool active = true;
    std::function<void()> activated;
};

// Runs the main loop's posted work until none is left.
void settle();

// Presses the left button in the middle of `widget`, moves the pointer by `by` (global points)
// and lets go, as a person drags a floating panel.
void dragBy(QWidget* widget, QPoint by);

// A recorder model over the fakes in a temporary home, with settings of its own.
class RecorderFixture : public ::testing::Test {
protected:
    RecorderFixture();
    ~RecorderFixture() override;

    RecorderServices services();
    // The model over the fakes (made on first use).
    RecorderModel& model();
    // start() run to its end.
    void startModel();
    // A take in `mode` started to its end, and stopped to its end; each fails the test when it
    // did not come about.
    void startTake(RecordingMode mode);
    void stopTake();
    QString settingsPath() const { return home.path() + QStringLiteral("/recorder.conf"); }
    QString recordingsFolder() const { return home.path() + QStringLiteral("/Recordings"); }

    TempHome home;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<ManualRecorderClock> clock = std::make_shared<ManualRecorderClock>();
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeDevices> devices = std::make_shared<FakeDevices>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
    std::shared_ptr<FakeAppState> app = std::make_shared<FakeAppState>();
    std::shared_ptr<FakeSounds> sounds = std::make_shared<FakeSounds>(clock);
    std::shared_ptr<FakeActivity> activity = std::make_shared<FakeActivity>();
    std::unique_ptr<RecorderModel> model_;
};

CameraInfo camera(const QString& id, const QString& name, CameraKind kind, bool suspended = false);
ScreenSourceOption option(ScreenSource source, const QString& title);

} // namespace kestrine::test
