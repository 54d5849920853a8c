/*
 * Paints a named symbol either with the drawings here or, for a name not among them, through the
 * interface's own table. isDrawn makes that choice from the set of names, and paint then maps a
 * unit square onto the middle of the target before draw picks the branch for the name. The set and
 * the branches must list the same names: one missing from the branches would paint nothing, and
 * one missing from the set would go to the table instead.
 */
#include "app/bar/BarSymbols.h"

#include "app/kit/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <algorithm>

namespace kestrine::BarSymbols {

namespace {

const QSet<QString>& names()
{
    // Built on the first call and shared afterwards, since every paint asks it.
    static const QSet<QString> n = { "stop.fill", "minus.magnifyingglass", "camera.viewfinder",
                                     "person.crop.square.fill", "line.3.horizontal", "pause.circle.fill",
                                     "chevron.up", "macwindow" };
    return n;
}

// Each drawing fills a 1 × 1 square; the caller scales it.
void draw(QPainter& p, const QString& name, const QColor& c)
{
    // Widths are in the unit square too and grow with the painter's scale: 0.1 in a symbol 20
    // points wide gives a 2 point line.
    const double line = 0.1;
    QPen pen(c, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (name == QLatin1String("stop.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(0.16, 0.16, 0.68, 0.68), 0.12, 0.12);
    } else if (name == QLatin1String("minus.magnifyingglass")) {
        p.setPen(pen);
        // Cleared because whatever brush the caller had set would otherwise fill the ring.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(0.42, 0.42), 0.3, 0.3);
        // The ring's edge on the diagonal lies at 0.42 + 0.3 × 0.707, about 0.63, so a handle
        // starting at 0.64 joins it without crossing the glass.
        p.drawLine(QPointF(0.64, 0.64), QPointF(0.9, 0.9));
        p.drawLine(QPointF(0.28, 0.42), QPointF(0.56, 0.42));
    } else if (name == QLatin1String("camera.viewfinder")) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double a = 0.08, b = 0.92, l = 0.22;
        // Each corner carries the direction that leads inwards: from the top right one at (0.92,
        // 0.08), dx of -1 draws the arm to x = 0.7, and dy of 1 draws the other down to y = 0.3.
        for (auto [x, y, dx, dy] : { std::tuple{a, a, 1, 1}, {b, a, -1, 1}, {a, b, 1, -1}, {b, b, -1, -1} }) {
            p.drawLine(QPointF(x, y), QPointF(x + dx * l, y));
            p.drawLine(QPointF(x, y), QPointF(x, y + dy * l));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        QPainterPath body;
        body.addRoundedRect(QRectF(0.26, 0.36, 0.48, 0.34), 0.06, 0.06);
        body.addRect(QRectF(0.4, 0.3, 0.2, 0.08));
        QPainterPath lens;
        lens.addEllipse(QPointF(0.5, 0.53), 0.1, 0.1);
        // The lens is cut out of the shape, not painted over it, so whatever lies behind the
        // symbol shows through; the person and the pause bars below are cut out likewise.
        p.drawPath(body.subtracted(lens));
    } else if (name == QLatin1String("person.crop.square.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        QPainterPath square;
        square.addRoundedRect(QRectF(0.08, 0.08, 0.84, 0.84), 0.16, 0.16);
        QPainterPath person;
        person.addEllipse(QPointF(0.5, 0.4), 0.15, 0.15);
        QPainterPath shoulders;
        shoulders.addEllipse(QRectF(0.22, 0.6, 0.56, 0.5));
        // The shoulders' ellipse reaches down to 1.1, beyond the square's lower edge at 0.92; the
        // intersection keeps only the part inside the square's rounded outline.
        person = person.united(shoulders.intersected(square));
        p.drawPath(square.subtracted(person));
    } else if (name == QLatin1String("line.3.horizontal")) {
        p.setPen(QPen(c, 0.12, Qt::SolidLine, Qt::RoundCap));
        for (double y : { 0.25, 0.5, 0.75 })
            p.drawLine(QPointF(0.12, y), QPointF(0.88, y));
    } else if (name == QLatin1String("pause.circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        QPainterPath circle;
        circle.addEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
        QPainterPath bars;
        bars.addRoundedRect(QRectF(0.34, 0.3, 0.11, 0.4), 0.03, 0.03);
        bars.addRoundedRect(QRectF(0.55, 0.3, 0.11, 0.4), 0.03, 0.03);
        p.drawPath(circle.subtracted(bars));
    } else if (name == QLatin1String("macwindow")) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(0.08, 0.16, 0.84, 0.68), 0.1, 0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRect(QRectF(0.08, 0.16, 0.84, 0.16));
    } else if (name == QLatin1String("chevron.up")) {
        p.setPen(QPen(c, 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({ QPointF(0.15, 0.7), QPointF(0.5, 0.32), QPointF(0.85, 0.7) }));
    }
}

} // namespace

bool isDrawn(const QString& name) { return names().contains(name); }

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color)
{
    if (!isDrawn(name)) {
        Symbols::paint(painter, rect, name, color);
        return;
    }
    // The symbol stays square in an oblong rect: 30 × 20 gives a side of 20, set in 5 from the
    // left. An empty rect draws nothing.
    const double side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    // Scale, pen, brush and antialiasing are all changed from here on, and the caller gets its own
    // back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side, side);
    draw(painter, name, color);
    painter.restore();
}

} // namespace kestrine::BarSymbols
