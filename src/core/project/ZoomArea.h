#pragma once
// The geometry of choosing a zoom area: the levels on offer, the box of a level around a
// point, the fitting of a dragged box, and the text of a level ("2×", "1.5×"; the editor
// writes speed factors the same way). Works in whatever coordinates the frame is given in.
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>

namespace kestrine::ZoomArea {

inline constexpr std::array<double, 4> levels{1, 1.5, 2, 3};
inline constexpr double defaultLevel = 2;
inline constexpr double maxZoom = 4;

// The level at which `box` fills `frame`, 1 ... 4; 1 for a box without positive width and height.
double level(const QRectF& box, const QRectF& frame);
// The frame's shape at 1 / level of its size (level at least 1), centred on `point` as far as
// the frame allows.
QRectF box(QPointF point, double level, const QRectF& frame);
// The largest area of the frame's shape that the dragged box's longer relative side implies,
// around the drag's centre; the box itself when the frame is empty.
QRectF fitted(const QRectF& dragged, const QRectF& frame);
// A whole level as the number and "×", any other with one decimal.
QString label(double level);

} // namespace kestrine::ZoomArea
