#include "app/editor/LaneBlocks.h"

#include "app/window/EditorPalette.h"
#include "app/window/Kit.h"
#include "app/window/Symbols.h"
#include "core/project/ZoomArea.h"
#include "core/project/ZoomSegment.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace kestrine {

namespace LaneBlock {

QRectF geometry(double start, double end, double duration, double laneWidth)
{
    const double d = std::max(duration, 0.001);
    const double x = start / d * laneWidth;
    const double w = std::max((end - start) / d * laneWidth, minimumWidth);
    return { x, top, w, height };
}

bool showsLabel(double width) { return width > labelWidth; }

Look zoomLook(const ZoomSegment& zoom, double duration, double laneWidth, bool selected)
{
    Look look;
    look.rect = geometry(zoom.start, zoom.end, duration, laneWidth);
    look.tint = Theme::purple();
    look.selected = selected;
    const double w = look.rect.width();
    if (w > zoomLevelWidth)
        look.label = ZoomArea::label(zoom.level);
    if (w > zoomSymbolWidth)
        look.trailingIcon = zoom.center ? QStringLiteral("scope") : QStringLiteral("cursorarrow.motionlines");
    return look;
}

void paint(QPainter& p, const Look& look)
{
    const QRectF r = look.rect;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor fill = look.tint;
    fill.setAlphaF(look.selected ? 0.85f : 0.55f);
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.fillPath(shape, fill);
    if (look.striped) {
        p.save();
        p.setClipPath(shape, Qt::IntersectClip);
        p.setPen(QPen(QColor(0, 0, 0, 89), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPath(Stripes::path(r));
        p.restore();
    }
    // The border inside the outline.
    const double bw = look.selected ? 2 : 1;
    p.setPen(QPen(look.selected ? QColor(Qt::white) : look.tint, bw));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), radius - bw / 2, radius - bw / 2);

    // The label row, centred, cut off with an ellipsis.
    if (!look.label.isEmpty() && (!look.icon.isEmpty() ? showsLabel(r.width()) : true)) {
        const QFont font = TextStyles::font(TextStyle::caption, look.labelBold ? QFont::Bold : QFont::Normal);
        const QFontMetricsF fm(font);
        const double iconSide = look.icon.isEmpty() ? 0 : TextStyles::pointSize(TextStyle::caption2) + 2;
        const double trailSide = look.trailingIcon.isEmpty() ? 0 : TextStyles::pointSize(TextStyle::caption2) + 2;
        const double room = std::max(0.0, r.width() - 12 - (iconSide ? iconSide + 3 : 0) - (trailSide ? trailSide + 3 : 0));
        const QString text = fm.elidedText(look.label, Qt::ElideRight, room);
        const double textW = fm.horizontalAdvance(text);
        const double total = (iconSide ? iconSide + 3 : 0) + textW + (trailSide ? trailSide + 3 : 0);
        double x = r.center().x() - total / 2;
        const double cy = r.center().y();
        if (iconSide) {
            Symbols::paint(p, QRectF(x, cy - iconSide / 2, iconSide, iconSide), look.icon, Qt::white);
            x += iconSide + 3;
        }
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(x, r.top(), textW + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        x += textW + 3;
        if (trailSide)
            Symbols::paint(p, QRectF(x, cy - trailSide / 2, trailSide, trailSide), look.trailingIcon, Qt::white);
    }

    // The grips, 2 points in from each end; practically invisible unless selected.
    QColor grip(Qt::white);
    grip.setAlphaF(look.selected ? 0.9f : 0.001f);
    p.setPen(Qt::NoPen);
    p.setBrush(grip);
    const double gy = r.center().y() - 9;
    p.drawRoundedRect(QRectF(r.left() + 2, gy, 6, 18), 3, 3);
    p.drawRoundedRect(QRectF(r.right() - 8, gy, 6, 18), 3, 3);
    p.restore();
}

} // namespace LaneBlock

namespace Stripes {

std::vector<double> starts(double width, double height)
{
    std::vector<double> xs;
    for (double x = -height; x < width; x += 8)
        xs.push_back(x);
    return xs;
}

QPainterPath path(const QRectF& rect)
{
    QPainterPath path;
    const double h = rect.height();
    for (const double x : starts(rect.width(), h)) {
        path.moveTo(rect.left() + x, rect.top() + h);
        path.lineTo(rect.left() + x + h, rect.top());
    }
    return path;
}

} // namespace Stripes

} // namespace kestrine
