/*
 * Builds capture errors through one factory per kind and turns each into a user-facing sentence,
 * fixed at construction as the what_ text.
 */
#include "core/capture/CaptureError.h"

namespace kestrine {

// message() reads kind_ and deviceName_, so the class must declare both before what_: members
// initialise in declaration order.
CaptureError::CaptureError(Kind kind, QString deviceName)
    : kind_(kind), deviceName_(std::move(deviceName)), what_(message().toStdString())
{
}

CaptureError CaptureError::cannotUseDevice(QString deviceName)
{
    return CaptureError(Kind::cannotUseDevice, std::move(deviceName));
}

CaptureError CaptureError::notRecording()
{
    return CaptureError(Kind::notRecording, {});
}

CaptureError CaptureError::noCamera()
{
    return CaptureError(Kind::noCamera, {});
}

QString CaptureError::message() const
{
    switch (kind_) {
    case Kind::cannotUseDevice:
        return deviceName_ + QStringLiteral(" could not be used. Another app may be using it.");
    case Kind::notRecording:
        return QStringLiteral("Not recording.");
    case Kind::noCamera:
        return QStringLiteral("No camera is available.");
    }
    // Reached only when kind_ matches no case above.
    return {};
}

} // namespace kestrine
