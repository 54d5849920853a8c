/*
 * Supplies the short constructor and the field-by-field equality that tells whether an edit has
 * changed.
 */
#include "core/render/EditSettings.h"

#include "core/render/Geometry.h"

namespace kestrine {

EditSettings::EditSettings(double start, std::optional<double> end, OutputFormat format, ReframeStyle style,
                           double cropPosition, bool cleanAudio)
    : start(start), end(end), format(format), style(style), cropPosition(cropPosition), cleanAudio(cleanAudio)
{
}

bool operator==(const EditSettings& a, const EditSettings& b)
{
    // Written out by hand because QRectF's own == is fuzzy. A new field must be added here, or
    // changing it alone leaves two edits equal. For `zooms`, none and an empty list are different.
    return a.start == b.start && a.end == b.end && a.format == b.format && a.style == b.style
        && a.cropPosition == b.cropPosition && a.cleanAudio == b.cleanAudio && a.captions == b.captions
        && a.burnCaptions == b.burnCaptions && a.zooms == b.zooms && a.kind == b.kind && a.quality == b.quality
        && a.gif == b.gif && a.cuts == b.cuts && a.speeds == b.speeds && a.micVolume == b.micVolume
        && a.systemVolume == b.systemVolume && a.blurs == b.blurs && a.cursor == b.cursor && a.look == b.look
        && a.wallpaper == b.wallpaper && Geometry::sameRect(a.crop, b.crop) && a.hiddenCursor == b.hiddenCursor;
}

} // namespace kestrine
