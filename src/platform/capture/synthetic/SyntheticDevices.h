#pragma once
// The synthetic cameras, microphone and attached device: devices that need no hardware, for
// tests and the self-checks, with hooks that make them misbehave the way real devices do.
//   "Synthetic Camera" (a built-in camera) and "Synthetic External Camera" deliver the
//   numbered test pattern at their active format and frame rate, stamped with the session's
//   clock on a thread of their own; "Synthetic Microphone" delivers a 1 kHz tone in 10 ms
//   buffers of 48 kHz stereo 16-bit sound, stamped gaplessly (AudioTimestamper).
//   "Synthetic iPhone", an attached phone, delivers its portrait screen (the test pattern at
//   1179 × 2556) and its sound, a 660 Hz tone in 10 ms buffers of 48 kHz stereo interleaved
//   float. It goes silent (no picture, no sound) with setStopsDelivering, and leaves the
//   discovery when unplugged with disconnect().
// Hooks beside the devices set what the platform answers about access, the camera the system
// prefers and the switch that allows attached devices.
// The devices live for the whole process; restore() undoes every hook.
#include "platform/capture/CaptureAuthorization.h"
#include "platform/capture/CaptureDevice.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrine::platform::capture {

class SyntheticDevice : public CaptureDevice {
public:
    // The device goes away: its inputs stop for good and no new input can be made of it.
    void disconnect();
    // It is back; inputs made from now on work again.
    void reconnect();
    // Present but delivering nothing while suspended.
    using CaptureDevice::setSuspended;
    // Delivers nothing, though it looks fine (a frozen camera).
    void setStopsDelivering(bool stops) { stopsDelivering_ = stops; }
    // A session cannot add an input of it (another program holds it).
    void setRefusesInput(bool refuses) { refusesInput_ = refuses; }
    // lockForConfiguration throws.
    void setConfigurationLockFails(bool fails) { lockFails_ = fails; }
    // The running input fails with this description at its next sample, and the session
    // reports a runtime error; without a running input, the next one to run fails.
    void failWithRuntimeError(const QString& description);
    // Connected, not suspended, no hook, the first format active.
    virtual void restore();

protected:
    explicit SyntheticDevice(Description description) : CaptureDevice(std::move(description)) {}

    bool allowsConfigurationLock() const override { return !lockFails_; }
    bool allowsInput() const override { return !refusesInput_; }

    // Changes at every disconnect: an input started before it is dead.
    int generation() const { return generation_; }
    // Whether to deliver this sample at all.
    bool delivers() const { return !isSuspended() && !stopsDelivering_; }
    std::optional<QString> takeRuntimeError();

private:
    std::atomic<int> generation_{0};
    std::atomic<bool> stopsDelivering_{false};
    std::atomic<bool> refusesInput_{false};
    std::atomic<bool> lockFails_{false};
    std::mutex errorLock_;
    std::optional<QString> runtimeError_;
};

class SyntheticCamera final : public SyntheticDevice {
public:
    // Whole frames stay black (a camera warming up).
    void setDarkFrames(bool dark) { dark_ = dark; }
    // The next `count` frames are lost and reported as dropped.
    void dropFrames(int count) { drops_ += count; }
    void restore() override;

private:
    friend struct SyntheticDevicesAccess;
    class Stream;
    explicit SyntheticCamera(Description description) : SyntheticDevice(std::move(description)) {}
    std::unique_ptr<DeviceStream> startStream(std::shared_ptr<SampleSink> sink) override;
    // True when the next frame is to be lost, counting it off.
    bool takeDrop();

    std::atomic<bool> dark_{false};
    std::atomic<int> drops_{0};
};

class SyntheticMicrophone final : public SyntheticDevice {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int framesPerBuffer = 480; // 10 ms
    static constexpr double frequency = 1000;
    static constexpr double amplitude = 0.25;

private:
    friend struct SyntheticDevicesAccess;
    class Stream;
    explicit SyntheticMicrophone(Description description) : SyntheticDevice(std::move(description)) {}
    std::unique_ptr<DeviceStream> startStream(std::shared_ptr<SampleSink> sink) override;
};

class SyntheticAttachedDevice final : public SyntheticDevice {
public:
    static constexpr int width = 1179;
    static constexpr int height = 2556;
    static constexpr int sampleRate = 48000;
    static constexpr int framesPerBuffer = 480; // 10 ms
    static constexpr double frequency = 660;
    static constexpr double amplitude = 0.25;

private:
    friend struct SyntheticDevicesAccess;
    class Stream;
    explicit SyntheticAttachedDevice(Description description) : SyntheticDevice(std::move(description)) {}
    std::unique_ptr<DeviceStream> startStream(std::shared_ptr<SampleSink> sink) override;
};

namespace SyntheticDevices {

// "Synthetic Camera": formats 1280 × 720, 1920 × 1080 and 3840 × 2160, each at 30 frames a second.
std::shared_ptr<SyntheticCamera> camera();
// "Synthetic External Camera": 640 × 480, 1280 × 720 and 1920 × 1080 at 30 frames a second.
std::shared_ptr<SyntheticCamera> externalCamera();
// "Synthetic Microphone".
std::shared_ptr<SyntheticMicrophone> microphone();

// "Synthetic iPhone".
std::shared_ptr<SyntheticAttachedDevice> attachedDevice();

std::vector<std::shared_ptr<CaptureDevice>> cameras();
std::vector<std::shared_ptr<CaptureDevice>> microphones();
// The attached devices that are plugged in.
std::vector<std::shared_ptr<CaptureDevice>> attachedDevices();

// What access the platform reports for cameras or microphones; `authorized` at first.
AuthorizationStatus authorizationStatus(MediaType mediaType);
void setAuthorizationStatus(MediaType mediaType, AuthorizationStatus status);
// The camera the system prefers; none at first.
std::shared_ptr<CaptureDevice> systemPreferredCamera();
void setSystemPreferredCamera(std::shared_ptr<CaptureDevice> camera);
// The status that allowing attached devices gives; 0 (success) at first.
int allowStatus();
void setAllowStatus(int status);

// Every device and hook restored.
void restore();

} // namespace SyntheticDevices

} // namespace kestrine::platform::capture
