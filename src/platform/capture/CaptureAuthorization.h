#pragma once
// Access to cameras and microphones as the platform reports it. This system asks no one:
// access is always granted, except on the synthetic devices, whose answer tests set
// (SyntheticDevices).
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/SyntheticChoice.h"

namespace kestrine::platform::capture {

enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

AuthorizationStatus authorizationStatus(MediaType mediaType, const SyntheticChoice& choice = SyntheticChoice::current());

} // namespace kestrine::platform::capture
