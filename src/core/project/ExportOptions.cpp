/*
 * Turns the export choices into stored text, menu labels and pixel sizes. The raw texts are the
 * central piece: fromRaw finds a case by comparing with rawValue over the list of all cases, and
 * fileExtension reuses the same text. A case missing from that list could be written but not read
 * back.
 */
#include "core/project/ExportOptions.h"

#include <cmath>

namespace kestrine {

QString rawValue(ExportQuality quality)
{
    switch (quality) {
    case ExportQuality::original:
        return QStringLiteral("original");
    case ExportQuality::p1080:
        return QStringLiteral("p1080");
    case ExportQuality::p720:
        return QStringLiteral("p720");
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return QStringLiteral("original");
}

QString label(ExportQuality quality)
{
    switch (quality) {
    case ExportQuality::original:
        return QStringLiteral("Original");
    case ExportQuality::p1080:
        return QStringLiteral("1080p");
    case ExportQuality::p720:
        return QStringLiteral("720p");
    }
    return {};
}

std::optional<double> shortSide(ExportQuality quality)
{
    switch (quality) {
    case ExportQuality::original:
        return std::nullopt;
    case ExportQuality::p1080:
        return 1080.0;
    case ExportQuality::p720:
        return 720.0;
    }
    return std::nullopt;
}

QSizeF apply(ExportQuality quality, QSizeF size)
{
    const std::optional<double> target = shortSide(quality);
    if (!target)
        return size;
    const double w = size.width(), h = size.height();
    const double shorter = w > h ? h : w;
    // Written as a negation so that a NaN shorter side also returns the size as given; one equal
    // to the target does too.
    if (!(shorter > *target))
        return size;
    const double s = *target / shorter;
    // Encoders want even sides: round to the nearest pixel, then drop an odd one.
    const auto even = [](double v) { return double((static_cast<long long>(std::round(v)) / 2) * 2); };
    // For example 1366 × 768 at p720 gives s = 0.9375: the width 1280.625 rounds to 1281 and drops
    // to 1280, the height is 720.
    return QSizeF(even(w * s), even(h * s));
}

template <>
std::optional<ExportQuality> fromRaw<ExportQuality>(QStringView raw)
{
    // The comparison is exact and case-sensitive, so "P720" or an empty text gives nothing.
    for (ExportQuality quality : allExportQualities) {
        if (raw == rawValue(quality))
            return quality;
    }
    return std::nullopt;
}

QString rawValue(ExportKind kind)
{
    switch (kind) {
    case ExportKind::mp4:
        return QStringLiteral("mp4");
    case ExportKind::gif:
        return QStringLiteral("gif");
    }
    return QStringLiteral("mp4");
}

QString label(ExportKind kind)
{
    switch (kind) {
    case ExportKind::mp4:
        return QStringLiteral("MP4 video");
    case ExportKind::gif:
        return QStringLiteral("GIF");
    }
    return {};
}

QString fileExtension(ExportKind kind)
{
    // Changing a kind's raw text therefore also changes the extension of exported files.
    return rawValue(kind);
}

template <>
std::optional<ExportKind> fromRaw<ExportKind>(QStringView raw)
{
    for (ExportKind kind : allExportKinds) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

} // namespace kestrine
