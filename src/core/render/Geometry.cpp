/*
 * Each function works on plain numbers in doubles and rounds, if at all, only in its last step, so
 * no error builds up on the way. The two placing functions share one scheme: the smaller of two
 * side ratios scales the content and half of what is left over centres it. Neither divides by a
 * side before finding both sides positive.
 */
#include "core/render/Geometry.h"

#include <cmath>
#include <cstdint>

namespace kestrine::Geometry {

QSizeF screenOutputSize(QSizeF points, double scale, double maxWidth)
{
    const double w = points.width() * scale;
    const double h = points.height() * scale;
    const double W = std::min(maxWidth, w);
    // Scales the height from its uncut value: 1728×1117 points at scale 2 are 3456×2234, and a cap
    // of 1920 gives 1241.1, which becomes 1240.
    const double H = maxWidth < w ? h * maxWidth / w : h;
    // Truncated toward zero, then made even by dropping an odd one: 1081 becomes 1080.
    auto even = [](double v) {
        const auto n = static_cast<std::int64_t>(v);
        return double(n / 2 * 2);
    };
    return QSizeF(even(W), even(H));
}

std::optional<QRectF> windowCrop(const QRectF& window, const QRectF& display, double minSide)
{
    const QRectF r = window.intersected(display);
    if (r.isNull() || r.isEmpty())
        return std::nullopt;
    // Tested before the growth to whole pixels, so rounding cannot lift a sliver over the limit.
    if (r.width() < minSide || r.height() < minSide)
        return std::nullopt;
    const QRectF moved = r.translated(-display.x(), -display.y());
    const double x0 = std::floor(moved.left());
    const double y0 = std::floor(moved.top());
    // Edges move outward only: 10.4 to 20.2 becomes 10 to 21, a width of 11.
    return QRectF(x0, y0, std::ceil(moved.right()) - x0, std::ceil(moved.bottom()) - y0);
}

QRectF backdropCard(QSizeF content, QSizeF output, double margin)
{
    const double W = output.width(), H = output.height();
    const double cw = content.width(), ch = content.height();
    const double m = std::min(W, H) * margin;
    const double freeW = W - 2 * m;
    const double freeH = H - 2 * m;
    QRectF card;
    if (cw > 0 && ch > 0) {
        // 1600×900 in 1920×1080 with margin 0.1 has m = 108 and a free area of 1704×864, so s is
        // 0.96 and the card 1536×864 at (192, 108).
        const double s = std::min(freeW / cw, freeH / ch);
        card = QRectF((freeW - cw * s) / 2, (freeH - ch * s) / 2, cw * s, ch * s);
    } else {
        card = QRectF(0, 0, freeW, freeH);
    }
    // A negative free size reads as its absolute extent; std::round rounds halves away from zero.
    card = card.translated(m, m).normalized();
    return QRectF(std::round(card.x()), std::round(card.y()), std::round(card.width()), std::round(card.height()));
}

QRectF aspectFit(QSizeF content, QSizeF container)
{
    const double w = content.width(), h = content.height();
    const double W = container.width(), H = container.height();
    if (w > 0 && h > 0) {
        const double s = std::min(W / w, H / h);
        return QRectF((W - w * s) / 2, (H - h * s) / 2, w * s, h * s);
    }
    return QRectF(0, 0, W, H);
}

bool sameRect(const std::optional<QRectF>& a, const std::optional<QRectF>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->x() == b->x() && a->y() == b->y() && a->width() == b->width() && a->height() == b->height());
}

} // namespace kestrine::Geometry
