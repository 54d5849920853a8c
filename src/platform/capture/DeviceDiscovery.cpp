#include "platform/capture/DeviceDiscovery.h"

#include "platform/capture/synthetic/SyntheticDevices.h"

#include <map>
#include <mutex>

namespace kestrine::platform::capture {

namespace {

struct Observers {
    std::mutex lock;
    std::uint64_t lastID = 0;
    std::map<std::uint64_t, std::shared_ptr<const std::function<void(const DeviceEvent&)>>> handlers;
};

Observers& observers()
{
    static Observers shared;
    return shared;
}

// Every device of `type` the chosen backends know. Real cameras and microphones come from
// Qt Multimedia once that backend exists; until then there are none.
std::vector<std::shared_ptr<CaptureDevice>> knownDevices(MediaType type, const SyntheticChoice& choice)
{
    const bool synthetic = type == MediaType::video ? choice.camera : choice.microphone;
    if (!synthetic)
        return {};
    return type == MediaType::video ? SyntheticDevices::cameras() : SyntheticDevices::microphones();
}

} // namespace

DeviceObservation::~DeviceObservation()
{
    reset();
}

DeviceObservation::DeviceObservation(DeviceObservation&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

DeviceObservation& DeviceObservation::operator=(DeviceObservation&& other) noexcept
{
    if (this != &other) {
        reset();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void DeviceObservation::reset()
{
    if (id_ == 0)
        return;
    Observers& o = observers();
    std::lock_guard guard(o.lock);
    o.handlers.erase(id_);
    id_ = 0;
}

DeviceObservation DeviceEvents::observe(std::function<void(const DeviceEvent&)> handler)
{
    Observers& o = observers();
    std::lock_guard guard(o.lock);
    const std::uint64_t id = ++o.lastID;
    o.handlers.emplace(id, std::make_shared<const std::function<void(const DeviceEvent&)>>(std::move(handler)));
    return DeviceObservation(id);
}

void DeviceEvents::post(const DeviceEvent& event)
{
    // Called outside the lock, so a handler may start or end observations.
    std::vector<std::shared_ptr<const std::function<void(const DeviceEvent&)>>> handlers;
    {
        Observers& o = observers();
        std::lock_guard guard(o.lock);
        for (const auto& [id, handler] : o.handlers)
            handlers.push_back(handler);
    }
    for (const auto& handler : handlers)
        (*handler)(event);
}

DiscoverySession::DiscoverySession(std::vector<QString> deviceTypes, MediaType mediaType, const SyntheticChoice& choice)
    : deviceTypes_(std::move(deviceTypes)), mediaType_(mediaType), choice_(choice)
{
}

std::vector<std::shared_ptr<CaptureDevice>> DiscoverySession::devices() const
{
    const std::vector<std::shared_ptr<CaptureDevice>> known = knownDevices(mediaType_, choice_);
    std::vector<std::shared_ptr<CaptureDevice>> found;
    for (const QString& type : deviceTypes_)
        for (const auto& device : known)
            if (device->deviceType() == type)
                found.push_back(device);
    return found;
}

std::shared_ptr<CaptureDevice> deviceWithUniqueID(const QString& uniqueID, const SyntheticChoice& choice)
{
    for (const MediaType type : {MediaType::video, MediaType::audio})
        for (const auto& device : knownDevices(type, choice))
            if (device->uniqueID() == uniqueID)
                return device;
    return nullptr;
}

} // namespace kestrine::platform::capture
