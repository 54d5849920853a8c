/*
 * Answers the recorder model's calls from values a test sets beforehand and records what was
 * asked, so the test can check it afterwards. Timers run only inside
 * ManualRecorderClock::advance(), which alternates them with settle(), the loop that delivers work
 * queued on the Qt application. Engine, permission and still answers come within the call, apart
 * from the stops and stills a test holds back; screen captures and background work answer through
 * the queue. RecorderFixture shares its fakes with the model, so a test can change their script
 * while the model runs.
 */
#include "RecorderFakes.h"
#include "app/bar/BarPanels.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "core/capture/CaptureError.h"

#include <algorithm>

namespace kestrine::test {

using platform::capture::MediaType;

// The flag is shared by the task and the returned token, whose destructor clears it. Dropping the
// handle therefore cancels the timer, and a caller that wants the work to run must keep the handle
// until then.
RecorderClock::Handle ManualRecorderClock::add(double delay, double interval, std::function<void()> work)
{
    auto alive = std::make_shared<bool>(true);
    tasks_.push_back(std::make_shared<Task>(Task{now_ + delay, interval, std::move(work), alive}));
    return std::make_unique<Token>(alive);
}

// Repeatedly runs the earliest timer due by the target time, so work that adds a timer within the
// span sees it run in the same call. Timers due at the same moment run in the order they stand in
// the list.
void ManualRecorderClock::advance(double seconds)
{
    const double target = now_ + seconds;
    for (;;) {
        // Posted work goes first because it may add or cancel timers, which changes which one is
        // next.
        settle();
        std::erase_if(tasks_, [](const auto& task) { return !*task->alive; });
        auto next = std::min_element(tasks_.begin(), tasks_.end(), [](const auto& a, const auto& b) { return a->due < b->due; });
        // The small tolerance absorbs rounding: a 0.1 s timer repeated 40 times may land a hair
        // past 4.0 s and must still count as due.
        if (next == tasks_.end() || (*next)->due > target + 1e-9)
            break;
        // This copy of the pointer keeps the task alive after it is erased below. Rescheduling or
        // erasing has to come before work() runs, since the work may add timers and so invalidate
        // the iterator.
        const auto task = *next;
        now_ = std::max(now_, task->due);
        if (task->interval > 0)
            task->due += task->interval;
        else
            tasks_.erase(next);
        task->work();
    }
    now_ = target;
    settle();
}

// Cancelled tasks stay in the list until the next advance(), so only those with a live flag are
// counted. A one-shot timer that has run is already gone.
int ManualRecorderClock::pendingTimers() const
{
    return int(std::count_if(tasks_.begin(), tasks_.end(), [](const auto& task) { return *task->alive; }));
}

// A scripted error is used up by one call and leaves the camera in use and the switch list as they
// were. The device must not be null.
void FakeEngine::setCamera(std::shared_ptr<platform::capture::CaptureDevice> device, DeviceCompletion done)
{
    if (cameraError) {
        done(std::exchange(cameraError, nullptr));
        return;
    }
    camera = device->uniqueID();
    cameraSwitches.push_back(device->uniqueID());
    done(nullptr);
}

// Unlike a failed camera switch, a failure here leaves no microphone in use. A null device is
// valid and means none.
void FakeEngine::setMicrophone(std::shared_ptr<platform::capture::CaptureDevice> device, DeviceCompletion done)
{
    if (microphoneError) {
        microphone.reset();
        done(std::exchange(microphoneError, nullptr));
        return;
    }
    microphone = device ? std::optional<QString>(device->uniqueID()) : std::nullopt;
    done(nullptr);
}

void FakeEngine::startRecording(const QString& url, bool includeAudio, bool includeSystemAudio, std::optional<QSizeF> size,
                                std::optional<CaptureEngine::Composition> composition)
{
    // Thrown before anything is recorded, so a refused start adds no take and leaves `recording`
    // unchanged; the next start succeeds unless the error is set again.
    if (startError)
        throw *std::exchange(startError, std::nullopt);
    takes.push_back(Start{url, includeAudio, includeSystemAudio, size, std::move(composition)});
    recording = true;
}

void FakeEngine::stopRecording(std::function<void(CaptureEngine::StopResult)> done)
{
    ++stops;
    const QString url = takes.empty() ? QString() : takes.back().url;
    // The URL is fixed when the stop is asked for, but `recording` turns false only when the
    // answer runs. While a stop is held, progress() thus still gives a reading.
    auto answer = [this, url, done = std::move(done)] {
        recording = false;
        done(stopOutcome ? stopOutcome(url) : CaptureEngine::StopResult(url));
    };
    if (holdStop) {
        heldStop = std::move(answer);
        return;
    }
    answer();
}

void FakeEngine::releaseStop()
{
    ASSERT_TRUE(heldStop) << "no stop is held";
    // Cleared before it is called, so that a further stop made from the callback can be held in
    // its turn without being wiped.
    std::exchange(heldStop, nullptr)();
    settle();
}

void FakeScreenCapture::start(const ScreenSource& started, std::set<int>, std::function<void(StartResult)> done)
{
    source = started;
    // The outcome is copied at the call, so changing it afterwards doesn't alter an answer already
    // queued.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done), outcome = outcome] { done(outcome); },
                              Qt::QueuedConnection);
}

void FakeScreenCapture::stop(std::function<void()> done)
{
    stopped = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(done), Qt::QueuedConnection);
}

// The capture takes its outcome when it is made; a later change of captureOutcome reaches only the
// captures made after it.
std::shared_ptr<RecorderScreenCapture> FakeScreens::makeCapture()
{
    auto capture = std::make_shared<FakeScreenCapture>();
    capture->outcome = captureOutcome;
    captures.push_back(capture);
    return capture;
}

// Only the start sound can take time, the shorter of its length and the limit: with startSeconds 2
// and a limit of 1.5, done runs after 1.5 s on the clock. Other sounds finish within the call.
void FakeSounds::playAndWait(FeedbackSound sound, double limit, std::function<void()> done)
{
    played.push_back(sound);
    limits.push_back(limit);
    if (sound != FeedbackSound::recordStart || startSeconds <= 0) {
        done();
        return;
    }
    // The handle is kept because dropping it would cancel the wait and done would not run.
    waits_.push_back(clock_->after(std::min(startSeconds, limit), std::move(done)));
}

// Gives null for an id that is in neither list or is marked gone. Otherwise the same object comes
// back on each call, with the media type chosen when it was first made.
std::shared_ptr<platform::capture::CaptureDevice> FakeDevices::device(const QString& uniqueID)
{
    if (gone.count(uniqueID))
        return nullptr;
    const bool isCamera = std::any_of(cameraList.begin(), cameraList.end(), [&](const auto& c) { return c.id == uniqueID; });
    const bool isMic = std::any_of(microphoneList.begin(), microphoneList.end(), [&](const auto& m) { return m.id == uniqueID; });
    if (!isCamera && !isMic)
        return nullptr;
    auto& device = devices_[uniqueID];
    if (!device)
        device = std::make_shared<FakeDevice>(uniqueID, uniqueID, isCamera ? MediaType::video : MediaType::audio);
    return device;
}

// Holds one handler, so a second observer replaces the first. The null result means there is
// nothing to release: the handler stays set.
std::shared_ptr<void> FakeDevices::observe(std::function<void(const platform::capture::DeviceEvent&)> h)
{
    handler = std::move(h);
    return nullptr;
}

void FakeDevices::report(platform::capture::DeviceEvent::Kind kind, const QString& id)
{
    ASSERT_TRUE(handler) << "no one observes the devices";
    platform::capture::DeviceEvent event;
    event.kind = kind;
    if (!id.isEmpty())
        event.device = std::make_shared<FakeDevice>(id, id, MediaType::video);
    handler(event);
    settle();
}

// The request is noted even when it fails or is held. Holding takes precedence over stillsFail,
// and the picture is always stillSize, whatever width was asked for.
void FakeScreens::snapshot(const ScreenSource& source, std::set<int>, double, std::function<void(std::optional<QImage>)> done)
{
    stillsAsked.push_back(source);
    if (holdStills) {
        held.push_back(std::move(done));
        return;
    }
    if (stillsFail) {
        done(std::nullopt);
        return;
    }
    QImage picture(stillSize, QImage::Format_RGBA8888);
    picture.fill(Qt::gray);
    done(picture);
}

void FakeScreens::deliverStill(std::optional<QImage> picture)
{
    ASSERT_FALSE(held.empty());
    auto done = std::move(held.front());
    // Removed before the callback runs, since the callback may ask for another still and so change
    // the list.
    held.erase(held.begin());
    done(std::move(picture));
}

void FakePermissions::requestAccess(MediaType mediaType, std::function<void(bool)> done)
{
    asked.push_back(mediaType);
    done(mediaType == MediaType::video ? camera : microphone);
}

// Each pass handles what is pending without waiting for more, and the repeats let work that posts
// further work run on. Work finishing later on another thread needs a caller that also waits, as
// startModel() does.
void settle()
{
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

RecorderFixture::RecorderFixture()
    : defaults(std::make_unique<platform::UserDefaults>(settingsPath()))
{
    QDir().mkpath(recordingsFolder());
}

RecorderFixture::~RecorderFixture()
{
    // The model goes first, so that the work it leaves queued runs while the fakes and the
    // temporary home still exist.
    model_.reset();
    settle();
}

RecorderServices RecorderFixture::services()
{
    RecorderServices s;
    s.clock = clock;
    s.engine = engine;
    s.devices = devices;
    s.screens = screens;
    s.permissions = permissions;
    s.app = app;
    s.sounds = sounds;
    s.activity = activity;
    // The blocking work of a take runs on the main loop, in order with everything else.
    s.background = [](std::function<void()> work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    };
    s.panels = BarPanels::make(nullptr);
    s.recordingsFolder = recordingsFolder();
    s.presetsURL = home.path() + QStringLiteral("/presets.json");
    return s;
}

// The services are gathered once, at the first call. Replacing one of the fixture's fakes after
// that doesn't reach the model, though changing its fields does.
RecorderModel& RecorderFixture::model()
{
    if (!model_)
        model_ = std::make_unique<RecorderModel>(services(), defaults.get());
    return *model_;
}

void RecorderFixture::startModel()
{
    bool done = false;
    model().start([&] { done = true; });
    // The pauses add up to about a second of real time, for start-up work that doesn't run on the
    // main loop. The manual clock stays where it is.
    for (int i = 0; i < 200 && !done; ++i) {
        settle();
        if (!done)
            QThread::msleep(5);
    }
    ASSERT_TRUE(done) << "start() did not end";
}

// The callback only tells that the attempt ended, so isRecording() is checked as well. The clock
// isn't advanced here: a start that waits on one of its timers won't end in these rounds.
void RecorderFixture::startTake(RecordingMode mode)
{
    model().setMode(mode);
    bool started = false;
    model().startRecording([&] { started = true; });
    for (int i = 0; i < 100 && !started; ++i)
        settle();
    ASSERT_TRUE(started) << "the start did not end";
    ASSERT_TRUE(model().isRecording()) << "no take started";
}

void RecorderFixture::stopTake()
{
    bool stopped = false;
    model().stopRecording([&] { stopped = true; });
    for (int i = 0; i < 100 && !stopped; ++i)
        settle();
    ASSERT_TRUE(stopped) << "the stop did not end";
    ASSERT_FALSE(model().isRecording());
}

void dragBy(QWidget* widget, QPoint by)
{
    const QPoint press = widget->rect().center();
    QTest::mousePress(widget, Qt::LeftButton, {}, press);
    // Only the global position moves. The local one stays at the press point, as it does for a
    // panel that follows the pointer.
    QMouseEvent move(QEvent::MouseMove, QPointF(press), QPointF(widget->mapToGlobal(press) + by), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, press);
}

CameraInfo camera(const QString& id, const QString& name, CameraKind kind, bool suspended)
{
    return CameraInfo{id, name, kind, suspended};
}

ScreenSourceOption option(ScreenSource source, const QString& title) { return ScreenSourceOption{std::move(source), title}; }

} // namespace kestrine::test
