/*
 * Answers authorized for real devices and asks SyntheticDevices just when the choice for that kind
 * is synthetic; muxed devices follow the camera's choice.
 */
#include "platform/capture/CaptureAuthorization.h"

#include "platform/capture/synthetic/SyntheticDevices.h"

namespace kestrine::platform::capture {

AuthorizationStatus authorizationStatus(MediaType mediaType, const SyntheticChoice& choice)
{
    const bool synthetic = mediaType == MediaType::audio ? choice.microphone : choice.camera;
    return synthetic ? SyntheticDevices::authorizationStatus(mediaType) : AuthorizationStatus::authorized;
}

} // namespace kestrine::platform::capture
