#pragma once
// The choices an export offers besides the edit: the output resolution, the file kind and the
// settings of an animated GIF. The export panel lists the cases in declaration order and keeps
// the last choices as their raw texts and numbers.
#include "core/look/Look.h"

#include <QSizeF>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kestrine {

// ---- Resolution ----

enum class ExportQuality { original, p1080, p720 };

inline constexpr std::array<ExportQuality, 3> allExportQualities{ExportQuality::original, ExportQuality::p1080,
                                                                 ExportQuality::p720};

// "original", "p1080", "p720"; also the case's identity.
QString rawValue(ExportQuality quality);
// "Original", "1080p", "720p".
QString label(ExportQuality quality);
// The target length of the output's shorter side; none for `original`.
std::optional<double> shortSide(ExportQuality quality);
// The output size for a render size: shrunk so the shorter side (the width of a square)
// becomes the target, each side rounded and made even; never enlarged, and left exactly as
// it is (odd sides included) when already small enough or for `original`.
QSizeF apply(ExportQuality quality, QSizeF size);

template <>
std::optional<ExportQuality> fromRaw<ExportQuality>(QStringView raw);

// ---- File kind ----

enum class ExportKind { mp4, gif };

inline constexpr std::array<ExportKind, 2> allExportKinds{ExportKind::mp4, ExportKind::gif};

// "mp4", "gif"; also the case's identity.
QString rawValue(ExportKind kind);
// "MP4 video", "GIF".
QString label(ExportKind kind);
// The output file's extension without the dot: "mp4", "gif".
QString fileExtension(ExportKind kind);

template <>
std::optional<ExportKind> fromRaw<ExportKind>(QStringView raw);

// ---- GIF ----

struct GIFOptions {
    int width = 640;     // pixels; the height follows the picture's shape
    int frameRate = 15;  // frames per second
    bool loops = true;   // repeat forever, else play once

    // What the export panel offers; a stored value outside these is replaced by the default.
    static constexpr std::array<int, 3> widths{480, 640, 800};
    static constexpr std::array<int, 3> frameRates{10, 15, 24};
    // Seconds; the export panel warns about longer GIFs.
    static constexpr double comfortableSeconds = 30;

    friend bool operator==(const GIFOptions&, const GIFOptions&) = default;
};

} // namespace kestrine
