/*
 * Turns a recording mode into its stored text and back; the comparison is case-sensitive, so
 * "Screen" or an empty text gives no mode.
 */
#include "app/recorder/RecorderTypes.h"

namespace kestrine {

QString rawValue(RecordingMode mode)
{
    return mode == RecordingMode::screen ? QStringLiteral("screen") : QStringLiteral("camera");
}

std::optional<RecordingMode> recordingModeFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("camera"))
        return RecordingMode::camera;
    if (raw == QLatin1String("screen"))
        return RecordingMode::screen;
    return std::nullopt;
}

} // namespace kestrine
