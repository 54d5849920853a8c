#pragma once
// The rectangle and size rules the picture pipeline shares: the pixel size of a screen
// recording, a window's crop on its display, the screen card's place on a backdrop and a
// centred aspect fit. Pure functions.
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace kestrine::Geometry {

// Pixels of a screen of `points` at `scale` pixels per point, at most `maxWidth` wide (the
// height follows the width cap), each side cut to a whole even number.
QSizeF screenOutputSize(QSizeF points, double scale, double maxWidth);

// The part of `window` on `display`, relative to the display's origin and grown to whole
// pixels; nothing when they don't overlap or the visible part is narrower or lower than minSide.
std::optional<QRectF> windowCrop(const QRectF& window, const QRectF& display, double minSide);

// The card for content of size `content` in an output of size `output` with a margin of
// `margin` × the output's shorter side on every edge: the content's aspect, centred in the free
// area, each number rounded to a whole one. Empty content gets the whole free area.
QRectF backdropCard(QSizeF content, QSizeF output, double margin);

// Content fitted into the container keeping its aspect, centred; not rounded. Empty content
// gets the whole container.
QRectF aspectFit(QSizeF content, QSizeF container);

// Both absent, or both present with every number exactly equal (QRectF's own comparison is
// fuzzy): how stored records compare their rectangles.
bool sameRect(const std::optional<QRectF>& a, const std::optional<QRectF>& b);

} // namespace kestrine::Geometry
