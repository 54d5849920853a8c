/*
 * Makes pictures and sound without hardware and hands them to a SampleSink. startStream() wraps
 * the device and the sink in a Stream whose producer thread, or two for the attached device,
 * loops: wait for the next tick or buffer end, check the device's hooks, take a pooled buffer,
 * fill it, stamp it on the sink's clock and deliver it. The hooks kept here are atomics or an
 * error text behind a lock, so other threads can set them while a loop runs. A stream ends itself
 * once the device's generation differs from the one it started with. The SyntheticDevices
 * functions hold one object per device and the locked answers about access.
 */
#include "platform/capture/synthetic/SyntheticDevices.h"

#include "platform/capture/AudioTimestamper.h"
#include "platform/capture/CapturePools.h"
#include "platform/capture/CaptureThread.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/synthetic/PatternFrames.h"
#include "platform/capture/synthetic/SyntheticTone.h"

#include <array>
#include <cmath>

namespace kestrine::platform::capture {

namespace {

// Camera frames wait in the output's queue, with the consumer (the newest camera picture) and
// in a writer's queue; more than this held at once means the consumer is not keeping up.
constexpr int cameraPoolLimit = 16;
// 0.64 s of sound may wait for the consumer before buffers are lost.
constexpr int microphonePoolLimit = 64;
// A reader woken late finds at most 0.2 s of buffers kept for it; older ones were overwritten.
constexpr int microphoneBacklog = 20;

CaptureDeviceFormat format30(int width, int height)
{
    return {width, height, {FrameRateRange::between(30, 30)}};
}

} // namespace

// ---- SyntheticDevice ----

void SyntheticDevice::disconnect()
{
    // A stream compares this number, not the connected flag, so one started at generation 0 still
    // ends at its next check if reconnect() follows at once.
    ++generation_;
    setConnected(false);
}

void SyntheticDevice::reconnect()
{
    setConnected(true);
}

void SyntheticDevice::failWithRuntimeError(const QString& description)
{
    std::lock_guard guard(errorLock_);
    runtimeError_ = description;
}

std::optional<QString> SyntheticDevice::takeRuntimeError()
{
    std::lock_guard guard(errorLock_);
    // Reading and clearing happen under one lock, so a failure set once reaches one stream once;
    // later calls get none until it is set again.
    return std::exchange(runtimeError_, std::nullopt);
}

void SyntheticDevice::restore()
{
    stopsDelivering_ = false;
    refusesInput_ = false;
    // Must be cleared before lockForConfiguration() below, which the hook would make fail.
    lockFails_ = false;
    {
        std::lock_guard guard(errorLock_);
        runtimeError_.reset();
    }
    // This does not touch generation_, so streams that were running before a disconnect stay
    // ended.
    reconnect();
    setSuspended(false);
    if (!formats().empty()) {
        lockForConfiguration();
        setActiveFormat(formats().front());
        unlockForConfiguration();
    }
}

// ---- SyntheticCamera ----

class SyntheticCamera::Stream final : public DeviceStream {
public:
    // The thread's function owns both pointers, so camera and sink live as long as it does, and
    // run() can work with plain references.
    Stream(std::shared_ptr<SyntheticCamera> camera, std::shared_ptr<SampleSink> sink)
        : thread_([camera = std::move(camera), sink = std::move(sink)](CaptureThread::Control& control) {
              run(*camera, *sink, control);
          })
    {
    }

private:
    static void run(SyntheticCamera& camera, SampleSink& sink, CaptureThread::Control& control)
    {
        const int generation = camera.generation();
        PatternFrames frames(cameraPoolLimit);
        // The frame duration is read anew for every tick, so a changed rate takes effect from the
        // next wait on.
        while (const auto tick = frames.nextTick(control, camera.activeVideoMinFrameDuration())) {
            if (camera.generation() != generation)
                return;
            // Checked after the generation, so a dead stream leaves the error for the next one,
            // and before delivers(), so even a suspended camera fails.
            if (const auto error = camera.takeRuntimeError()) {
                sink.failed(DeviceError(*error));
                return;
            }
            // No number is used here: after a silent spell the pictures go on with the next
            // number, whereas a dropped frame below leaves a gap.
            if (!camera.delivers())
                continue;
            if (camera.takeDrop()) {
                frames.skip();
                sink.videoDropped();
                continue;
            }
            const CaptureDeviceFormat format = camera.activeFormat();
            auto frame = frames.frame(format.width, format.height, *tick, camera.dark_);
            if (!frame) {
                sink.videoDropped();
                continue;
            }
            // The tick is the exact grid time, not the moment of waking, so thread delays do not
            // show in the stamps.
            sink.video(frame, sink.clock().fromHostTime(*tick));
        }
    }

    CaptureThread thread_;
};

bool SyntheticCamera::takeDrop()
{
    // A failed exchange reloads left, so the loop retries with the current count, and the
    // subtraction never takes it below 0. left keeps the value from before the subtraction: with 1
    // pending the count becomes 0 and the result is true; the next call finds 0 and returns false.
    int left = drops_.load();
    while (left > 0 && !drops_.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

void SyntheticCamera::restore()
{
    dark_ = false;
    drops_ = 0;
    SyntheticDevice::restore();
}

std::unique_ptr<DeviceStream> SyntheticCamera::startStream(std::shared_ptr<SampleSink> sink)
{
    return std::make_unique<Stream>(std::static_pointer_cast<SyntheticCamera>(shared_from_this()), std::move(sink));
}

// ---- SyntheticMicrophone ----

class SyntheticMicrophone::Stream final : public DeviceStream {
public:
    Stream(std::shared_ptr<SyntheticMicrophone> microphone, std::shared_ptr<SampleSink> sink)
        : thread_([microphone = std::move(microphone), sink = std::move(sink)](CaptureThread::Control& control) {
              run(*microphone, *sink, control);
          })
    {
    }

private:
    static constexpr int buffersPerSecond = sampleRate / framesPerBuffer;
    // 48000 / 1000 = 48 samples, a whole number, which lets one stored wave repeat without a step.
    static constexpr int period = int(sampleRate / frequency); // samples of one wave of the tone

    // Buffer b holds the sound of host time [b / 100 s, (b + 1) / 100 s); it is complete at its end.
    static std::int64_t buffersBefore(double hostSeconds) { return std::int64_t(std::floor(hostSeconds * buffersPerSecond)); }

    static void run(SyntheticMicrophone& microphone, SampleSink& sink, CaptureThread::Control& control)
    {
        const int generation = microphone.generation();
        std::array<std::int16_t, period> wave{};
        // The peak, at i = 12, is 0.25 × 32767 = 8191.75, stored as 8192.
        for (int i = 0; i < period; ++i)
            wave[std::size_t(i)] = std::int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * i / period)));
        const media::AudioFormat format{sampleRate, 2, media::SampleFormat::int16};
        AudioBufferPool pool(format, framesPerBuffer, microphonePoolLimit);
        AudioTimestamper stamper(sampleRate);

        // next is the buffer whose time is now running: at 12.345 s it is 1234, covering 12.34 s
        // to 12.35 s, and the loop first wakes for 12.35 s. The first buffer can therefore begin
        // before the stream did.
        std::int64_t next = buffersBefore(HostClock::seconds());
        while (control.sleepUntil(double(next + 1) / buffersPerSecond)) {
            // Read again because a late wake can find several buffers due. If rounding still gives
            // next, the inner loop does nothing and the same end is waited for again.
            const std::int64_t complete = buffersBefore(HostClock::seconds());
            // If next is 1000 and complete is 1050, next jumps to 1030 and the 30 oldest buffers
            // are never made.
            if (complete - next > microphoneBacklog)
                next = complete - microphoneBacklog;
            for (; next < complete; ++next) {
                if (microphone.generation() != generation)
                    return;
                if (const auto error = microphone.takeRuntimeError()) {
                    sink.failed(DeviceError(*error));
                    return;
                }
                if (!microphone.delivers())
                    continue;
                const auto buffer = pool.take();
                if (!buffer)
                    continue; // lost: the consumer still holds every buffer
                std::int16_t* samples = buffer->int16s();
                // The phase comes from the absolute sample number, so the tone stays in step with
                // the host clock across lost buffers. Since 480 is ten waves of 48 samples, each
                // buffer starts at wave[0].
                const std::int64_t first = next * framesPerBuffer;
                for (int i = 0; i < framesPerBuffer; ++i)
                    samples[2 * i] = samples[2 * i + 1] = wave[std::size_t((first + i) % period)];
                const media::MediaTime start = sink.clock().fromHostTime(media::MediaTime(next, buffersPerSecond));
                buffer->time = stamper.stamp(start.seconds(), framesPerBuffer);
                sink.audio(buffer);
            }
        }
    }

    CaptureThread thread_;
};

std::unique_ptr<DeviceStream> SyntheticMicrophone::startStream(std::shared_ptr<SampleSink> sink)
{
    return std::make_unique<Stream>(std::static_pointer_cast<SyntheticMicrophone>(shared_from_this()),
                                    std::move(sink));
}

// ---- SyntheticAttachedDevice ----

class SyntheticAttachedDevice::Stream final : public DeviceStream {
public:
    // Both lambdas copy the pointers instead of moving them, because each thread needs its own
    // share of the device and the sink. The sink can thus be called from two threads at the same
    // time.
    Stream(std::shared_ptr<SyntheticAttachedDevice> device, std::shared_ptr<SampleSink> sink)
        : pictures_([device, sink](CaptureThread::Control& control) { runPictures(*device, *sink, control); })
        , sound_([device, sink](CaptureThread::Control& control) { runSound(*device, *sink, control); })
    {
    }

private:
    static constexpr int buffersPerSecond = sampleRate / framesPerBuffer;

    static void runPictures(SyntheticAttachedDevice& device, SampleSink& sink, CaptureThread::Control& control)
    {
        const int generation = device.generation();
        PatternFrames frames(cameraPoolLimit);
        while (const auto tick = frames.nextTick(control, media::MediaTime(1, 30))) {
            if (device.generation() != generation)
                return;
            if (!device.delivers())
                continue;
            auto frame = frames.frame(width, height, *tick, false);
            if (!frame) {
                sink.videoDropped();
                continue;
            }
            sink.video(frame, sink.clock().fromHostTime(*tick));
        }
    }

    static void runSound(SyntheticAttachedDevice& device, SampleSink& sink, CaptureThread::Control& control)
    {
        const int generation = device.generation();
        const media::AudioFormat format{sampleRate, 2, media::SampleFormat::float32};
        AudioBufferPool pool(format, framesPerBuffer, microphonePoolLimit);
        AudioTimestamper stamper(sampleRate);
        std::int64_t next = std::int64_t(std::floor(HostClock::seconds() * buffersPerSecond));
        while (control.sleepUntil(double(next + 1) / buffersPerSecond)) {
            const std::int64_t first = next * framesPerBuffer;
            const media::MediaTime start(next, buffersPerSecond);
            // Advanced before the checks, so a buffer that is withheld or lost is passed over, not
            // retried. It moves by one per wake with no backlog limit, so a late thread goes
            // through each missed buffer in turn.
            ++next;
            if (device.generation() != generation)
                return;
            if (!device.delivers())
                continue;
            const auto buffer = pool.take();
            if (!buffer)
                continue;
            // 48000 / 660 is about 72.7 samples, not a whole number, so one stored wave as in the
            // microphone would not join up; the tone is computed from the absolute sample number
            // instead.
            SyntheticTone::fillStereo(buffer->floats(), framesPerBuffer, first, sampleRate, frequency, amplitude);
            buffer->time = stamper.stamp(sink.clock().fromHostTime(start).seconds(), framesPerBuffer);
            sink.audio(buffer);
        }
    }

    CaptureThread pictures_;
    CaptureThread sound_;
};

std::unique_ptr<DeviceStream> SyntheticAttachedDevice::startStream(std::shared_ptr<SampleSink> sink)
{
    return std::make_unique<Stream>(std::static_pointer_cast<SyntheticAttachedDevice>(shared_from_this()),
                                    std::move(sink));
}

// ---- The devices ----

struct SyntheticDevicesAccess {
    static std::shared_ptr<SyntheticCamera> camera(CaptureDevice::Description d)
    {
        // make_shared could not reach the private constructor; this struct can, as a friend.
        return std::shared_ptr<SyntheticCamera>(new SyntheticCamera(std::move(d)));
    }
    static std::shared_ptr<SyntheticMicrophone> microphone(CaptureDevice::Description d)
    {
        return std::shared_ptr<SyntheticMicrophone>(new SyntheticMicrophone(std::move(d)));
    }
    static std::shared_ptr<SyntheticAttachedDevice> attached(CaptureDevice::Description d)
    {
        return std::shared_ptr<SyntheticAttachedDevice>(new SyntheticAttachedDevice(std::move(d)));
    }
};

namespace {

struct Hooks {
    std::mutex lock; // guards everything below
    AuthorizationStatus cameraAccess = AuthorizationStatus::authorized;
    AuthorizationStatus microphoneAccess = AuthorizationStatus::authorized;
    std::shared_ptr<CaptureDevice> preferredCamera;
    int allowStatus = 0;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}

} // namespace

namespace SyntheticDevices {

std::shared_ptr<SyntheticCamera> camera()
{
    // Built on the first call and kept in a static, so each caller gets the same object and hooks
    // set in one place act on streams started in another.
    static const auto device = SyntheticDevicesAccess::camera({
        QStringLiteral("synthetic-camera"),
        QStringLiteral("Synthetic Camera"),
        QStringLiteral("Synthetic1,1"),
        DeviceType::builtInWideAngleCamera,
        MediaType::video,
        {format30(1280, 720), format30(1920, 1080), format30(3840, 2160)},
    });
    return device;
}

std::shared_ptr<SyntheticCamera> externalCamera()
{
    static const auto device = SyntheticDevicesAccess::camera({
        QStringLiteral("synthetic-external-camera"),
        QStringLiteral("Synthetic External Camera"),
        QStringLiteral("SyntheticExternal1,1"),
        DeviceType::external,
        MediaType::video,
        {format30(640, 480), format30(1280, 720), format30(1920, 1080)},
    });
    return device;
}

std::shared_ptr<SyntheticMicrophone> microphone()
{
    static const auto device = SyntheticDevicesAccess::microphone({
        QStringLiteral("synthetic-microphone"),
        QStringLiteral("Synthetic Microphone"),
        QStringLiteral("SyntheticMicrophone1,1"),
        DeviceType::builtInMicrophone,
        MediaType::audio,
        {CaptureDeviceFormat{}},
    });
    return device;
}

std::vector<std::shared_ptr<CaptureDevice>> cameras()
{
    return {camera(), externalCamera()};
}

std::shared_ptr<SyntheticAttachedDevice> attachedDevice()
{
    static const auto device = SyntheticDevicesAccess::attached({
        QStringLiteral("synthetic-iphone"),
        QStringLiteral("Synthetic iPhone"),
        QStringLiteral("iPhone15,2"),
        DeviceType::external,
        MediaType::muxed,
        {format30(SyntheticAttachedDevice::width, SyntheticAttachedDevice::height)},
    });
    return device;
}

std::vector<std::shared_ptr<CaptureDevice>> microphones()
{
    return {microphone()};
}

std::vector<std::shared_ptr<CaptureDevice>> attachedDevices()
{
    const auto device = attachedDevice();
    if (!device->isConnected())
        return {};
    return {device};
}

AuthorizationStatus authorizationStatus(MediaType mediaType)
{
    Hooks& h = hooks();
    std::lock_guard guard(h.lock);
    // Everything but audio, muxed included, gets the camera's status.
    return mediaType == MediaType::audio ? h.microphoneAccess : h.cameraAccess;
}

void setAuthorizationStatus(MediaType mediaType, AuthorizationStatus status)
{
    Hooks& h = hooks();
    std::lock_guard guard(h.lock);
    (mediaType == MediaType::audio ? h.microphoneAccess : h.cameraAccess) = status;
}

std::shared_ptr<CaptureDevice> systemPreferredCamera()
{
    Hooks& h = hooks();
    std::lock_guard guard(h.lock);
    return h.preferredCamera;
}

void setSystemPreferredCamera(std::shared_ptr<CaptureDevice> camera)
{
    Hooks& h = hooks();
    std::lock_guard guard(h.lock);
    h.preferredCamera = std::move(camera);
}

int allowStatus()
{
    Hooks& h = hooks();
    std::lock_guard guard(h.lock);
    return h.allowStatus;
}

void setAllowStatus(int status)
{
    Hooks& h = hooks();
    std::lock_guard guard(h.lock);
    h.allowStatus = status;
}

void restore()
{
    // The devices come first, before the hook lock is taken, so their restore() does not run while
    // it is held. A device not used yet is created here.
    camera()->restore();
    externalCamera()->restore();
    microphone()->restore();
    attachedDevice()->restore();
    Hooks& h = hooks();
    std::lock_guard guard(h.lock);
    h.cameraAccess = h.microphoneAccess = AuthorizationStatus::authorized;
    h.preferredCamera.reset();
    h.allowStatus = 0;
}

} // namespace SyntheticDevices

} // namespace kestrine::platform::capture
