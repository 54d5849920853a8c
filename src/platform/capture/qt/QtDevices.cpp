#include "platform/capture/qt/QtDevices.h"

#include "platform/capture/AudioChunker.h"
#include "platform/capture/DeviceDiscovery.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/qt/CameraSysfs.h"
#include "platform/capture/qt/QtMediaThread.h"
#include "platform/capture/qt/QtVideoFrames.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace kestrine::platform::capture::QtDevices {

namespace {

// Camera frames wait in the output's queue, with the consumer and in a writer's queue.
constexpr int cameraPoolLimit = 16;
constexpr int microphoneFramesPerBuffer = 480; // 10 ms
constexpr int microphonePoolLimit = 64;
constexpr media::AudioFormat microphoneFormat{48000, 2, media::SampleFormat::int16};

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
        QtMediaThread::run([&] { open(device, format, frameRate); });
    }

    ~CameraStream() override
    {
        {
            std::lock_guard guard(shared_->lock);
            shared_->stopped = true;
            shared_->pending = QVideoFrame();
        }
        QtMediaThread::run([this] {
            if (camera_)
                camera_->stop();
            if (session_) {
                session_->setCamera(nullptr);
                session_->setVideoSink(nullptr);
            }
            delete session_;
            delete camera_;
            delete videoSink_;
        });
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

    // On the media thread.
    void open(const QCameraDevice& device, const CaptureDeviceFormat& format, double frameRate)
    {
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
    // On the media thread.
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

// ---- Microphones ----

class MicrophoneStream final : public DeviceStream {
public:
    MicrophoneStream(const QAudioDevice& device, std::shared_ptr<SampleSink> sink)
        : sink_(std::move(sink))
        , chunker_(microphoneFormat, microphoneFramesPerBuffer, microphonePoolLimit,
                   [sink = sink_](const std::shared_ptr<media::AudioBuffer>& buffer) { sink->audio(buffer); })
    {
        QtMediaThread::run([&] { open(device); });
    }

    ~MicrophoneStream() override
    {
        QtMediaThread::run([this] {
            if (source_)
                source_->stop();
            delete source_;
            source_ = nullptr;
        });
    }

private:
    // On the media thread.
    void open(const QAudioDevice& device)
    {
        QAudioFormat format;
        format.setSampleRate(microphoneFormat.sampleRate);
        format.setChannelCount(microphoneFormat.channelCount);
        format.setSampleFormat(QAudioFormat::Int16);
        source_ = new QAudioSource(device, format);
        // Small reads keep the stamps close to the sound.
        source_->setBufferSize(microphoneFormat.sampleRate * microphoneFormat.bytesPerFrame() / 25);
        io_ = source_->start();
        if (!io_) {
            // Reported from the event loop: the session is still starting this stream.
            QtMediaThread::post([sink = sink_, name = device.description()] {
                sink->failed(DeviceError(QStringLiteral("%1 could not be started.").arg(name)));
            });
            return;
        }
        scratch_.resize(std::size_t(microphoneFormat.sampleRate / 10 * microphoneFormat.bytesPerFrame()));
        QObject::connect(io_, &QIODevice::readyRead, source_, [this] { read(); });
        QObject::connect(source_, &QAudioSource::stateChanged, source_, [this, name = device.description()](QAudio::State state) {
            if (state == QAudio::StoppedState && source_->error() != QAudio::NoError)
                sink_->failed(DeviceError(QStringLiteral("%1 stopped.").arg(name)));
        });
    }

    // On the media thread.
    void read()
    {
        const qint64 frameBytes = microphoneFormat.bytesPerFrame();
        while (true) {
            const qint64 room = qint64(scratch_.size()) - leftover_;
            const qint64 got = io_->read(scratch_.data() + leftover_, room);
            if (got <= 0)
                return;
            const double arrival = sink_->clock().now().seconds();
            // A read that ends inside a frame keeps the rest for the next one.
            const qint64 total = leftover_ + got;
            const qint64 whole = total / frameBytes * frameBytes;
            if (whole > 0)
                chunker_.append(scratch_.data(), int(whole / frameBytes), arrival);
            leftover_ = total - whole;
            if (leftover_ > 0)
                std::memmove(scratch_.data(), scratch_.data() + whole, std::size_t(leftover_));
            if (got < room)
                return;
        }
    }

    const std::shared_ptr<SampleSink> sink_;
    AudioChunker chunker_; // on the media thread only
    QAudioSource* source_ = nullptr;
    QIODevice* io_ = nullptr;
    std::vector<char> scratch_;
    qint64 leftover_ = 0; // bytes of a frame not yet whole, at the start of scratch_
};

class QtMicrophone final : public CaptureDevice {
public:
    static std::shared_ptr<QtMicrophone> make(const QAudioDevice& device)
    {
        return std::shared_ptr<QtMicrophone>(new QtMicrophone({QString::fromUtf8(device.id()), device.description(), {},
                                                               DeviceType::builtInMicrophone, MediaType::audio,
                                                               {CaptureDeviceFormat{}}},
                                                              device));
    }

    void markGone() { setConnected(false); }

private:
    QtMicrophone(Description description, QAudioDevice device) : CaptureDevice(std::move(description)), device_(std::move(device)) {}

    std::unique_ptr<DeviceStream> startStream(std::shared_ptr<SampleSink> sink) override
    {
        return std::make_unique<MicrophoneStream>(device_, std::move(sink));
    }

    const QAudioDevice device_;
};

// ---- The lists ----

struct Registry {
    std::mutex lock; // guards the lists and `preferred`
    std::vector<std::shared_ptr<QtCamera>> cameras;
    std::vector<std::shared_ptr<QtMicrophone>> microphones;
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
        if (id.endsWith(QLatin1String(".monitor")))
            continue; // an output's monitor, not a microphone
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

void refreshMicrophones(bool announce)
{
    update(registry().microphones, QMediaDevices::audioInputs(), announce);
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
        QObject::connect(r.devices, &QMediaDevices::audioInputsChanged, r.devices, [] { refreshMicrophones(true); },
                         Qt::QueuedConnection);
        refreshCameras(false);
        refreshMicrophones(false);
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

std::vector<std::shared_ptr<CaptureDevice>> microphones()
{
    if (!start())
        return {};
    return listed(registry().microphones);
}

std::shared_ptr<CaptureDevice> systemPreferredCamera()
{
    if (!start())
        return nullptr;
    std::lock_guard guard(registry().lock);
    return registry().preferred;
}

} // namespace kestrine::platform::capture::QtDevices
