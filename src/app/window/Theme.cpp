/*
 * Hands out the window's fixed colours as references to function-local statics, each built on its
 * first call and then kept to the end of the program, so a caller may hold on to the reference.
 */
#include "app/window/Theme.h"

namespace kestrine::Theme {

namespace {

QColor srgb(double red, double green, double blue) { return QColor::fromRgbF(float(red), float(green), float(blue)); }

// White 1 at opacity 0.08 lightens whatever lies beneath a little.
QColor gray(double white, double opacity) { return QColor::fromRgbF(float(white), float(white), float(white), float(opacity)); }

} // namespace

const QColor& sidebar()
{
    static const QColor c = srgb(0.039, 0.039, 0.051);
    return c;
}

const QColor& canvas()
{
    static const QColor c = srgb(0.067, 0.067, 0.082);
    return c;
}

const QColor& card()
{
    static const QColor c = srgb(0.102, 0.102, 0.122);
    return c;
}

const QColor& field()
{
    static const QColor c = srgb(0.137, 0.137, 0.161);
    return c;
}

const QColor& chip()
{
    static const QColor c = gray(1, 0.08);
    return c;
}

const QColor& hairline()
{
    static const QColor c = gray(1, 0.07);
    return c;
}

const QColor& thumbnailBackground()
{
    static const QColor c = gray(0, 0.85);
    return c;
}

} // namespace kestrine::Theme
