#pragma once
// The one place that asks which cameras and microphones exist: two discovery sessions (cameras
// of DeviceRules' types; microphones, built-in then external), their devices as CameraInfo and
// MicrophoneInfo, and the device report of the listing option. Every function may be called
// from any thread; the camera session can be replaced (a search again for cameras).
#include "core/capture/Devices.h"
#include "platform/capture/DeviceDiscovery.h"

#include <QString>

#include <memory>
#include <vector>

namespace kestrine::DeviceCatalog {

// Made on first use.
std::shared_ptr<platform::capture::DiscoverySession> cameraDiscovery();
void setCameraDiscovery(std::shared_ptr<platform::capture::DiscoverySession> session);
std::shared_ptr<platform::capture::DiscoverySession> microphoneDiscovery();
void setMicrophoneDiscovery(std::shared_ptr<platform::capture::DiscoverySession> session);

// The connected cameras, in the session's order.
std::vector<std::shared_ptr<platform::capture::CaptureDevice>> cameraDevices();
// Those cameras, sorted by DeviceRules.
std::vector<CameraInfo> cameras();
// The connected microphones, in the session's order.
std::vector<MicrophoneInfo> microphones();
// The device report: access, every camera and microphone of the sessions (connected or not),
// the camera the system prefers; lines joined by line feeds, none after the last. `choice`
// says whose access and preferred camera are reported.
QString report(const platform::capture::SyntheticChoice& choice = platform::capture::SyntheticChoice::current());

// Whether attached phones and tablets can ever appear: false for the real backends, true for
// the synthetic devices. It decides whether their controls are offered at all.
bool attachedDevicesPossible(
    const platform::capture::SyntheticChoice& choice = platform::capture::SyntheticChoice::current());

} // namespace kestrine::DeviceCatalog
