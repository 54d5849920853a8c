/*
 * Keeps one process-wide table of device event handlers and, separately, answers device lookups by
 * asking the synthetic or system backends afresh on each call. Observing files a handler under a
 * new number; the returned observation carries that number and uses it to remove the entry.
 * Posting copies the handlers under the lock and runs them once it is released.
 */
#include "platform/capture/DeviceDiscovery.h"

#include "platform/capture/pulse/PulseMicrophones.h"
#include "platform/capture/qt/QtDevices.h"
#include "platform/capture/synthetic/SyntheticDevices.h"

#include <map>
#include <mutex>

namespace kestrine::platform::capture {

namespace {

struct Observers {
    std::mutex lock;
    // Incremented before use, so the first observation gets 1 and 0 stays free to mean "observes
    // nothing".
    std::uint64_t lastID = 0;
    // Shared pointers let a post under way keep its copies alive while another thread erases the
    // entry.
    std::map<std::uint64_t, std::shared_ptr<const std::function<void(const DeviceEvent&)>>> handlers;
};

Observers& observers()
{
    static Observers shared;
    return shared;
}

// Every device of `type` the chosen backends know.
std::vector<std::shared_ptr<CaptureDevice>> knownDevices(MediaType type, const SyntheticChoice& choice)
{
    switch (type) {
    case MediaType::video: return choice.camera ? SyntheticDevices::cameras() : QtDevices::cameras();
    case MediaType::audio: return choice.microphone ? SyntheticDevices::microphones() : PulseMicrophones::microphones();
    case MediaType::muxed: return choice.device ? SyntheticDevices::attachedDevices() : std::vector<std::shared_ptr<CaptureDevice>>{};
    }
    return {};
}

} // namespace

DeviceObservation::~DeviceObservation()
{
    reset();
}

// Leaves 0 in the source, so its destructor does not erase the entry that now belongs to this
// object.
DeviceObservation::DeviceObservation(DeviceObservation&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

DeviceObservation& DeviceObservation::operator=(DeviceObservation&& other) noexcept
{
    // A self-move must not reach the reset, which would end the very observation being kept.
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
    // Makes a second reset, such as the destructor's, return early.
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
        // The map is ordered by number, so handlers run in the order they were registered; one
        // added by a handler during this post first hears the next event.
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
    // The backend is asked once, then filtered type by type: asked for types A and B, known
    // devices b1, a1, a2 come out as a1, a2, b1. A type listed twice lists its devices twice.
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
    for (const MediaType type : {MediaType::video, MediaType::audio, MediaType::muxed})
        for (const auto& device : knownDevices(type, choice))
            if (device->uniqueID() == uniqueID)
                return device;
    return nullptr;
}

std::shared_ptr<CaptureDevice> systemPreferredCamera(const SyntheticChoice& choice)
{
    return choice.camera ? SyntheticDevices::systemPreferredCamera() : QtDevices::systemPreferredCamera();
}

namespace AttachedDevices {

int allow(const SyntheticChoice& choice)
{
    return choice.device ? SyntheticDevices::allowStatus() : 0;
}

bool possible(const SyntheticChoice& choice)
{
    return choice.device;
}

} // namespace AttachedDevices

} // namespace kestrine::platform::capture
