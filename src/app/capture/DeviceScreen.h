#pragma once
// The screens of phones and tablets attached by cable, offered as capture devices of the muxed
// kind (picture and sound):
//   DeviceScreens        allowing such devices and waiting for the first one
//   DeviceScreenCapture  one capture of one device in a session of its own; keeps the newest
//                        picture and counts them, and hands pictures and sound to callbacks
//   DevicePreview        the shared still-maker of the source preview, confined to the main
//                        thread; it keeps a capture without sound open between stills and
//                        closes it 20 to 25 s after the last one was asked for
// This system has no such devices; only the synthetic one appears (SyntheticDevices).
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureOutput.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/SyntheticChoice.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/image/Bitmap.h"
#include "platform/image/PixelBuffer.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaTime.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrine {

namespace DeviceScreens {

// Lets capture sessions see attached devices; a failure only writes "iPhone/iPad screens:
// allow failed (<status>)" to the diagnostic log.
void allow(const platform::capture::SyntheticChoice& choice = platform::capture::SyntheticChoice::current());
// The first attached device, looking every 0.25 s until `seconds` have passed on the wall
// clock and once more after; none when there is none. Blocks: not on the main thread.
std::shared_ptr<platform::capture::CaptureDevice> waitForDevice(
    double seconds, const platform::capture::SyntheticChoice& choice = platform::capture::SyntheticChoice::current());
// The attached devices listed now.
std::vector<std::shared_ptr<platform::capture::CaptureDevice>> devices(
    const platform::capture::SyntheticChoice& choice = platform::capture::SyntheticChoice::current());

} // namespace DeviceScreens

class DeviceScreenCapture {
public:
    using FrameHandler = std::function<void(const std::shared_ptr<const platform::image::PixelBuffer>&,
                                            const platform::media::MediaTime&)>;
    using AudioHandler = std::function<void(const std::shared_ptr<const platform::media::AudioBuffer>&)>;

    DeviceScreenCapture();
    ~DeviceScreenCapture();
    DeviceScreenCapture(const DeviceScreenCapture&) = delete;
    DeviceScreenCapture& operator=(const DeviceScreenCapture&) = delete;

    // Set before start(). Called on "kestrine.device-screen" and "kestrine.device-sound".
    FrameHandler onFrame;
    AudioHandler onAudio; // 48 kHz stereo interleaved float

    // Starts the device's picture (and sound when asked) and waits up to `timeout` seconds for
    // the first picture; its pixel size, or none when none came (the capture keeps running).
    // Throws the device's DeviceError when it cannot be opened, RecorderError::writerFailed
    // "can't use <name>" when the session refuses it. Blocks: not on the main thread.
    std::optional<QSize> start(const std::shared_ptr<platform::capture::CaptureDevice>& device, bool withSound,
                               double timeout);
    // Stops the session; deliveries under way have finished when it returns. Not from the
    // delivering queues.
    void stop();

    std::shared_ptr<const platform::image::PixelBuffer> latest() const;
    int frames() const;

private:
    platform::capture::CaptureSession session_;
    const std::shared_ptr<platform::dispatch::SerialQueue> queue_;
    const std::shared_ptr<platform::dispatch::SerialQueue> audioQueue_;
    mutable std::mutex lock_; // guards the two below
    std::shared_ptr<const platform::image::PixelBuffer> latest_;
    int frames_ = 0;
};

// The time and delayed jobs of the preview: the real ones are the host clock and the main
// thread's event loop; tests bring their own.
class PreviewClock {
public:
    // A job that will run; destroying this cancels it.
    class Job {
    public:
        Job() = default;
        explicit Job(std::shared_ptr<std::atomic<bool>> alive) : alive_(std::move(alive)) {}
        ~Job() { cancel(); }
        Job(Job&&) noexcept = default;
        Job& operator=(Job&& other) noexcept;
        void cancel();

    private:
        std::shared_ptr<std::atomic<bool>> alive_;
    };

    virtual ~PreviewClock() = default;
    virtual double now() = 0; // seconds
    // Runs `work` on the main thread `seconds` from now unless the job is cancelled first.
    virtual Job after(double seconds, std::function<void()> work) = 0;

    // The host clock and the main loop.
    static std::shared_ptr<PreviewClock> system();
};

class DevicePreview : public std::enable_shared_from_this<DevicePreview> {
public:
    using StillHandler = std::function<void(const std::optional<platform::image::Bitmap>&)>;
    using DeviceLookup = std::function<std::shared_ptr<platform::capture::CaptureDevice>(const QString& deviceID)>;

    static constexpr double closerInterval = 5;  // seconds between the closer's looks
    static constexpr double idleLimit = 20;      // seconds without a still that close the preview
    static constexpr double startTimeout = 8;    // seconds a first still waits for a picture
    static constexpr double maxSide = 1280;      // pixels of a still's longer side

    static DevicePreview& shared();

    // `lookup` finds a device by its identifier (the attached devices listed now, by default).
    DevicePreview(std::shared_ptr<PreviewClock> clock, DeviceLookup lookup = {}, double timeout = startTimeout);
    ~DevicePreview();

    // On the main thread. Hands `done` a still of the device, at most 1280 pixels on its
    // longer side, or none; on the main thread, at once when the capture runs, else once its
    // start has ended. A still asked for while another device's capture starts ends that start
    // without a still.
    void still(const QString& deviceID, StillHandler done);
    // On the main thread: ends the preview's capture.
    void stop();

    // The device previewed now, if any.
    std::optional<QString> deviceID() const { return deviceID_; }

private:
    void started(const std::shared_ptr<DeviceScreenCapture>& capture, bool succeeded, StillHandler done);
    void scheduleCloser();
    std::optional<platform::image::Bitmap> render() const;

    std::shared_ptr<PreviewClock> clock_;
    DeviceLookup lookup_;
    double timeout_;
    // Main thread only.
    std::shared_ptr<DeviceScreenCapture> capture_;
    std::optional<QString> deviceID_;
    double lastAsked_;
    PreviewClock::Job closer_;
};

// `frame` at most `maxSide` pixels on its longer side, same proportions, never enlarged.
platform::image::Bitmap scaledStill(const std::shared_ptr<const platform::image::PixelBuffer>& frame, double maxSide);

} // namespace kestrine
