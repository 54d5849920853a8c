#pragma once
// The bar's symbols: the interface's table (Symbols) and, for the few the bar alone uses and the
// icon theme has no fitting picture for, our own drawing (stop.fill, minus.magnifyingglass,
// camera.viewfinder, person.crop.square.fill, line.3.horizontal, pause.circle.fill, chevron.up, macwindow).
#include <QColor>
#include <QString>

class QPainter;
class QRectF;

namespace kestrine::BarSymbols {

// Whether the name is one drawn here.
bool isDrawn(const QString& name);
// Draws the symbol centred in `rect` (its shorter side), in `color`.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

} // namespace kestrine::BarSymbols
