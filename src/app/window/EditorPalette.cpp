/*
 * Gives the editor four fixed colours, each built once on first call and handed out by reference
 * without copying.
 */
#include "app/window/EditorPalette.h"

namespace kestrine::Theme {

const QColor& blue()
{
    static const QColor c(10, 132, 255);
    return c;
}

const QColor& teal()
{
    static const QColor c(64, 200, 224);
    return c;
}

const QColor& purple()
{
    static const QColor c(191, 90, 242);
    return c;
}

const QColor& indigo()
{
    static const QColor c(94, 92, 230);
    return c;
}

} // namespace kestrine::Theme
