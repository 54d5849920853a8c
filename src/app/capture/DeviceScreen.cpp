/*
 * Finds the screens of attached devices, captures them, and serves scaled stills from them. A
 * capture stores its newest frame under a lock as its session delivers them, and also hands each
 * one to an optional handler. The preview keeps one capture open between requests: it starts it on
 * a pool thread, takes the outcome back on the main thread, and closes it once requests have
 * ceased for long enough. The preview's own state has no lock, so with the system clock its calls
 * belong on the main thread.
 */
#include "app/capture/DeviceScreen.h"

#include "app/capture/MainThread.h"
#include "core/capture/RecorderError.h"
#include "platform/capture/DeviceDiscovery.h"
#include "platform/capture/HostClock.h"
#include "platform/image/Image.h"
#include "platform/image/RenderContext.h"
#include "platform/log/AppLog.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace kestrine {

using namespace platform::capture;
namespace image = platform::image;
namespace media = platform::media;

namespace {

using WallClock = std::chrono::system_clock;

// Deadlines are on the wall clock, sleeps on the monotonic one.
WallClock::time_point deadlineAfter(double seconds)
{
    return WallClock::now() + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

// ---- DeviceScreens ----

namespace DeviceScreens {

// A failure is only logged: the caller isn't told, and later searches run as usual.
void allow(const SyntheticChoice& choice)
{
    const int status = AttachedDevices::allow(choice);
    if (status != 0)
        AppLog::write(QStringLiteral("iPhone/iPad screens: allow failed (%1)").arg(status));
}

// Each call searches with a new session, so nothing is remembered between calls. Muxed external
// devices are the ones sought.
std::vector<std::shared_ptr<CaptureDevice>> devices(const SyntheticChoice& choice)
{
    return DiscoverySession({QString(DeviceType::external)}, MediaType::muxed, choice).devices();
}

// Blocks the calling thread, searching about every 250 ms. With 1 second and quick searches it
// looks at about 0, 250, 500, 750 and 1000 ms, then returns null. Zero seconds still gives one
// search.
std::shared_ptr<CaptureDevice> waitForDevice(double seconds, const SyntheticChoice& choice)
{
    const auto deadline = deadlineAfter(seconds);
    while (true) {
        // Read before the search, so the last search always begins at or after the deadline; a
        // device that turns up during the final sleep is still found.
        const bool early = WallClock::now() < deadline;
        const auto found = devices(choice);
        if (early && found.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            continue;
        }
        return found.empty() ? nullptr : found.front();
    }
}

} // namespace DeviceScreens

// ---- DeviceScreenCapture ----

DeviceScreenCapture::DeviceScreenCapture()
    : queue_(std::make_shared<platform::dispatch::SerialQueue>("kestrine.device-screen"))
    , audioQueue_(std::make_shared<platform::dispatch::SerialQueue>("kestrine.device-sound"))
{
}

DeviceScreenCapture::~DeviceScreenCapture()
{
    // The delegates reach this object: none may run once it has gone.
    stop();
}

// Blocks until the first frame and returns its size, or nothing once the timeout has passed. After
// a timeout the session is still running, so the caller has to stop it. The handlers are read on
// the queues without a lock: set them before calling this.
std::optional<QSize> DeviceScreenCapture::start(const std::shared_ptr<CaptureDevice>& device, bool withSound,
                                                double timeout)
{
    session_.beginConfiguration();
    // Both failures leave the configuration open: the caller drops this capture.
    const auto input = CaptureDeviceInput::make(device);
    if (!session_.canAddInput(input))
        throw RecorderError::writerFailed(QStringLiteral("can't use ") + device->localizedName());
    session_.addInput(input);

    auto video = std::make_shared<VideoDataOutput>();
    // A slow onFrame loses frames instead of letting them pile up behind it.
    video->setAlwaysDiscardsLateVideoFrames(true);
    video->setSampleBufferDelegate(
        [this](const VideoDataOutput::Sample& sample) {
            {
                // The lock covers only the two fields and is released before onFrame runs, so the
                // handler may call latest() or frames() without deadlock.
                std::lock_guard guard(lock_);
                latest_ = sample.pixelBuffer;
                ++frames_;
            }
            if (onFrame)
                onFrame(sample.pixelBuffer, sample.presentationTime);
        },
        {}, queue_);
    // A refused output is no error here: no frame comes, and the wait below ends with nothing.
    if (session_.canAddOutput(video))
        session_.addOutput(video);

    if (withSound) {
        auto sound = std::make_shared<AudioDataOutput>();
        // Interleaved: the one layout our sound buffers have.
        sound->setSampleFormat(media::SampleFormat::float32);
        sound->setSampleBufferDelegate(
            [this](const std::shared_ptr<const media::AudioBuffer>& buffer) {
                if (onAudio)
                    onAudio(buffer);
            },
            audioQueue_);
        // If the sound output is refused, the capture goes on with the picture alone.
        if (session_.canAddOutput(sound))
            session_.addOutput(sound);
    }
    session_.commitConfiguration();
    session_.startRunning();

    // Polls the field that the video delegate fills, every 100 ms.
    const auto deadline = deadlineAfter(timeout);
    while (WallClock::now() < deadline) {
        if (const auto frame = latest())
            return QSize(frame->width(), frame->height());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// The order matters: the session stops first, then an empty job on each serial queue waits for the
// callbacks queued before it. Don't call it from onFrame or onAudio, which run on the very queues
// it waits for.
void DeviceScreenCapture::stop()
{
    session_.stopRunning();
    queue_->sync([] {});
    audioQueue_->sync([] {});
}

std::shared_ptr<const image::PixelBuffer> DeviceScreenCapture::latest() const
{
    std::lock_guard guard(lock_);
    return latest_;
}

int DeviceScreenCapture::frames() const
{
    std::lock_guard guard(lock_);
    return frames_;
}

// ---- PreviewClock ----

PreviewClock::Job& PreviewClock::Job::operator=(Job&& other) noexcept
{
    // Assigning a new job cancels the one held before. Without the self check, assigning a job to
    // itself would cancel it.
    if (this != &other) {
        cancel();
        alive_ = std::move(other.alive_);
    }
    return *this;
}

// The timer itself is not removed: it still fires, finds the shared flag false and does nothing.
// An empty or already cancelled job is left as it is.
void PreviewClock::Job::cancel()
{
    if (alive_)
        *alive_ = false;
    alive_.reset();
}

namespace {

class SystemClock final : public PreviewClock {
public:
    double now() override { return HostClock::seconds(); }
    Job after(double seconds, std::function<void()> work) override
    {
        auto alive = std::make_shared<std::atomic<bool>>(true);
        // The timer needs a thread with an event loop, so it is created on the main thread
        // whichever thread asks. The delay therefore counts from when the post runs; 0.25 seconds
        // becomes 250 ms.
        MainThread::post([alive, seconds, work = std::move(work)] {
            QTimer::singleShot(int(std::lround(seconds * 1000)), QCoreApplication::instance(), [alive, work] {
                if (*alive)
                    work();
            });
        });
        return Job(alive);
    }
};

} // namespace

std::shared_ptr<PreviewClock> PreviewClock::system()
{
    return std::make_shared<SystemClock>();
}

// ---- DevicePreview ----

DevicePreview& DevicePreview::shared()
{
    // Held by a shared_ptr because weak_from_this() yields an empty pointer for an object that
    // none owns.
    static const auto preview = std::make_shared<DevicePreview>(PreviewClock::system());
    return *preview;
}

// An empty lookup is replaced by a search through the attached screens for the matching id.
DevicePreview::DevicePreview(std::shared_ptr<PreviewClock> clock, DeviceLookup lookup, double timeout)
    : clock_(std::move(clock))
    , lookup_(lookup ? std::move(lookup) : DeviceLookup([](const QString& id) -> std::shared_ptr<CaptureDevice> {
          for (const auto& device : DeviceScreens::devices())
              if (device->uniqueID() == id)
                  return device;
          return nullptr;
      }))
    , timeout_(timeout)
    , lastAsked_(clock_->now())
{
}

DevicePreview::~DevicePreview()
{
    stop();
}

// Calls `done` at once if a capture is open or the device isn't found, and otherwise later, from
// the main thread. A request made while a capture is still starting gets nothing until its first
// frame is in; it does not wait.
void DevicePreview::still(const QString& deviceID, StillHandler done)
{
    lastAsked_ = clock_->now();
    // One capture at a time: asking for another device closes the current one.
    if (deviceID_ != deviceID)
        stop();
    if (capture_) {
        done(render());
        return;
    }
    const auto device = lookup_(deviceID);
    if (!device) {
        done(std::nullopt);
        return;
    }
    auto capture = std::make_shared<DeviceScreenCapture>();
    // Stored before the start has finished, so a second request doesn't open a second capture, and
    // started() can tell whether this one is still current.
    capture_ = capture;
    deviceID_ = deviceID;
    // The start waits for a first picture: off the main thread, which gets the outcome back.
    const std::weak_ptr<DevicePreview> weak = weak_from_this();
    const double timeout = timeout_;
    QThreadPool::globalInstance()->start([weak, capture, device, timeout, done = std::move(done)]() mutable {
        bool succeeded = false;
        try {
            // Picture only. A timeout and an exception both count as failure.
            succeeded = capture->start(device, false, timeout).has_value();
        } catch (const std::exception&) {
            succeeded = false;
        }
        MainThread::post([weak, capture, succeeded, done = std::move(done)] {
            const auto self = weak.lock();
            // The preview went away during the start: the capture is stopped here, and `done` is
            // still called.
            if (!self) {
                capture->stop();
                done(std::nullopt);
                return;
            }
            self->started(capture, succeeded, done);
        });
    });
}

void DevicePreview::started(const std::shared_ptr<DeviceScreenCapture>& capture, bool succeeded, StillHandler done)
{
    // Another still or a stop took the preview over while this capture started: that one's
    // capture and picture are not this start's to stop or to give.
    if (capture_ != capture) {
        done(std::nullopt);
        return;
    }
    if (!succeeded) {
        // Clears the capture, so the next request tries afresh.
        stop();
        done(std::nullopt);
        return;
    }
    scheduleCloser();
    done(render());
}

// Each check either closes the preview or books the next check, so requests only need to update
// lastAsked_. With an interval of 2 and a limit of 5, a last request at 0 is checked at 2 and 4
// and closed at 6.
void DevicePreview::scheduleCloser()
{
    const std::weak_ptr<DevicePreview> weak = weak_from_this();
    closer_ = clock_->after(closerInterval, [weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (self->clock_->now() - self->lastAsked_ > idleLimit)
            self->stop();
        else
            self->scheduleCloser();
    });
}

void DevicePreview::stop()
{
    // May run from inside the closer itself, where it only clears the flag. With no capture open,
    // the rest has no effect.
    closer_.cancel();
    if (const auto capture = std::exchange(capture_, nullptr))
        capture->stop();
    deviceID_.reset();
}

std::optional<image::Bitmap> DevicePreview::render() const
{
    const auto frame = capture_ ? capture_->latest() : nullptr;
    if (!frame)
        return std::nullopt;
    return scaledStill(frame, maxSide);
}

// Shrinks so the longer side fits maxSide, and never enlarges. A 1170x2532 frame with maxSide 600
// has scale 600/2532, about 0.237, giving 277x600, as the width of 277.25 is rounded to whole
// pixels. The frame must not be null.
image::Bitmap scaledStill(const std::shared_ptr<const image::PixelBuffer>& frame, double maxSide)
{
    const double scale = std::min(1.0, maxSide / std::max(frame->width(), frame->height()));
    const image::Image scaled = image::Image::fromPixelBuffer(frame).transformed(QTransform::fromScale(scale, scale));
    return image::RenderContext().createBitmap(
        scaled, QRectF(0, 0, std::round(frame->width() * scale), std::round(frame->height() * scale)));
}

} // namespace kestrine
