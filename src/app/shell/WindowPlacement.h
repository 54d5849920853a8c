#pragma once
// Where the program's own windows open: centred on the available area of their screen the first
// time, and never partly off it. Frames are in global points, the window manager's decorations
// included once they are known. Main thread only.
#include <QRect>
#include <QSize>

class QWidget;

namespace kestrine::WindowPlacement {

// A frame of `size` centred on `area`; on a side where it is larger than the area, its edge
// lies on the area's top or left edge.
QRect centred(QSize size, const QRect& area);
// `frame` moved as little as possible to lie inside `area`; on a side where it is larger, its
// top or left edge lies on the area's.
QRect inside(const QRect& frame, const QRect& area);
// The available area of the screen the window belongs to (the primary screen's without one).
QRect availableArea(const QWidget* window);

// For a window about to be shown for the first time: centres it on its screen's available
// area, and once the window manager has framed it (however late that comes), centres its frame
// there (wholly inside the area, or at its top left when larger).
void openCentred(QWidget* window);

} // namespace kestrine::WindowPlacement
