#pragma once
// Everything one drawing of the pointer needs: where it is and how it looks at this instant,
// the take's pointer pictures, the style, and the recorded screen's pixels per point.
#include "core/look/Cursor.h"
#include "core/look/CursorMotion.h"
#include "core/render/CursorSprites.h"

namespace kestrine {

struct CursorDraw {
    CursorFrame frame;
    CursorSprites sprites;
    CursorStyle style;
    double pixelsPerPoint = 1;
};

} // namespace kestrine
