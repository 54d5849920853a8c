#pragma once
// The shapes an edit can be exported in, offered in the look panel in declaration order.
// Stored and compared as their raw texts.
#include "core/look/Look.h"

#include <QSizeF>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kestrine {

enum class OutputFormat { original, portrait, square };

inline constexpr std::array<OutputFormat, 3> allOutputFormats{OutputFormat::original, OutputFormat::portrait,
                                                              OutputFormat::square};

// "original", "portrait", "square".
QString rawValue(OutputFormat format);
// "Original", "Portrait 9:16", "Square 1:1".
QString label(OutputFormat format);
// The line under the label: where the shape is used.
QString hint(OutputFormat format);
// The canvas in pixels; none for `original` (the picture keeps its own size).
std::optional<QSizeF> renderSize(OutputFormat format);

template <>
std::optional<OutputFormat> fromRaw<OutputFormat>(QStringView raw);

} // namespace kestrine
