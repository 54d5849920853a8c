#pragma once
// The small pictures of the interface, asked for by their names in the interface's own vocabulary
// ("record.circle", "mic.slash", …): one table maps each to a symbolic icon of the desktop's icon
// theme, drawn in one colour at the device pixel ratio; the few without a counterpart are drawn
// here. A name that is not in the table, or whose file is missing, draws nothing (logged once).
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace kestrine::Symbols {

// The icon theme's file for a name; empty for names drawn here and for unknown names.
QString fileFor(const QString& name);
// Every name the icon theme draws.
QStringList themeNames();
// Whether the name is one of the pictures drawn here.
bool isDrawn(const QString& name);
// The picture `side` points square in `color` at `dpr`; a null pixmap when there is nothing to
// draw. Made once per name, side, colour and ratio.
QPixmap pixmap(const QString& name, double side, const QColor& color, double dpr);
// Draws the picture centred in `rect` (its shorter side), in `color`.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

} // namespace kestrine::Symbols
