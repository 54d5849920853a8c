#pragma once
// The recorder's small shared values: a notice for the banner, the recording mode, the state of
// camera access, and the way durations are written.
#include "platform/foundation/NumberText.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace kestrine {

struct Notice {
    enum class Kind { info, warning, error };

    QUuid id;
    Kind kind = Kind::info;
    QString text;

    friend bool operator==(const Notice&, const Notice&) = default;
};

enum class RecordingMode { camera, screen };

// "camera", "screen": the stored values and the modes' identities.
QString rawValue(RecordingMode mode);
// Exactly the two texts; any other reads as no mode.
std::optional<RecordingMode> recordingModeFromRawValue(const QString& raw);

enum class PermissionState { checking, granted, cameraDenied };

using platform::formatDuration;

} // namespace kestrine
