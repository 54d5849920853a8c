#pragma once
// A camera or microphone that a test drives by hand: while an input of it runs in a session,
// the test hands the session frames or sound buffers at the times it chooses, so time stamps,
// odd pictures and samples without pixels reach the session's outputs exactly as given.
#include "platform/capture/CaptureDevice.h"
#include "platform/image/PixelBuffer.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaTime.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace kestrine::test {

class ScriptedDevice final : public platform::capture::CaptureDevice {
public:
    // A camera with these formats (the first active at first).
    static std::shared_ptr<ScriptedDevice> camera(const QString& name,
                                                  std::vector<platform::capture::CaptureDeviceFormat> formats);
    static std::shared_ptr<ScriptedDevice> microphone(const QString& name);

    // Waits (ten seconds at most) until an input of the device runs; false when none came.
    bool waitUntilRunning();
    // The running session's clock; the host clock when none runs.
    platform::capture::SessionClock clock();
    // Hand a sample to the running session; false when no input of the device runs.
    bool video(std::shared_ptr<const platform::image::PixelBuffer> frame, const platform::media::MediaTime& sessionTime);
    bool audio(std::shared_ptr<const platform::media::AudioBuffer> buffer);

private:
    class Stream;
    explicit ScriptedDevice(Description description) : CaptureDevice(std::move(description)) {}
    std::unique_ptr<platform::capture::DeviceStream> startStream(std::shared_ptr<platform::capture::SampleSink> sink) override;
    std::shared_ptr<platform::capture::SampleSink> sink();

    std::mutex lock_;
    std::shared_ptr<platform::capture::SampleSink> sink_; // the newest running input's
};

} // namespace kestrine::test
