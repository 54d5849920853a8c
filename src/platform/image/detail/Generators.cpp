// Pictures made from numbers: linear and radial gradients (without end) and rounded rectangles.
#include "platform/image/detail/Node.h"

#include <cmath>

namespace kestrine::platform::image::detail {

namespace {

// Colour c0 at p0, c1 at p1, the ends extended; lines of equal colour at right angles to p0 → p1.
class LinearGradientNode final : public Node {
public:
    LinearGradientNode(double x0, double y0, f4 c0, double x1, double y1, f4 c1)
        : Node(infiniteRect()), x0_(x0), y0_(y0), c0_(c0), c1_(c1)
    {
        const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
        gx_ = len2 > 0 ? dx / len2 : 0.0;
        gy_ = len2 > 0 ? dy / len2 : 0.0;
    }
    Content eval(const PixelRect& r, Block out, Arena&) const override
    {
        const f4 d = c1_ - c0_;
        for (int j = 0; j < r.height(); ++j) {
            float* o = out.row(j);
            const double y = r.y0 + j + 0.5 - y0_;
            const double t0 = (r.x0 + 0.5 - x0_) * gx_ + y * gy_;
            for (int i = 0; i < r.width(); ++i) {
                const float t = float(std::clamp(t0 + i * gx_, 0.0, 1.0));
                store4(o + i * 4, c0_ + d * t);
            }
        }
        return c0_[3] >= 1.0f && c1_[3] >= 1.0f ? Content::Opaque : Content::Mixed;
    }

private:
    double x0_, y0_, gx_, gy_;
    f4 c0_, c1_;
};

// Colour c0 inside radius r0, c1 beyond r1, a linear ramp between.
class RadialGradientNode final : public Node {
public:
    RadialGradientNode(double cx, double cy, double r0, double r1, f4 c0, f4 c1)
        : Node(infiniteRect()), cx_(cx), cy_(cy), r0_(r0), r1_(r1), c0_(c0), c1_(c1)
    {
    }
    Content eval(const PixelRect& r, Block out, Arena&) const override
    {
        const f4 d = c1_ - c0_;
        const double span = r1_ - r0_;
        for (int j = 0; j < r.height(); ++j) {
            float* o = out.row(j);
            const double dy = r.y0 + j + 0.5 - cy_;
            for (int i = 0; i < r.width(); ++i) {
                const double dx = r.x0 + i + 0.5 - cx_;
                const double dist = std::sqrt(dx * dx + dy * dy);
                double t;
                if (span != 0.0)
                    t = std::clamp((dist - r0_) / span, 0.0, 1.0);
                else
                    t = dist < r0_ ? 0.0 : 1.0;
                store4(o + i * 4, c0_ + d * float(t));
            }
        }
        return c0_[3] >= 1.0f && c1_[3] >= 1.0f ? Content::Opaque : Content::Mixed;
    }

private:
    double cx_, cy_, r0_, r1_;
    f4 c0_, c1_;
};

// A filled rectangle with round corners; each pixel's alpha is the part of it the shape covers
// (from the distance of its centre to the outline), so edges and corners are smooth.
class RoundedRectNode final : public Node {
public:
    RoundedRectNode(const QRectF& rect, double radius, f4 color)
        : Node(rect), rect_(rect), radius_(std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2)),
          color_(color)
    {
    }
    Content cover(const PixelRect& r) const override
    {
        if (r.intersected(domain_).isEmpty())
            return Content::Clear;
        // Wholly inside the straight band across or the one down: every pixel covered.
        const double l = rect_.left(), rt = rect_.right(), b = rect_.top(), t = rect_.bottom();
        const bool across = r.x0 >= l && r.x1 <= rt && r.y0 >= b + radius_ && r.y1 <= t - radius_;
        const bool down = r.x0 >= l + radius_ && r.x1 <= rt - radius_ && r.y0 >= b && r.y1 <= t;
        return (across || down || opaqueCore().contains(r)) && color_[3] >= 1.0f ? Content::Opaque : Content::Mixed;
    }
    // The square inside the corners' arcs: its pixel centres lie at least half a pixel
    // within the arc, where the edge's ramp has reached full cover.
    PixelRect opaqueCore() const override
    {
        if (color_[3] < 1.0f)
            return {};
        const double k = std::max(0.0, radius_ - (radius_ - 0.5) / std::sqrt(2.0));
        const PixelRect c{int(std::ceil(rect_.left() + k)), int(std::ceil(rect_.top() + k)),
                          int(std::floor(rect_.right() - k)), int(std::floor(rect_.bottom() - k))};
        return c.isEmpty() ? PixelRect{} : c;
    }
    Content eval(const PixelRect& r, Block out, Arena&) const override
    {
        const double l = rect_.left(), rt = rect_.right(), b = rect_.top(), t = rect_.bottom();
        const double rad = radius_;
        const double innerL = l + rad, innerR = rt - rad, innerB = b + rad, innerT = t - rad;
        // Away from the corners, the columns wholly inside the sides are simply the colour.
        const int solid0 = std::clamp(int(std::ceil(l)), r.x0, r.x1);
        const int solid1 = std::clamp(int(std::floor(rt)), solid0, r.x1);
        bool all = true;
        for (int j = 0; j < r.height(); ++j) {
            float* o = out.row(j);
            const double y = r.y0 + j + 0.5;
            const bool cornerRow = y < innerB || y > innerT;
            const double ay = std::clamp(std::min(y - b, t - y) + 0.5, 0.0, 1.0);
            auto edge = [&](int x0, int x1) {
                for (int xi = x0; xi < x1; ++xi) {
                    const double x = xi + 0.5;
                    double alpha;
                    if (cornerRow && (x < innerL || x > innerR)) {
                        const double dx = x < innerL ? innerL - x : x - innerR;
                        const double dy = y < innerB ? innerB - y : y - innerT;
                        alpha = std::clamp(rad - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
                    } else {
                        alpha = std::min(ay, std::clamp(std::min(x - l, rt - x) + 0.5, 0.0, 1.0));
                    }
                    all = all && alpha >= 1.0;
                    store4(o + (xi - r.x0) * 4, color_ * float(alpha));
                }
            };
            if (ay >= 1.0 && !cornerRow) {
                edge(r.x0, solid0);
                for (int xi = solid0; xi < solid1; ++xi)
                    store4(o + (xi - r.x0) * 4, color_);
                edge(solid1, r.x1);
            } else {
                edge(r.x0, r.x1);
            }
        }
        return all && color_[3] >= 1.0f ? Content::Opaque : Content::Mixed;
    }

private:
    QRectF rect_;
    double radius_;
    f4 color_;
};

} // namespace

NodePtr makeLinearGradient(double x0, double y0, const f4& c0, double x1, double y1, const f4& c1)
{
    if (!(c0[3] > 0.0f) && !(c1[3] > 0.0f))
        return makeEmpty();
    return std::make_shared<LinearGradientNode>(x0, y0, c0, x1, y1, c1);
}

NodePtr makeRadialGradient(double cx, double cy, double r0, double r1, const f4& c0, const f4& c1)
{
    if (!(c0[3] > 0.0f) && !(c1[3] > 0.0f))
        return makeEmpty();
    return std::make_shared<RadialGradientNode>(cx, cy, r0, r1, c0, c1);
}

NodePtr makeRoundedRect(const QRectF& rect, double radius, const f4& color)
{
    if (rect.isEmpty() || !(color[3] > 0.0f) || isInfinite(rect))
        return makeEmpty();
    return std::make_shared<RoundedRectNode>(rect, radius, color);
}

} // namespace kestrine::platform::image::detail
