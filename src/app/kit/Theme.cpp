/*
 * Supplies the interface's fixed colours and assembles the dark palette from them. Each colour is
 * a static local to its function, built on the first call and returned by reference, so no caller
 * depends on the order in which files are initialised. darkPalette() reads those functions and
 * returns a new palette by value.
 */
#include "app/kit/Theme.h"

namespace kestrine::Theme {

namespace {

// Components run from 0 to 1; the casts are there because QColor::fromRgbF takes floats.
QColor srgb(double red, double green, double blue) { return QColor::fromRgbF(float(red), float(green), float(blue)); }

// An overload private to this file: with two arguments it mixes a translucent grey, while the
// public gray() takes none and returns an opaque signal colour.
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
    // White at 8 percent rather than a solid tone, so the fill lightens whatever surface lies
    // under it.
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

const QColor& accent()
{
    static const QColor c(10, 132, 255);
    return c;
}

const QColor& red()
{
    static const QColor c(255, 69, 58);
    return c;
}

const QColor& green()
{
    static const QColor c(48, 209, 88);
    return c;
}

const QColor& yellow()
{
    static const QColor c(255, 214, 10);
    return c;
}

const QColor& orange()
{
    static const QColor c(255, 159, 10);
    return c;
}

const QColor& gray()
{
    static const QColor c(142, 142, 147);
    return c;
}

const QColor& secondaryText()
{
    static const QColor c = gray(1, 0.55);
    return c;
}

QPalette darkPalette()
{
    const QColor text(Qt::white);
    QPalette p;
    // Setting a role without naming a group fills the active, inactive and disabled groups alike.
    p.setColor(QPalette::Window, canvas());
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, card());
    p.setColor(QPalette::AlternateBase, field());
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, secondaryText());
    p.setColor(QPalette::Button, field());
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, text);
    p.setColor(QPalette::ToolTipBase, card());
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, accent());
    // lighter(140) multiplies the colour's HSV value by 1.4, so the bevel tones follow field() if
    // that changes.
    p.setColor(QPalette::Light, field().lighter(140));
    p.setColor(QPalette::Midlight, field().lighter(120));
    p.setColor(QPalette::Mid, card());
    p.setColor(QPalette::Dark, sidebar());
    p.setColor(QPalette::Shadow, Qt::black);
    // This has to come after the general settings above, which would otherwise overwrite the
    // disabled text with full white.
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, QColor::fromRgbF(1, 1, 1, 0.3f));
    return p;
}

} // namespace kestrine::Theme
