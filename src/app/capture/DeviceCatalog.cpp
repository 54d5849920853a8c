/*
 * Answers questions about cameras and microphones from two discovery sessions kept for the whole
 * process. The list functions and the report fetch a session through its getter, which creates it
 * on first use, and then read its devices with no lock held. The lists keep connected devices
 * only, while the report shows the others too. The setters swap a session, so the next query sees
 * the new one.
 */
#include "app/capture/DeviceCatalog.h"

#include "platform/capture/CaptureAuthorization.h"

#include <QStringList>

#include <mutex>

namespace kestrine::DeviceCatalog {

using namespace platform::capture;

namespace {

// A null pointer means the session has not been made yet, or was set to null; the getters treat
// both alike.
struct Sessions {
    std::mutex lock; // guards both
    std::shared_ptr<DiscoverySession> cameras;
    std::shared_ptr<DiscoverySession> microphones;
};

Sessions& sessions()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // the lock exists before anyone can take it.
    static Sessions s;
    return s;
}

QString statusText(AuthorizationStatus status)
{
    switch (status) {
    case AuthorizationStatus::notDetermined: return QStringLiteral("not asked yet");
    case AuthorizationStatus::restricted: return QStringLiteral("restricted");
    case AuthorizationStatus::denied: return QStringLiteral("denied");
    case AuthorizationStatus::authorized: return QStringLiteral("granted");
    }
    // Reached only by a value outside the four cases.
    return QStringLiteral("unknown");
}

CameraKind kindOf(const CaptureDevice& device)
{
    return DeviceRules::classify(device.deviceType(), device.localizedName(), device.modelID());
}

} // namespace

std::shared_ptr<DiscoverySession> cameraDiscovery()
{
    Sessions& s = sessions();
    std::lock_guard guard(s.lock);
    // Checked and filled under one lock, so two threads asking first can't make two sessions. The
    // caller gets its own reference, which stays valid if the session is replaced meanwhile.
    if (!s.cameras)
        s.cameras = std::make_shared<DiscoverySession>(DeviceRules::cameraDeviceTypes(), MediaType::video);
    return s.cameras;
}

// Passing null makes the next cameraDiscovery() build a fresh session. Whoever still holds the old
// one keeps it alive.
void setCameraDiscovery(std::shared_ptr<DiscoverySession> session)
{
    Sessions& s = sessions();
    std::lock_guard guard(s.lock);
    s.cameras = std::move(session);
}

std::shared_ptr<DiscoverySession> microphoneDiscovery()
{
    Sessions& s = sessions();
    std::lock_guard guard(s.lock);
    if (!s.microphones)
        s.microphones = std::make_shared<DiscoverySession>(
            std::vector<QString>{DeviceType::builtInMicrophone, DeviceType::external}, MediaType::audio);
    return s.microphones;
}

void setMicrophoneDiscovery(std::shared_ptr<DiscoverySession> session)
{
    Sessions& s = sessions();
    std::lock_guard guard(s.lock);
    s.microphones = std::move(session);
}

std::vector<std::shared_ptr<CaptureDevice>> cameraDevices()
{
    std::vector<std::shared_ptr<CaptureDevice>> connected;
    for (const auto& device : cameraDiscovery()->devices())
        if (device->isConnected())
            connected.push_back(device);
    return connected;
}

// A suspended camera stays in the list with its flag set; only disconnected ones are left out, by
// cameraDevices().
std::vector<CameraInfo> cameras()
{
    std::vector<CameraInfo> list;
    for (const auto& device : cameraDevices())
        list.push_back({device->uniqueID(), device->localizedName(), kindOf(*device), device->isSuspended()});
    return DeviceRules::sorted(list);
}

std::vector<MicrophoneInfo> microphones()
{
    std::vector<MicrophoneInfo> list;
    for (const auto& device : microphoneDiscovery()->devices())
        if (device->isConnected())
            list.push_back({device->uniqueID(), device->localizedName()});
    return list;
}

QString report(const SyntheticChoice& choice)
{
    QStringList lines;
    lines << QStringLiteral("camera permission: ") + statusText(authorizationStatus(MediaType::video, choice));
    lines << QStringLiteral("microphone permission: ") + statusText(authorizationStatus(MediaType::audio, choice));
    lines << QStringLiteral("cameras:");
    for (const auto& device : cameraDiscovery()->devices()) {
        // Disconnection is tested first: a device both disconnected and suspended reads
        // "disconnected".
        const QString state = !device->isConnected() ? QStringLiteral("disconnected")
            : device->isSuspended()                  ? QStringLiteral("PAUSED")
                                                     : QStringLiteral("ready");
        const CaptureDeviceFormat format = device->activeFormat();
        // The first arg call fills %1 to %5 together; each later call fills the lowest marker
        // left, so width, height and id must keep this order.
        lines << QStringLiteral("  [%1] %2  state=%3 type=%4 model=%5 %6x%7 id=%8")
                     .arg(rawValue(kindOf(*device)), device->localizedName(), state, device->deviceType(),
                          device->modelID())
                     .arg(std::int32_t(format.width))
                     .arg(std::int32_t(format.height))
                     .arg(device->uniqueID());
    }
    lines << QStringLiteral("microphones:");
    for (const auto& device : microphoneDiscovery()->devices())
        lines << QStringLiteral("  %1  id=%2").arg(device->localizedName(), device->uniqueID());
    // May be null, which the report prints as "none".
    const auto preferred = systemPreferredCamera(choice);
    lines << QStringLiteral("system preferred camera: ") + (preferred ? preferred->localizedName() : QStringLiteral("none"));
    return lines.join(QLatin1Char('\n'));
}

bool attachedDevicesPossible(const SyntheticChoice& choice)
{
    return AttachedDevices::possible(choice);
}

} // namespace kestrine::DeviceCatalog
