/*
 * Simulates screen capture: it provides a made-up layout of displays and windows, and streams
 * test-pattern pictures and a tone from its own threads. startFrames() and startAudio() each run a
 * producer loop inside a QueueFeeder; the loop puts its samples on the caller's serial queue, so
 * the sample handlers run there and not on the producer. Loops and hooks meet in one process-wide
 * Shared, with the layout and the list of running streams behind its lock and the two counters as
 * atomics. Destroying a source stops its thread first and then lets the queue drain.
 */
#include "platform/capture/synthetic/SyntheticDisplays.h"

#include "platform/capture/AudioTimestamper.h"
#include "platform/capture/CapturePools.h"
#include "platform/capture/CaptureThread.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/synthetic/PatternFrames.h"
#include "platform/capture/synthetic/SyntheticTone.h"
#include "platform/capture/synthetic/TestPattern.h"
#include "platform/image/Image.h"
#include "platform/image/RenderContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>

namespace kestrine::platform::capture {

namespace {

// 0.64 s of sound may wait for the consumer before buffers are lost.
constexpr int audioPoolLimit = 64;

// A running stream, as the hooks reach it.
struct RunningStream {
    std::uint32_t displayID = 0;
    std::atomic<bool> gone{false};
};

struct Shared {
    std::mutex lock; // guards layout and streams
    SyntheticDisplays::Layout layout = SyntheticDisplays::defaultLayout();
    // Weak, so the list never keeps an ended stream alive; expired entries are cleared when the
    // next stream starts.
    std::vector<std::weak_ptr<RunningStream>> streams;
    // Process-wide, not per stream: with two streams running, 3 idle frames are shared out between
    // them.
    std::atomic<int> idleFrames{0};
    std::atomic<int> emptyBuffers{0};
};

Shared& shared()
{
    static Shared s;
    return s;
}

// Counts one off `counter` when it is above 0; true then.
bool takeOne(std::atomic<int>& counter)
{
    int left = counter.load();
    while (left > 0 && !counter.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

// A producer thread that hands its samples to a queue: ending it ends the thread, then lets the
// queue deliver what it was already handed, so nothing comes after.
class QueueFeeder {
public:
    QueueFeeder(std::shared_ptr<dispatch::SerialQueue> queue, std::function<void(CaptureThread::Control&)> body)
        : queue_(std::move(queue)), thread_(std::make_unique<CaptureThread>(std::move(body)))
    {
    }
    ~QueueFeeder()
    {
        // The order matters: with the thread gone nothing more is queued from here, so the empty
        // block that sync() waits for comes after every sample handed over. On the queue itself
        // sync() would wait for its own end, hence the test.
        thread_.reset();
        if (!queue_->isCurrent())
            queue_->sync([] {});
    }
    QueueFeeder(const QueueFeeder&) = delete;
    QueueFeeder& operator=(const QueueFeeder&) = delete;

private:
    std::shared_ptr<dispatch::SerialQueue> queue_;
    std::unique_ptr<CaptureThread> thread_;
};

class Frames final : public ScreenFrameSource {
public:
    explicit Frames(ScreenFrameRequest request)
        : stream_(std::make_shared<RunningStream>())
    {
        stream_->displayID = request.filter.display.displayID;
        {
            Shared& s = shared();
            std::lock_guard guard(s.lock);
            std::erase_if(s.streams, [](const auto& w) { return w.expired(); });
            s.streams.push_back(stream_);
        }
        // A copy of its own, because request is moved into the lambda within the same call and the
        // order in which arguments are evaluated is not fixed.
        auto queue = request.queue;
        feeder_ = std::make_unique<QueueFeeder>(
            std::move(queue), [request = std::move(request), stream = stream_](CaptureThread::Control& control) {
                run(request, *stream, control);
            });
    }

private:
    static void run(const ScreenFrameRequest& request, RunningStream& stream, CaptureThread::Control& control)
    {
        const StreamConfiguration& c = request.configuration;
        // A missing, zero or negative interval falls back to 30 frames a second.
        const media::MediaTime interval = c.minimumFrameInterval.isNumeric() && c.minimumFrameInterval.value > 0
            ? c.minimumFrameInterval
            : media::MediaTime(1, 30);
        PatternFrames frames(std::max(1, c.queueDepth));
        while (const auto tick = frames.nextTick(control, interval)) {
            // Noticed at the next tick, so a removal can take about one interval to show. onStop
            // is called on this thread, while samples go through the queue.
            if (stream.gone) {
                if (request.onStop)
                    request.onStop(DeviceError(QStringLiteral("The display was disconnected.")));
                return;
            }
            ScreenSample sample;
            sample.presentationTime = *tick;
            // An idle sample carries no picture and uses no number, so the numbers go on without a
            // gap; a tick lost for want of a buffer does leave one.
            if (takeOne(shared().idleFrames)) {
                sample.status = ScreenFrameStatus::idle;
            } else {
                auto frame = frames.frame(c.width, c.height, *tick, false);
                if (!frame)
                    continue; // the owner still holds every picture: this tick is lost
                sample.status = ScreenFrameStatus::complete;
                sample.pixelBuffer = std::move(frame);
            }
            request.queue->async([handler = request.onSample, sample = std::move(sample)] { handler(sample); });
        }
    }

    std::shared_ptr<RunningStream> stream_;
    std::unique_ptr<QueueFeeder> feeder_;
};

class Tone final : public ComputerAudioSource {
public:
    Tone(ComputerAudioHandler handler, std::shared_ptr<dispatch::SerialQueue> queue)
        : feeder_(queue, [handler = std::move(handler), queue](CaptureThread::Control& control) {
              run(handler, *queue, control);
          })
    {
    }

private:
    static constexpr int buffersPerSecond = SyntheticDisplays::audioSampleRate / SyntheticDisplays::audioFramesPerBuffer;

    static void run(const ComputerAudioHandler& handler, dispatch::SerialQueue& queue, CaptureThread::Control& control)
    {
        using namespace SyntheticDisplays;
        const media::AudioFormat format{audioSampleRate, 2, media::SampleFormat::float32};
        AudioBufferPool pool(format, audioFramesPerBuffer, audioPoolLimit);
        AudioTimestamper stamper(audioSampleRate);
        std::int64_t next = std::int64_t(std::floor(HostClock::seconds() * buffersPerSecond));
        while (control.sleepUntil(double(next + 1) / buffersPerSecond)) {
            // next stays as it is, so the empty buffer comes in addition to buffer next: with 2
            // asked for, two empty ones go out and then that buffer, all for the same wake time.
            if (takeOne(shared().emptyBuffers)) {
                auto empty = std::make_shared<media::AudioBuffer>(format, HostClock::now(), 0);
                queue.async([handler, empty] { handler(empty); });
                continue;
            }
            const auto buffer = pool.take();
            const std::int64_t first = next * audioFramesPerBuffer;
            const double measuredStart = double(next) / buffersPerSecond;
            // Moves on before the test, so a lost buffer leaves a hole in the tone and is not sent
            // late.
            ++next;
            if (!buffer)
                continue; // lost: the consumer still holds every buffer
            SyntheticTone::fillStereo(buffer->floats(), audioFramesPerBuffer, first, audioSampleRate, audioFrequency,
                                      audioAmplitude);
            buffer->time = stamper.stamp(measuredStart, audioFramesPerBuffer);
            queue.async([handler, buffer] { handler(buffer); });
        }
    }

    QueueFeeder feeder_;
};

} // namespace

namespace SyntheticDisplays {

Layout defaultLayout()
{
    Layout l;
    l.displays = {{1, QRectF(0, 0, 1920, 1080), 1920, 1080}};
    l.screens = {{1, QStringLiteral("Synthetic Display"), 1}};
    l.mainDisplayID = 1;
    const RunningApplication notes{4101, QStringLiteral("notes"), QStringLiteral("Notes")};
    const RunningApplication browser{4102, QStringLiteral("browser"), QStringLiteral("Browser")};
    l.windows = {
        {101, QRectF(200, 150, 800, 600), QStringLiteral("Shopping list"), notes, 0, true},
        {102, QRectF(900, 300, 960, 700), QStringLiteral("Start page"), browser, 0, true},
    };
    return l;
}

Layout layout()
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    return s.layout;
}

void setLayout(Layout layout)
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    s.layout = std::move(layout);
}

void sendIdleFrames(int count)
{
    // Replaces what was left of an earlier request instead of adding to it; a negative count means
    // none.
    shared().idleFrames = std::max(0, count);
}

void sendEmptyAudioBuffers(int count)
{
    shared().emptyBuffers = std::max(0, count);
}

void removeDisplay(std::uint32_t displayID)
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    // Windows, screens and mainDisplayID stay as they are; only displays and the matching streams
    // change, both under one lock.
    std::erase_if(s.layout.displays, [&](const ScreenDisplay& d) { return d.displayID == displayID; });
    for (const auto& weak : s.streams)
        if (const auto stream = weak.lock(); stream && stream->displayID == displayID)
            stream->gone = true;
}

void restore()
{
    Shared& s = shared();
    {
        std::lock_guard guard(s.lock);
        // A stream already marked gone stays so; a new one has to be started.
        s.layout = defaultLayout();
    }
    s.idleFrames = 0;
    s.emptyBuffers = 0;
}

ShareableContent content(ShareableContent::Options options)
{
    // A copy taken under the lock, so the filtering below sees one layout even if setLayout() runs
    // meanwhile.
    const Layout l = layout();
    ShareableContent c;
    c.displays = l.displays;
    for (const ScreenWindow& w : l.windows) {
        if (options.onScreenWindowsOnly && !w.isOnScreen)
            continue;
        if (options.excludingDesktopWindows && w.windowLayer < 0)
            continue;
        c.windows.push_back(w);
    }
    // Given only the windows that passed the filters, not the whole layout.
    c.applications = owningApplications(c.windows);
    return c;
}

std::unique_ptr<ScreenFrameSource> startFrames(ScreenFrameRequest request)
{
    return std::make_unique<Frames>(std::move(request));
}

std::unique_ptr<ComputerAudioSource> startAudio(ComputerAudioHandler handler, std::shared_ptr<dispatch::SerialQueue> queue)
{
    return std::make_unique<Tone>(std::move(handler), std::move(queue));
}

image::Bitmap captureImage(const ContentFilter&, const StreamConfiguration& configuration)
{
    // The filter is ignored: the picture is always number 0 of the pattern, at least 1 × 1 even
    // for a size of 0.
    const auto frame = TestPattern::make(std::max(1, configuration.width), std::max(1, configuration.height), 0);
    return image::RenderContext().createBitmap(image::Image::fromPixelBuffer(frame),
                                               QRectF(0, 0, frame->width(), frame->height()));
}

} // namespace SyntheticDisplays

} // namespace kestrine::platform::capture
