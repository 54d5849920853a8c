/*
 * Keeps a device's changeable state: the active format as an index into the fixed format list, the
 * frame duration, and a count of configuration locks, all guarded by one mutex. The setters work
 * between lockForConfiguration() and unlockForConfiguration(), and check their argument before
 * changing anything. The connected and suspended flags are atomics outside that mutex, and a real
 * change of either is posted to DeviceEvents.
 */
#include "platform/capture/CaptureDevice.h"

#include "platform/capture/DeviceDiscovery.h"

#include <algorithm>
#include <stdexcept>

namespace kestrine::platform::capture {

FrameRateRange FrameRateRange::between(int slowest, int fastest)
{
    // Durations invert the rates: 15 to 30 frames a second gives 1/30 s as the shortest and 1/15 s
    // as the longest.
    return {double(slowest), double(fastest), media::MediaTime(1, fastest), media::MediaTime(1, slowest)};
}

bool FrameRateRange::contains(const media::MediaTime& frameDuration) const
{
    return minFrameDuration <= frameDuration && frameDuration <= maxFrameDuration;
}

DeviceError::DeviceError(QString description)
    : description_(std::move(description)), what_(description_.toStdString())
{
}

CaptureDevice::CaptureDevice(Description description) : description_(std::move(description))
{
    // Without a format or a range, as for sound, the duration keeps its default value.
    if (!description_.formats.empty() && !description_.formats.front().videoSupportedFrameRateRanges.empty())
        minFrameDuration_ = description_.formats.front().videoSupportedFrameRateRanges.front().minFrameDuration;
}

CaptureDevice::~CaptureDevice() = default;

CaptureDeviceFormat CaptureDevice::activeFormat() const
{
    std::lock_guard guard(lock_);
    return description_.formats.empty() ? CaptureDeviceFormat{} : description_.formats[activeFormat_];
}

media::MediaTime CaptureDevice::activeVideoMinFrameDuration() const
{
    std::lock_guard guard(lock_);
    return minFrameDuration_;
}

void CaptureDevice::lockForConfiguration()
{
    // The hook is asked before the mutex is taken, so an override may call activeFormat() without
    // deadlock.
    if (!allowsConfigurationLock())
        throw DeviceError(QStringLiteral("%1 could not be configured.").arg(localizedName()));
    std::lock_guard guard(lock_);
    ++locks_;
}

void CaptureDevice::unlockForConfiguration()
{
    std::lock_guard guard(lock_);
    // A surplus unlock is ignored; a negative count would pass the setters' test for zero.
    if (locks_ > 0)
        --locks_;
}

void CaptureDevice::setActiveFormat(const CaptureDeviceFormat& format)
{
    std::lock_guard guard(lock_);
    if (locks_ == 0)
        throw std::logic_error("the active format is set under the configuration lock");
    const auto& formats = description_.formats;
    const auto found = std::find(formats.begin(), formats.end(), format);
    if (found == formats.end())
        throw std::invalid_argument("not a format of this device");
    activeFormat_ = std::size_t(found - formats.begin());
    if (!found->videoSupportedFrameRateRanges.empty())
        minFrameDuration_ = found->videoSupportedFrameRateRanges.front().minFrameDuration;
}

void CaptureDevice::setActiveVideoMinFrameDuration(const media::MediaTime& duration)
{
    std::lock_guard guard(lock_);
    if (locks_ == 0)
        throw std::logic_error("the frame duration is set under the configuration lock");
    if (description_.formats.empty())
        throw std::invalid_argument("a device without formats has no frame duration");
    const auto& ranges = description_.formats[activeFormat_].videoSupportedFrameRateRanges;
    // A format without ranges refuses every duration, since none_of is true for an empty list.
    if (std::none_of(ranges.begin(), ranges.end(), [&](const FrameRateRange& r) { return r.contains(duration); }))
        throw std::invalid_argument("a frame duration the active format does not support");
    minFrameDuration_ = duration;
}

void CaptureDevice::setConnected(bool connected)
{
    // The exchange tests and sets in one step, so repeating a state posts nothing.
    // shared_from_this() needs a shared_ptr to own the device already, which rules out calls from
    // a constructor.
    if (connected_.exchange(connected) != connected)
        DeviceEvents::post({connected ? DeviceEvent::Kind::connected : DeviceEvent::Kind::disconnected,
                            shared_from_this()});
}

void CaptureDevice::setSuspended(bool suspended)
{
    if (suspended_.exchange(suspended) != suspended)
        DeviceEvents::post({DeviceEvent::Kind::suspendedChanged, shared_from_this()});
}

} // namespace kestrine::platform::capture
