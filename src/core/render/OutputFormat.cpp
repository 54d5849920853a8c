/*
 * Turns each export shape into its texts and its canvas size, and a stored text back into its
 * shape. The way back compares against the texts of the way out, so the two cannot drift apart.
 */
#include "core/render/OutputFormat.h"

namespace kestrine {

QString rawValue(OutputFormat format)
{
    switch (format) {
    case OutputFormat::original:
        return QStringLiteral("original");
    case OutputFormat::portrait:
        return QStringLiteral("portrait");
    case OutputFormat::square:
        return QStringLiteral("square");
    }
    // Reached only by a number cast to the enum that names no enumerator; it is then stored as the
    // original shape, while its label and hint stay empty.
    return QStringLiteral("original");
}

QString label(OutputFormat format)
{
    switch (format) {
    case OutputFormat::original:
        return QStringLiteral("Original");
    case OutputFormat::portrait:
        return QStringLiteral("Portrait 9:16");
    case OutputFormat::square:
        return QStringLiteral("Square 1:1");
    }
    return {};
}

QString hint(OutputFormat format)
{
    switch (format) {
    case OutputFormat::original:
        return QStringLiteral("Same shape as the recording");
    case OutputFormat::portrait:
        return QStringLiteral("Reels, TikTok, Shorts, Status");
    case OutputFormat::square:
        return QStringLiteral("Feed posts");
    }
    return {};
}

std::optional<QSizeF> renderSize(OutputFormat format)
{
    switch (format) {
    case OutputFormat::original:
        return std::nullopt;
    case OutputFormat::portrait:
        return QSizeF(1080, 1920);
    case OutputFormat::square:
        return QSizeF(1080, 1080);
    }
    return std::nullopt;
}

template <>
std::optional<OutputFormat> fromRaw<OutputFormat>(QStringView raw)
{
    for (OutputFormat format : allOutputFormats) {
        // The match is exact and case-sensitive: "Portrait" or an empty text finds no shape, and
        // the caller picks the default.
        if (raw == rawValue(format))
            return format;
    }
    return std::nullopt;
}

} // namespace kestrine
