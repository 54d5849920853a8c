#pragma once
// Finding capture devices: the cameras, microphones or attached devices (muxed) of some device
// types, a device by its unique identifier, and the events of devices that connect, disconnect
// or are suspended or resumed. Which devices exist depends on SyntheticChoice: synthetic ones,
// or the system's (cameras through Qt Multimedia, qt/QtDevices.h; microphones from the sound
// server, pulse/PulseMicrophones.h). This system has no attached phones or tablets: only the
// synthetic one is ever listed, while plugged in.
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/SyntheticChoice.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestrine::platform::capture {

struct DeviceEvent {
    enum class Kind { connected, disconnected, suspendedChanged };
    Kind kind = Kind::connected;
    std::shared_ptr<CaptureDevice> device;
};

// An observation of device events; it ends when this is destroyed or reset.
class [[nodiscard]] DeviceObservation {
public:
    DeviceObservation() = default;
    ~DeviceObservation();
    DeviceObservation(DeviceObservation&& other) noexcept;
    DeviceObservation& operator=(DeviceObservation&& other) noexcept;
    DeviceObservation(const DeviceObservation&) = delete;
    DeviceObservation& operator=(const DeviceObservation&) = delete;

    void reset();

private:
    friend class DeviceEvents;
    explicit DeviceObservation(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
};

class DeviceEvents {
public:
    // `handler` gets every device event from now on, on the thread that caused it (a backend's
    // thread or a test's), so an owner that lives on one thread hands the event over to it. A
    // call already under way may still finish after the observation ended.
    static DeviceObservation observe(std::function<void(const DeviceEvent&)> handler);
    // Backends announce their devices' changes here.
    static void post(const DeviceEvent& event);
};

class DiscoverySession {
public:
    DiscoverySession(std::vector<QString> deviceTypes, MediaType mediaType,
                     const SyntheticChoice& choice = SyntheticChoice::current());

    // The devices of the asked types and media type, connected or not, grouped in the order of
    // the types.
    std::vector<std::shared_ptr<CaptureDevice>> devices() const;

private:
    std::vector<QString> deviceTypes_;
    MediaType mediaType_;
    SyntheticChoice choice_;
};

// The camera, microphone or attached device of the chosen backends with this identifier; none
// when there is none.
std::shared_ptr<CaptureDevice> deviceWithUniqueID(const QString& uniqueID,
                                                  const SyntheticChoice& choice = SyntheticChoice::current());

// The camera the system prefers; none when it names none.
std::shared_ptr<CaptureDevice> systemPreferredCamera(const SyntheticChoice& choice = SyntheticChoice::current());

namespace AttachedDevices {

// Lets capture sessions see attached phones and tablets; the status, 0 on success. Nothing needs
// allowing here, so it always succeeds, except where a synthetic device is told otherwise.
int allow(const SyntheticChoice& choice = SyntheticChoice::current());
// Whether attached devices can ever appear: only the synthetic one can.
bool possible(const SyntheticChoice& choice = SyntheticChoice::current());

} // namespace AttachedDevices

} // namespace kestrine::platform::capture
