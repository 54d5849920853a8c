#pragma once
// What the kernel tells of a camera: for a V4L2 camera (identifier /dev/videoN), the USB device
// it belongs to gives its model (idVendor:idProduct) and whether it is built in (its port is
// "fixed"). Any other identifier, or a device the tree does not explain, is an external camera
// without a model.
#include "platform/capture/CaptureDevice.h"

#include <QString>

namespace kestrine::platform::capture::CameraSysfs {

struct Facts {
    QString deviceType; // DeviceType::builtInWideAngleCamera or DeviceType::external
    QString modelID;    // empty when unknown

    friend bool operator==(const Facts&, const Facts&) = default;
};

// `root`: where sysfs is mounted; tests pass a tree of their own.
Facts classify(const QString& cameraID, const QString& root = QStringLiteral("/sys"));

} // namespace kestrine::platform::capture::CameraSysfs
