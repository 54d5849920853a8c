#include "platform/capture/qt/QtDevices.h"

#include "platform/capture/DeviceDiscovery.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/qt/CameraSysfs.h"
#include "platform/capture/qt/QtMediaThread.h"
#include "platform/capture/qt/QtVideoFrames.h"
#include "platform/log/AppLog.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QThread>
#include <QVideoSink>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

namespace kestrine::platform::capture::QtDevices {

namespace testing {

namespace {
std::mutex seamLock;
std::function<void()> hook;
std::chrono::milliseconds limit{5000};
} // namespace

std::function<void()> teardownHook()
{
    std::lock_guard guard(seamLock);
    return hook;
}

void setTeardownHook(std::function<void()> h)
{
    std::lock_guard guard(seamLock);
    hook = std::move(h);
}

std::chrono::milliseconds teardownLimit()
{
    std::lock_guard guard(seamLock);
    return limit;
}

void setTeardownLimit(std::chrono::milliseconds l)
{
    std::lock_guard guard(seamLock);
    limit = l;
}

} // namespace testing

namespace {

// Camera frames wait in the output's queue, with the consumer and in a writer's queue.
constexpr int cameraPoolLimit = 16;

FrameRateRange rateRange(double slowest, double fastest)
{
    const int low = std::max(1, int(std::lround(slowest)));
    const int high = std::max(low, int(std::lround(fastest)));
    return FrameRateRange::between(low, high);
}

// The sizes a camera offers, each once in Qt's order, with the rates Qt lists for it.
std::vector<CaptureDeviceFormat> formatsOf(const QCameraDevice& device)
{
    std::vector<CaptureDeviceFormat> formats;
    for (const QCameraFormat& f : device.videoFormats()) {
        const QSize size = f.resolution();
        if (size.isEmpty())
            continue;
        auto same = std::find_if(formats.begin(), formats.end(),
                                 [&](const CaptureDeviceFormat& c) { return c.width == size.width() && c.height == size.height(); });
        const FrameRateRange range = rateRange(f.minFrameRate(), f.maxFrameRate());
        if (same == formats.end())
            formats.push_back({size.width(), size.height(), {range}});
        else if (std::find(same->videoSupportedFrameRateRanges.begin(), same->videoSupportedFrameRateRanges.end(), range)
                 == same->videoSupportedFrameRateRanges.end())
            same->videoSupportedFrameRateRanges.push_back(range);
    }
    return formats;
}

// ---- Cameras ----

class CameraStream final : public DeviceStream {
public:
    CameraStream(const QCameraDevice& device, const CaptureDeviceFormat& format, double frameRate,
                 std::shared_ptr<SampleSink> sink)
        : shared_(std::make_shared<Shared>(std::move(sink)))
    {
        // Qt Multimedia cannot run without an application object.
        if (!QtMediaThread::context())
            return;
        thread_ = new QThread;
        thread_->setObjectName(QStringLiteral("kestrine.camera"));
        thread_->start();
        anchor_ = new QObject;
        anchor_->moveToThread(thread_);
        QMetaObject::invokeMethod(anchor_, [&] { open(device, format, frameRate); }, Qt::BlockingQueuedConnection);
    }

    ~CameraStream() override
    {
        {
            std::lock_guard guard(shared_->lock);
            shared_->stopped = true;
            shared_->pending = QVideoFrame();
        }
        if (!thread_)
            return;
        // Qt's camera pipeline can wedge for good on a busy machine (its sink waiting for a
        // preroll that never comes while the camera's pads are taken down), and then its
        // tear-down never returns. Whoever stops the camera (a take that ends, a switch of
        // camera) waits only so long; a wedged tear-down is left on the camera's own thread,
        // where it blocks no other camera.
        struct Ending {
            std::mutex lock;
            std::condition_variable done;
            bool finished = false;
        };
        const auto ending = std::make_shared<Ending>();
        QMetaObject::invokeMethod(
            anchor_,
            [camera = camera_, session = session_, videoSink = videoSink_, anchor = anchor_, ending] {
                if (const auto& hook = testing::teardownHook())
                    hook();
                if (camera)
                    camera->stop();
                if (session) {
                    session->setCamera(nullptr);
                    session->setVideoSink(nullptr);
                }
                delete session;
                delete camera;
                delete videoSink;
                anchor->deleteLater();
                std::lock_guard guard(ending->lock);
                ending->finished = true;
                ending->done.notify_all();
            },
            Qt::QueuedConnection);
        bool finished = false;
        {
            std::unique_lock guard(ending->lock);
            finished = ending->done.wait_for(guard, testing::teardownLimit(), [&] { return ending->finished; });
        }
        thread_->quit();
        if (!finished) {
            // The thread ends by itself should the tear-down ever return; its object is let go.
            AppLog::write(QStringLiteral("camera: %1 did not stop within %2 s; left to end on its own")
                              .arg(name_)
                              .arg(std::chrono::duration<double>(testing::teardownLimit()).count()));
            return;
        }
        thread_->wait();
        delete thread_;
    }

private:
    struct Shared {
        explicit Shared(std::shared_ptr<SampleSink> sink) : sink(std::move(sink)) {}
        const std::shared_ptr<SampleSink> sink;
        std::mutex lock; // guards the five below
        QVideoFrame pending;
        media::MediaTime pendingTime;
        int replaced = 0;
        bool scheduled = false;
        bool stopped = false;
        QtVideoFrames frames{cameraPoolLimit}; // on the media thread only
    };

    // On the camera's thread.
    void open(const QCameraDevice& device, const CaptureDeviceFormat& format, double frameRate)
    {
        name_ = device.description();
        camera_ = new QCamera(device);
        // The camera's own layout of the asked size, as fast as asked when it can; JPEG last.
        QCameraFormat chosen;
        int best = -1;
        for (const QCameraFormat& f : device.videoFormats()) {
            if (f.resolution() != QSize(format.width, format.height))
                continue;
            int score = f.pixelFormat() == QVideoFrameFormat::Format_Jpeg ? 0 : 4;
            if (f.maxFrameRate() + 0.5 >= frameRate)
                score += 2;
            if (score > best || (score == best && f.maxFrameRate() > chosen.maxFrameRate())) {
                best = score;
                chosen = f;
            }
        }
        if (!chosen.isNull())
            camera_->setCameraFormat(chosen);
        videoSink_ = new QVideoSink;
        session_ = new QMediaCaptureSession;
        session_->setCamera(camera_);
        session_->setVideoSink(videoSink_);
        const std::weak_ptr<Shared> weak = shared_;
        // Direct: the frame is taken, and stamped, on whichever thread it comes.
        QObject::connect(videoSink_, &QVideoSink::videoFrameChanged, videoSink_,
                         [weak](const QVideoFrame& frame) {
                             if (const auto shared = weak.lock())
                                 arrived(shared, frame);
                         },
                         Qt::DirectConnection);
        QObject::connect(camera_, &QCamera::errorOccurred, camera_,
                         [weak](QCamera::Error error, const QString& description) {
                             const auto shared = weak.lock();
                             if (shared && error != QCamera::NoError)
                                 shared->sink->failed(DeviceError(description.isEmpty()
                                                                      ? QStringLiteral("The camera stopped.")
                                                                      : description));
                         });
        camera_->start();
    }

    static void arrived(const std::shared_ptr<Shared>& shared, const QVideoFrame& frame)
    {
        const media::MediaTime time = shared->sink->clock().now();
        std::lock_guard guard(shared->lock);
        if (shared->stopped)
            return;
        if (shared->pending.isValid())
            ++shared->replaced;
        shared->pending = frame;
        shared->pendingTime = time;
        if (shared->scheduled)
            return;
        shared->scheduled = true;
        QtMediaThread::post([weak = std::weak_ptr<Shared>(shared)] {
            if (const auto s = weak.lock())
                convertPending(*s);
        });
    }

    // On the media thread.
    static void convertPending(Shared& shared)
    {
        QVideoFrame frame;
        media::MediaTime time;
        int replaced = 0;
        {
            std::lock_guard guard(shared.lock);
            shared.scheduled = false;
            if (shared.stopped)
                return;
            frame = std::exchange(shared.pending, QVideoFrame());
            time = shared.pendingTime;
            replaced = std::exchange(shared.replaced, 0);
        }
        for (int i = 0; i < replaced; ++i)
            shared.sink->videoDropped();
        if (!frame.isValid())
            return;
        if (auto buffer = shared.frames.convert(frame))
            shared.sink->video(buffer, time);
        else
            shared.sink->videoDropped();
    }

    const std::shared_ptr<Shared> shared_;
    QString name_;
    QThread* thread_ = nullptr; // the camera's own, where its Qt objects live
    QObject* anchor_ = nullptr;
    // On the camera's thread.
    QCamera* camera_ = nullptr;
    QVideoSink* videoSink_ = nullptr;
    QMediaCaptureSession* session_ = nullptr;
};

class QtCamera final : public CaptureDevice {
public:
    static std::shared_ptr<QtCamera> make(const QCameraDevice& device)
    {
        const QString id = QString::fromUtf8(device.id());
        const CameraSysfs::Facts facts = CameraSysfs::classify(id);
        return std::shared_ptr<QtCamera>(new QtCamera(
            {id, device.description(), facts.modelID, facts.deviceType, MediaType::video, formatsOf(device)}, device));
    }

    void markGone() { setConnected(false); }

private:
    QtCamera(Description description, QCameraDevice device) : CaptureDevice(std::move(description)), device_(std::move(device)) {}

    std::unique_ptr<DeviceStream> startStream(std::shared_ptr<SampleSink> sink) override
    {
        const media::MediaTime duration = activeVideoMinFrameDuration();
        const double rate = duration.isNumeric() && duration.value > 0 ? 1.0 / duration.seconds() : 30;
        return std::make_unique<CameraStream>(device_, activeFormat(), rate, std::move(sink));
    }

    const QCameraDevice device_;
};

// ---- The lists ----

struct Registry {
    std::mutex lock; // guards the lists and `preferred`
    std::vector<std::shared_ptr<QtCamera>> cameras;
    std::shared_ptr<CaptureDevice> preferred;
    bool started = false;        // on the media thread
    QMediaDevices* devices = nullptr;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Keeps the devices still listed, makes the new ones and marks the gone ones; on the media
// thread. New devices and gone ones are announced when `announce`.
template <class Device, class QtDevice>
void update(std::vector<std::shared_ptr<Device>>& list, const QList<QtDevice>& now, bool announce)
{
    std::vector<std::shared_ptr<Device>> next;
    std::vector<std::shared_ptr<Device>> added;
    for (const QtDevice& d : now) {
        const QString id = QString::fromUtf8(d.id());
        const auto known = std::find_if(list.begin(), list.end(), [&](const auto& device) { return device->uniqueID() == id; });
        if (known != list.end()) {
            next.push_back(*known);
        } else {
            next.push_back(Device::make(d));
            added.push_back(next.back());
        }
    }
    std::vector<std::shared_ptr<Device>> gone;
    for (const auto& device : list)
        if (std::find(next.begin(), next.end(), device) == next.end())
            gone.push_back(device);
    {
        std::lock_guard guard(registry().lock);
        list = std::move(next);
    }
    if (!announce)
        return;
    for (const auto& device : gone)
        device->markGone();
    for (const auto& device : added)
        DeviceEvents::post({DeviceEvent::Kind::connected, device});
}

// On the media thread.
void refreshCameras(bool announce)
{
    Registry& r = registry();
    update(r.cameras, QMediaDevices::videoInputs(), announce);
    const QString preferred = QString::fromUtf8(QMediaDevices::defaultVideoInput().id());
    std::lock_guard guard(r.lock);
    r.preferred.reset();
    for (const auto& camera : r.cameras)
        if (!preferred.isEmpty() && camera->uniqueID() == preferred)
            r.preferred = camera;
}

// False when Qt Multimedia cannot run.
bool start()
{
    return QtMediaThread::run([] {
        Registry& r = registry();
        if (r.started)
            return;
        r.started = true;
        r.devices = new QMediaDevices;
        // Queued: the lists are read again from the event loop, never inside the signal, whose
        // emitter holds locks that reading them takes too.
        QObject::connect(r.devices, &QMediaDevices::videoInputsChanged, r.devices, [] { refreshCameras(true); },
                         Qt::QueuedConnection);
        refreshCameras(false);
        QtMediaThread::atEnd([] {
            Registry& reg = registry();
            delete std::exchange(reg.devices, nullptr);
        });
    });
}

template <class Device>
std::vector<std::shared_ptr<CaptureDevice>> listed(const std::vector<std::shared_ptr<Device>>& list)
{
    std::lock_guard guard(registry().lock);
    return {list.begin(), list.end()};
}

} // namespace

std::vector<std::shared_ptr<CaptureDevice>> cameras()
{
    if (!start())
        return {};
    return listed(registry().cameras);
}

std::shared_ptr<CaptureDevice> systemPreferredCamera()
{
    if (!start())
        return nullptr;
    std::lock_guard guard(registry().lock);
    return registry().preferred;
}

} // namespace kestrine::platform::capture::QtDevices
