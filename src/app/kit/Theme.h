#pragma once
// The fixed colours of the program's dark interface, each made once on first use.
#include <QColor>
#include <QPalette>

namespace kestrine::Theme {

// The sidebar rail; the editor's timeline.
const QColor& sidebar();
// Window backgrounds: the record page, the splash, the editor and library pages.
const QColor& canvas();
// Raised panels: the record page's dock, the editor's cards, the library's info panels.
const QColor& card();
// Tiles and fields inside the dock.
const QColor& field();
// Hover fills: sidebar rows, the mode switch, library cards.
const QColor& chip();
// One-point borders of cards and panels.
const QColor& hairline();
// Behind library thumbnails.
const QColor& thumbnailBackground();

// The accent: selections, the selected sidebar row, the mode switch's pill, badges.
const QColor& accent();
// The system's signal colours and the secondary text.
const QColor& red();
const QColor& green();
const QColor& yellow();
const QColor& orange();
const QColor& gray();
const QColor& secondaryText();

// The dark appearance over these colours, with the accent for selections: the application's
// palette, and the one the recorder window forces on its content.
QPalette darkPalette();

} // namespace kestrine::Theme
