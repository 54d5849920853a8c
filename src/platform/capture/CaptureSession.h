#pragma once
// A capture session: device inputs feeding outputs while it runs. Changes made between
// beginConfiguration and commitConfiguration take effect together at the commit; outside a
// configuration each change takes effect at once. Configure it from one thread at a time (the
// owner's session queue); isRunning and the clock may be read from any thread.
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureOutput.h"
#include "platform/capture/SessionClock.h"

#include <functional>
#include <memory>
#include <vector>

namespace kestrine::platform::capture {

// A device as a session's input.
class CaptureDeviceInput {
public:
    // Throws DeviceError when the device cannot be opened (it is not connected).
    static std::shared_ptr<CaptureDeviceInput> make(std::shared_ptr<CaptureDevice> device);

    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

private:
    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}
    std::shared_ptr<CaptureDevice> device_;
};

class CaptureSession {
public:
    // The error and the kind of device that failed (a camera's pictures, a microphone's sound).
    using RuntimeErrorHandler = std::function<void(const DeviceError&, MediaType)>;

    CaptureSession();
    // Stops every device of the session.
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // May nest; the outermost commit applies the changes.
    void beginConfiguration();
    void commitConfiguration();

    // False for an input already in the session, a device that is gone or refuses, or a second
    // input of the same media type.
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    // Throws std::logic_error when canAddInput is false.
    void addInput(const std::shared_ptr<CaptureDeviceInput>& input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;

    // False for an output already in this or another session.
    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    // Throws std::logic_error when canAddOutput is false.
    void addOutput(const std::shared_ptr<CaptureOutput>& output);
    void removeOutput(const std::shared_ptr<CaptureOutput>& output);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

    // Starts the devices of the inputs (again, after a runtime error); nothing when running.
    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // Called when a device fails while the session runs; the session has stopped running by
    // then. Called on the device's capture thread: hand it over to the owner's thread before
    // touching the session again.
    void setRuntimeErrorHandler(RuntimeErrorHandler handler);

    // The clock the samples are stamped in.
    SessionClock synchronizationClock() const;
    // A synthetic session's clock runs `seconds` ahead of the host clock from now on, to try
    // the conversion a session of its own clock needs.
    void setSyntheticClockOffset(double seconds);

private:
    struct State;
    class Sink;

    static void deliverVideo(State& state, const std::shared_ptr<const image::PixelBuffer>& frame,
                             const media::MediaTime& time);
    static void deliverVideoDrop(State& state);
    static void deliverAudio(State& state, const std::shared_ptr<const media::AudioBuffer>& buffer);
    static void fail(State& state, const DeviceError& error, MediaType failed);
    // Runs `change` on the state under its lock, then applies it unless a configuration is open.
    template <class Change>
    void configure(Change change);
    // Starts and stops devices to match the inputs and the running state.
    void apply(bool restart);

    std::shared_ptr<State> state_;
};

} // namespace kestrine::platform::capture
