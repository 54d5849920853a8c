#pragma once
// A camera or microphone as the capture layer knows it: identity, type, formats, the active
// format and frame duration (changed only under a configuration lock, which can fail), and its
// connected and suspended state. Backends derive from CaptureDevice and say how a running
// input of theirs delivers samples (startStream); the session drives that.
#include "platform/capture/SessionClock.h"
#include "platform/image/PixelBuffer.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaTime.h"

#include <QLatin1String>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrine::platform::capture {

// muxed: picture and sound from one device (an attached phone or tablet).
enum class MediaType { video, audio, muxed };

// The device types, as texts.
namespace DeviceType {
inline constexpr QLatin1String builtInWideAngleCamera{"builtInWideAngleCamera"};
inline constexpr QLatin1String continuityCamera{"continuityCamera"};
inline constexpr QLatin1String external{"external"};
inline constexpr QLatin1String builtInMicrophone{"builtInMicrophone"};
} // namespace DeviceType

// Frame rates a video format supports, with the matching frame durations (min duration =
// 1 / max rate).
struct FrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
    media::MediaTime minFrameDuration;
    media::MediaTime maxFrameDuration;

    // From `slowest` to `fastest` whole frames a second.
    static FrameRateRange between(int slowest, int fastest);
    bool contains(const media::MediaTime& frameDuration) const;
    friend bool operator==(const FrameRateRange&, const FrameRateRange&) = default;
};

// One capture format: the picture size (0 × 0 for sound) and its frame-rate ranges.
struct CaptureDeviceFormat {
    int width = 0;
    int height = 0;
    std::vector<FrameRateRange> videoSupportedFrameRateRanges;

    friend bool operator==(const CaptureDeviceFormat&, const CaptureDeviceFormat&) = default;
};

// The error the capture layer reports: a device that cannot be opened or locked, a session that
// failed while running. Its description is a sentence for the user.
class DeviceError : public std::exception {
public:
    explicit DeviceError(QString description);
    const QString& localizedDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString description_;
    std::string what_;
};

// Where a running input delivers: the session it feeds. Called on the backend's capture thread.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    // The session's clock, in which samples are stamped.
    virtual SessionClock clock() const = 0;
    virtual void video(const std::shared_ptr<const image::PixelBuffer>& frame, const media::MediaTime& time) = 0;
    // A frame the device lost: it had no buffer for it, or it was told to lose it.
    virtual void videoDropped() = 0;
    // Sound in the device's own format (48 kHz stereo: 16-bit for microphones, float for
    // attached devices), stamped in session time; each audio output converts it to its settings.
    virtual void audio(const std::shared_ptr<const media::AudioBuffer>& buffer) = 0;
    // The device stopped delivering for good; the session stops running and reports it.
    virtual void failed(const DeviceError& error) = 0;
};

// A device's capture for one input of a running session; destroying it stops the capture.
class DeviceStream {
public:
    virtual ~DeviceStream() = default;
};

class CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
public:
    struct Description {
        QString uniqueID;
        QString localizedName;
        QString modelID;
        QString deviceType; // one of DeviceType
        MediaType mediaType = MediaType::video;
        std::vector<CaptureDeviceFormat> formats; // the first is active at first
    };

    virtual ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    const QString& uniqueID() const { return description_.uniqueID; }
    const QString& localizedName() const { return description_.localizedName; }
    const QString& modelID() const { return description_.modelID; }
    const QString& deviceType() const { return description_.deviceType; }
    MediaType mediaType() const { return description_.mediaType; }
    bool hasMediaType(MediaType type) const { return description_.mediaType == type; }
    const std::vector<CaptureDeviceFormat>& formats() const { return description_.formats; }

    bool isConnected() const { return connected_; }
    // Present, but delivering nothing for now (a camera paused on its device).
    bool isSuspended() const { return suspended_; }

    CaptureDeviceFormat activeFormat() const;
    media::MediaTime activeVideoMinFrameDuration() const;

    // Exclusive use of the settings below until unlock; throws DeviceError when the device
    // refuses.
    void lockForConfiguration();
    void unlockForConfiguration();
    // One of formats(); the frame duration becomes the format's shortest. Throws
    // std::logic_error without the lock, std::invalid_argument for a format not of this device.
    void setActiveFormat(const CaptureDeviceFormat& format);
    // A duration inside one of the active format's ranges; the same throws.
    void setActiveVideoMinFrameDuration(const media::MediaTime& duration);

protected:
    explicit CaptureDevice(Description description);

    // Each change is announced to the device observers (DeviceDiscovery.h).
    void setConnected(bool connected);
    void setSuspended(bool suspended);

    // Backend hooks. A device may refuse the configuration lock or an input; by default it
    // allows both.
    virtual bool allowsConfigurationLock() const { return true; }
    virtual bool allowsInput() const { return true; }
    // Starts delivering to `sink` until the stream is destroyed.
    virtual std::unique_ptr<DeviceStream> startStream(std::shared_ptr<SampleSink> sink) = 0;

private:
    friend class CaptureSession;

    const Description description_;
    std::atomic<bool> connected_{true};
    std::atomic<bool> suspended_{false};
    mutable std::mutex lock_; // guards the three below
    int locks_ = 0;
    std::size_t activeFormat_ = 0;
    media::MediaTime minFrameDuration_;
};

} // namespace kestrine::platform::capture
