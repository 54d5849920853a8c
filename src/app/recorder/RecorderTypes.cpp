#include "app/recorder/RecorderTypes.h"

#include <cstdint>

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

QString formatDuration(double seconds)
{
    const auto n = static_cast<std::int64_t>(seconds);
    if (n < 3600)
        return QString::asprintf("%02lld:%02lld", static_cast<long long>(n / 60), static_cast<long long>(n % 60));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(n / 3600),
                             static_cast<long long>((n / 60) % 60), static_cast<long long>(n % 60));
}

} // namespace kestrine
