#pragma once
// Everything an export or a preview refresh needs to know about an edit, in one value: trim,
// cuts and speed changes, output shape, quality and file kind, look, pointer, zooms, blur
// regions, captions and volumes. The editor builds a fresh one for every refresh and export
// and compares it with the last; it is never stored in a file. Times are source seconds.
#include "core/look/Cursor.h"
#include "core/look/Look.h"
#include "core/project/EditRanges.h"
#include "core/project/ExportOptions.h"
#include "core/project/ZoomSegment.h"
#include "core/render/BlurRegion.h"
#include "core/render/Caption.h"
#include "core/render/OutputFormat.h"
#include "core/render/Reframe.h"
#include "platform/image/Bitmap.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace kestrine {

struct EditSettings {
    double start = 0;               // trim start
    std::optional<double> end;      // trim end; none: the end of the movie
    OutputFormat format = OutputFormat::original;
    ReframeStyle style = ReframeStyle::crop;
    double cropPosition = 0.5;      // where the crop style's window sits: 0 left or top, 1 right or bottom
    bool cleanAudio = false;        // clean and level the voice on export
    std::vector<Caption> captions;  // cues on the source time line
    bool burnCaptions = true;       // draw the captions into the picture
    // The edit's zooms; none: a recording with a project uses its recorded zooms.
    std::optional<std::vector<ZoomSegment>> zooms;
    ExportKind kind = ExportKind::mp4; // a GIF is also drawn without motion blur
    ExportQuality quality = ExportQuality::original;
    GIFOptions gif;
    std::vector<CutRange> cuts;
    std::vector<SpeedRange> speeds;
    float micVolume = 1.0f;         // gain of the microphone track in the mix
    float systemVolume = 1.0f;      // gain of the computer-audio track in the mix
    std::vector<BlurRegion> blurs;
    std::optional<CursorStyle> cursor; // none: the recorded pointer style
    std::optional<LookStyle> look;     // none: the default look
    std::optional<platform::image::Bitmap> wallpaper; // the desktop picture for wallpaper backdrops
    std::optional<QRectF> crop;     // crop of the screen picture, normalised, origin top left
    std::vector<TimeRange> hiddenCursor; // source-time ranges without pointer

    EditSettings() = default;
    // These six fields, every other at its default.
    EditSettings(double start, std::optional<double> end, OutputFormat format, ReframeStyle style,
                 double cropPosition, bool cleanAudio);

    // Every field equal; numbers and rectangles compared exactly, pictures by their pixels.
    friend bool operator==(const EditSettings& a, const EditSettings& b);
};

} // namespace kestrine
