#include "app/editor/LaneBlocks.h"

#include "app/window/EditorPalette.h"
#include "app/kit/Kit.h"
#include "app/kit/Symbols.h"
#include "core/project/ZoomArea.h"
#include "core/project/ZoomSegment.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPaintDevice>

#include <algorithm>

namespace kestrine {

namespace LaneBlock {

QRectF geometry(double start, double end, double duration, double laneWidth)
{
    const double d = std::max(duration, 0.001);
    const double x = start / d * laneWidth;
    const double w = std::max((end - start) / d * laneWidth, minimumWidth);
    // Only what the lane shows is drawn: a block reaching far past an end of the lane is cut a
    // little outside it, where its rounded ends stay out of view, so no drawing is ever wider
    // than the lane. (A time that is no number lands outside too.)
    const double margin = radius + 2 * minimumWidth;
    const double lo = -margin;
    const double hi = std::max(laneWidth, 0.0) + margin;
    const auto held = [&](double v) { return std::max(lo, std::min(hi, v)); };
    const double left = held(x);
    return {left, top, held(x + w) - left, height};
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

namespace {

// The stripes as a brush: lines rising 45° to the right, 8 points apart, 2 wide, black at 0.35,
// one tile repeated; filling with it costs one fill where stroking the lines under a clip
// costs many.
const QBrush& stripeBrush()
{
    static const QBrush brush = [] {
        QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        QPainter t(&tile);
        t.setRenderHint(QPainter::Antialiasing);
        t.setPen(QPen(QColor(0, 0, 0, 89), 2, Qt::SolidLine, Qt::FlatCap));
        // The stripes of a rectangle twice the tile's width: the tile's own line and the ends of
        // its neighbours', so the tiles join.
        t.drawPath(Stripes::path(QRectF(0, 0, 16, 8)));
        t.end();
        return QBrush(tile);
    }();
    return brush;
}

} // namespace

namespace {

// The block drawn into r; the stripes start from `stripeOrigin`.
void draw(QPainter& p, const Look& look, const QRectF& r, const QPointF& stripeOrigin)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor fill = look.tint;
    fill.setAlphaF(look.selected ? 0.85f : 0.55f);
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.fillPath(shape, fill);
    if (look.striped) {
        // The tiles line up with the lane's bottom-left, as the stripes start there.
        p.setBrushOrigin(stripeOrigin);
        p.fillPath(shape, stripeBrush());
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

    // The grips, 2 points in from each end, shown on the selected block; an unselected block's
    // grips are practically invisible (white at 0.001) and take nothing here, so they are left out.
    if (!look.selected) {
        p.restore();
        return;
    }
    QColor grip(Qt::white);
    grip.setAlphaF(0.9f);
    p.setPen(Qt::NoPen);
    p.setBrush(grip);
    const double gy = r.center().y() - 9;
    p.drawRoundedRect(QRectF(r.left() + 2, gy, 6, 18), 3, 3);
    p.drawRoundedRect(QRectF(r.right() - 8, gy, 6, 18), 3, 3);
    p.restore();
}

// A drawn block: everything that makes its pixels, so blocks that look alike share one picture.
struct SpriteKey {
    int width;
    int height;
    QRgb tint;
    bool selected;
    bool striped;
    bool labelBold;
    int stripePhase; // where the stripes stand, as they line up with the lane and not the block
    qreal ratio;
    QString label;
    QString icon;
    QString trailingIcon;
    bool operator==(const SpriteKey&) const = default;
};

size_t qHash(const SpriteKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.width, k.height, k.tint, k.selected, k.striped, k.labelBold, k.stripePhase, k.ratio,
                      k.label, k.icon, k.trailingIcon);
}

} // namespace

void paint(QPainter& p, const Look& look)
{
    // Whole-pixel edges: the block's picture is copied without scaling or blending its edges.
    const QRectF r(std::round(look.rect.left()), std::round(look.rect.top()),
                   std::max(1.0, std::round(look.rect.width())), std::max(1.0, std::round(look.rect.height())));
    const qreal ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
    // A block stretched over a zoomed timeline is drawn in place rather than kept as a picture.
    if (r.width() * ratio > 4096) {
        draw(p, look, r, QPointF(0, r.bottom()));
        return;
    }
    // Most of a lane's blocks look alike: they are drawn once and copied, as antialiased rounded
    // outlines, stripes and labels cost far more than a copy.
    static QHash<SpriteKey, QImage> sprites;
    const int left = int(r.left());
    const SpriteKey key{int(r.width()), int(r.height()), look.tint.rgba(), look.selected, look.striped, look.labelBold,
                        look.striped ? ((left % 8) + 8) % 8 : 0, ratio, look.label, look.icon, look.trailingIcon};
    auto found = sprites.constFind(key);
    if (found == sprites.constEnd()) {
        if (sprites.size() > 512)
            sprites.clear();
        QImage sprite(QSize(key.width, key.height) * ratio, QImage::Format_ARGB32_Premultiplied);
        sprite.setDevicePixelRatio(ratio);
        sprite.fill(Qt::transparent);
        QPainter s(&sprite);
        const QRectF local(0, 0, r.width(), r.height());
        draw(s, look, local, QPointF(-key.stripePhase, r.height()));
        s.end();
        found = sprites.insert(key, std::move(sprite));
    }
    p.drawImage(r.topLeft(), *found);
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
