/*
 * Lets a test feed samples into a capture session through a device that makes none itself.
 * Starting a stream stores the session's sink in the device, and the sample and clock methods
 * fetch that sink under the lock. They then call it with the lock released, so a sink may call
 * back into the device without deadlock.
 */
#include "support/ScriptedDevice.h"

#include "support/WriterFixtures.h"

namespace kestrine::test {

using namespace kestrine::platform;
using namespace kestrine::platform::capture;

class ScriptedDevice::Stream final : public DeviceStream {
public:
    Stream(std::shared_ptr<ScriptedDevice> device, std::shared_ptr<SampleSink> sink)
        : device_(std::move(device)), sink_(std::move(sink))
    {
        std::lock_guard guard(device_->lock_);
        device_->sink_ = sink_;
    }
    // A newer input of the device (another session's) keeps delivering.
    ~Stream() override
    {
        std::lock_guard guard(device_->lock_);
        // If stream B starts while A still runs, the device holds B's sink; A's end then finds a
        // different pointer and leaves it in place.
        if (device_->sink_ == sink_)
            device_->sink_.reset();
    }

private:
    std::shared_ptr<ScriptedDevice> device_;
    std::shared_ptr<SampleSink> sink_;
};

std::shared_ptr<ScriptedDevice> ScriptedDevice::camera(const QString& name, std::vector<CaptureDeviceFormat> formats)
{
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<ScriptedDevice>(new ScriptedDevice(
        {"scripted-" + name, name, "Scripted", DeviceType::external, MediaType::video, std::move(formats)}));
}

std::shared_ptr<ScriptedDevice> ScriptedDevice::microphone(const QString& name)
{
    return std::shared_ptr<ScriptedDevice>(
        new ScriptedDevice({"scripted-" + name, name, "Scripted", DeviceType::builtInMicrophone, MediaType::audio, {}}));
}

std::unique_ptr<DeviceStream> ScriptedDevice::startStream(std::shared_ptr<SampleSink> sink)
{
    // The stream shares ownership of the device, which therefore outlives it even when the test
    // drops its own pointer.
    return std::make_unique<Stream>(std::static_pointer_cast<ScriptedDevice>(shared_from_this()), std::move(sink));
}

std::shared_ptr<SampleSink> ScriptedDevice::sink()
{
    std::lock_guard guard(lock_);
    return sink_;
}

bool ScriptedDevice::waitUntilRunning()
{
    return waitUntil([this] { return sink() != nullptr; });
}

SessionClock ScriptedDevice::clock()
{
    const auto s = sink();
    return s ? s->clock() : SessionClock();
}

bool ScriptedDevice::video(std::shared_ptr<const image::PixelBuffer> frame, const media::MediaTime& sessionTime)
{
    const auto s = sink();
    if (!s)
        return false;
    s->video(frame, sessionTime);
    return true;
}

bool ScriptedDevice::audio(std::shared_ptr<const media::AudioBuffer> buffer)
{
    const auto s = sink();
    if (!s)
        return false;
    s->audio(buffer);
    return true;
}

} // namespace kestrine::test
