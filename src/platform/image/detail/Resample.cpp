// Affine transforms and the Lanczos scale. An axis-aligned transform (scale, mirror, move)
// resamples separably: a tent filter whose radius grows with the reduction (so a 4:1 reduction
// averages every source pixel instead of skipping three), source pixels clamped at the edge
// of the input and the result weighted by how much of each output pixel the moved extent
// covers, so edges on fractional positions are smooth and edges on whole pixels are exact.
#include "platform/image/detail/Node.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace kestrine::platform::image::detail {

namespace {

// Source area (pixels) above which an output rectangle is drawn in parts.
constexpr std::size_t kSourceBudget = std::size_t(4) << 20;

enum class Kernel { Nearest, Tent, Lanczos3 };

struct AxisTable {
    int count = 0;
    int taps = 0;
    int* index = nullptr; // count × taps absolute source pixel numbers
    float* weight = nullptr;
    int lo = 0, hi = -1; // source pixels used, inclusive
};

double lanczos3(double x)
{
    x = std::abs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

struct AxisMap {
    double scale;  // output units per source unit (may be negative: a mirror)
    double offset; // output = scale × source + offset
    Kernel kernel;
    int d0, d1;                 // the input's pixels on this axis
    bool covered;               // weight by coverage of [e0, e1]
    double e0 = 0.0, e1 = 0.0;  // the output extent on this axis
    double maxStretch = 1e300;  // bound on the kernel's widening
};

double stretchOf(const AxisMap& m) { return std::min(std::max(1.0, 1.0 / std::abs(m.scale)), m.maxStretch); }

// How many source pixels one output pixel reads along this axis.
int tapCount(const AxisMap& m)
{
    switch (m.kernel) {
    case Kernel::Nearest:
        return 1;
    case Kernel::Tent:
        return int(std::floor(2.0 * stretchOf(m))) + 1;
    case Kernel::Lanczos3:
        return int(std::floor(6.0 * stretchOf(m))) + 1;
    }
    return 1;
}

AxisTable buildAxis(Arena& arena, int o0, int n, const AxisMap& m)
{
    AxisTable t;
    t.count = n;
    t.taps = tapCount(m);
    t.index = static_cast<int*>(arena.bytes(sizeof(int) * std::size_t(n) * std::size_t(t.taps)));
    t.weight = arena.floats(std::size_t(n) * std::size_t(t.taps));
    const double stretch = stretchOf(m);
    const double radius = m.kernel == Kernel::Tent ? stretch : 3.0 * stretch;
    t.lo = m.d1;
    t.hi = m.d0 - 1;
    for (int i = 0; i < n; ++i) {
        const double X = o0 + i + 0.5;
        const double u = (X - m.offset) / m.scale; // source position, pixel k spans k … k + 1
        int* idx = t.index + std::size_t(i) * t.taps;
        float* w = t.weight + std::size_t(i) * t.taps;
        double cov = 1.0;
        if (m.covered)
            cov = std::clamp(std::min(o0 + i + 1.0, m.e1) - std::max(double(o0 + i), m.e0), 0.0, 1.0);
        if (m.kernel == Kernel::Nearest) {
            idx[0] = std::clamp(int(std::floor(u)), m.d0, m.d1 - 1);
            w[0] = float(cov);
        } else {
            const int k0 = int(std::ceil(u - 0.5 - radius));
            double sum = 0.0;
            for (int k = 0; k < t.taps; ++k) {
                const double dist = (k0 + k + 0.5 - u) / stretch;
                const double v = m.kernel == Kernel::Tent ? std::max(0.0, 1.0 - std::abs(dist)) : lanczos3(dist);
                w[k] = float(v);
                sum += v;
                idx[k] = std::clamp(k0 + k, m.d0, m.d1 - 1);
            }
            const float norm = sum != 0.0 ? float(cov / sum) : 0.0f;
            for (int k = 0; k < t.taps; ++k)
                w[k] *= norm;
        }
        for (int k = 0; k < t.taps; ++k) {
            if (w[k] != 0.0f || k == 0) {
                t.lo = std::min(t.lo, idx[k]);
                t.hi = std::max(t.hi, idx[k]);
            }
        }
    }
    // Taps of weight zero may point anywhere in range: keep them inside what is read.
    for (int i = 0; i < n * t.taps; ++i)
        t.index[i] = std::clamp(t.index[i], t.lo, t.hi);
    return t;
}

// Two separable passes: across each source row, then down the columns.
Content separable(const Node& input, const PixelRect& r, Block out, Arena& arena, const AxisMap& mx,
                  const AxisMap& my, bool clampToAlpha)
{
    ArenaScope scope(arena);
    const AxisTable tx = buildAxis(arena, r.x0, r.width(), mx);
    const AxisTable ty = buildAxis(arena, r.y0, r.height(), my);
    const PixelRect src{tx.lo, ty.lo, tx.hi + 1, ty.hi + 1};
    const Block in = allocate(arena, src);
    const Content c = evaluate(input, src, in, arena);
    if (c == Content::Clear)
        return Content::Clear;

    const int w = r.width();
    const Block mid = allocate(arena, PixelRect{0, 0, w, src.height()});
    for (int j = 0; j < src.height(); ++j) {
        const float* s = in.row(j) - std::ptrdiff_t(src.x0) * 4;
        float* o = mid.row(j);
        const int* idx = tx.index;
        const float* wt = tx.weight;
        for (int i = 0; i < w; ++i, idx += tx.taps, wt += tx.taps) {
            f4 acc = splat(0.0f);
            for (int k = 0; k < tx.taps; ++k)
                acc += splat(wt[k]) * load4(s + std::ptrdiff_t(idx[k]) * 4);
            store4(o + i * 4, acc);
        }
    }
    const std::size_t n = std::size_t(w) * 4;
    for (int j = 0; j < r.height(); ++j) {
        const int* idx = ty.index + std::size_t(j) * ty.taps;
        const float* wt = ty.weight + std::size_t(j) * ty.taps;
        float* o = out.row(j);
        const float* s0 = mid.row(idx[0] - src.y0);
        const float w0 = wt[0];
        for (std::size_t i = 0; i < n; ++i)
            o[i] = w0 * s0[i];
        for (int k = 1; k < ty.taps; ++k) {
            const float wk = wt[k];
            if (wk == 0.0f)
                continue;
            const float* sk = mid.row(idx[k] - src.y0);
            for (std::size_t i = 0; i < n; ++i)
                o[i] += wk * sk[i];
        }
        if (clampToAlpha) {
            for (int i = 0; i < w; ++i) {
                f4 v = load4(o + i * 4);
                const float a = std::clamp(v[3], 0.0f, 1.0f);
                v = min4(max4(v, splat(0.0f)), splat(a));
                v[3] = a;
                store4(o + i * 4, v);
            }
        }
    }
    if (c == Content::Opaque && !mx.covered && !my.covered && !clampToAlpha)
        return Content::Opaque;
    return Content::Mixed;
}

Content merge(Content a, Content b)
{
    if (a == b)
        return a;
    return Content::Mixed;
}

// Input pixels an output span reads along one axis.
double sourceSpan(int o0, int o1, const AxisMap& m)
{
    const double u0 = (o0 - m.offset) / m.scale, u1 = (o1 - m.offset) / m.scale;
    const double reach = (m.kernel == Kernel::Lanczos3 ? 3.0 : 1.0) * stretchOf(m) + 1.0;
    const double lo = std::max(std::min(u0, u1) - reach, double(m.d0));
    const double hi = std::min(std::max(u0, u1) + reach, double(m.d1));
    return std::max(hi - lo, 1.0);
}

// Beyond this reduction a too-big source is filtered pixel by pixel with a bounded kernel.
constexpr double kSparseStretch = 32.0;

Content splitHalves(const PixelRect& r, Block out, const std::function<Content(const PixelRect&, Block)>& draw)
{
    PixelRect a = r, b = r;
    if (r.width() >= r.height())
        a.x1 = b.x0 = r.x0 + r.width() / 2;
    else
        a.y1 = b.y0 = r.y0 + r.height() / 2;
    const Block ob{out.row(b.y0 - r.y0) + std::ptrdiff_t(b.x0 - r.x0) * 4, out.stride};
    const Content ca = draw(a, out);
    const Content cb = draw(b, ob);
    if (ca == Content::Clear && cb != Content::Clear)
        clear(out, a.width(), a.height());
    if (cb == Content::Clear && ca != Content::Clear)
        clear(ob, b.width(), b.height());
    return merge(ca, cb);
}

// Resamples r, in parts when its source would not fit the scratch budget.
Content resample(const Node& input, const PixelRect& r, Block out, Arena& arena, AxisMap mx, AxisMap my,
                 bool clampToAlpha)
{
    const double area = sourceSpan(r.x0, r.x1, mx) * sourceSpan(r.y0, r.y1, my);
    if (area <= double(kSourceBudget) || (r.width() == 1 && r.height() == 1))
        return separable(input, r, out, arena, mx, my, clampToAlpha);
    if (stretchOf(mx) > kSparseStretch || stretchOf(my) > kSparseStretch) {
        mx.maxStretch = my.maxStretch = kSparseStretch;
        Content all = Content::Clear;
        bool first = true;
        for (int j = 0; j < r.height(); ++j)
            for (int i = 0; i < r.width(); ++i) {
                float* px = out.row(j) + i * 4;
                const Content c = separable(input, {r.x0 + i, r.y0 + j, r.x0 + i + 1, r.y0 + j + 1}, {px, 4}, arena,
                                            mx, my, clampToAlpha);
                if (c == Content::Clear)
                    store4(px, splat(0.0f));
                all = first ? c : merge(all, c);
                first = false;
            }
        if (all == Content::Clear)
            return Content::Mixed; // zeros were written
        return all;
    }
    return splitHalves(r, out, [&](const PixelRect& part, Block o) {
        return resample(input, part, o, arena, mx, my, clampToAlpha);
    });
}

class TransformNode final : public Node {
public:
    TransformNode(NodePtr input, double a, double b, double c, double d, double tx, double ty, const QRectF& extent)
        : Node(extent, input->margin() + 2), input_(std::move(input)), a_(a), b_(b), c_(c), d_(d), tx_(tx), ty_(ty)
    {
        axisAligned_ = b == 0.0 && c == 0.0;
        nearest_ = input_->kind() == NodeKind::Nearest;
        finite_ = !isInfinite(input_->extent());
        const double det = a * d - b * c;
        ia_ = d / det;
        ib_ = -b / det;
        ic_ = -c / det;
        id_ = a / det;
    }
    NodeKind kind() const override { return NodeKind::Other; }

    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        if (axisAligned_)
            return evalAxisAligned(r, out, arena);
        const QRectF s = sourceRect(r);
        if (s.width() * s.height() > double(kSourceBudget) && (r.width() > 1 || r.height() > 1))
            return splitHalves(r, out, [&](const PixelRect& part, Block o) { return eval(part, o, arena); });
        return evalGeneral(r, out, arena);
    }

private:
    // The input region an output rectangle reads (before clamping to the input).
    QRectF sourceRect(const PixelRect& r) const
    {
        const double xs[2] = {double(r.x0), double(r.x1)};
        const double ys[2] = {double(r.y0), double(r.y1)};
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (double x : xs)
            for (double y : ys) {
                const double u = ia_ * (x - tx_) + ic_ * (y - ty_);
                const double v = ib_ * (x - tx_) + id_ * (y - ty_);
                x0 = std::min(x0, u);
                x1 = std::max(x1, u);
                y0 = std::min(y0, v);
                y1 = std::max(y1, v);
            }
        const PixelRect& d = input_->domain();
        x0 = std::max(x0 - 2.0, double(d.x0));
        x1 = std::min(x1 + 2.0, double(d.x1));
        y0 = std::max(y0 - 2.0, double(d.y0));
        y1 = std::min(y1 + 2.0, double(d.y1));
        if (x1 <= x0 || y1 <= y0)
            return {};
        return QRectF(x0, y0, x1 - x0, y1 - y0);
    }

    Content evalAxisAligned(const PixelRect& r, Block out, Arena& arena) const
    {
        const PixelRect& d = input_->domain();
        const Kernel k = nearest_ ? Kernel::Nearest : Kernel::Tent;
        AxisMap mx{a_, tx_, k, d.x0, d.x1, finite_, extent_.left(), extent_.right()};
        AxisMap my{d_, ty_, k, d.y0, d.y1, finite_, extent_.top(), extent_.bottom()};
        return resample(*input_, r, out, arena, mx, my, false);
    }

    // Any other affine map: bilinear (or nearest) per pixel, transparent outside the input.
    Content evalGeneral(const PixelRect& r, Block out, Arena& arena) const
    {
        ArenaScope scope(arena);
        const QRectF s = sourceRect(r);
        if (s.isEmpty())
            return Content::Clear;
        const PixelRect src = pixelDomain(s).intersected(input_->domain());
        if (src.isEmpty())
            return Content::Clear;
        const Block in = allocate(arena, src);
        if (evaluate(*input_, src, in, arena) == Content::Clear)
            return Content::Clear;
        auto at = [&](int x, int y) -> f4 {
            if (x < src.x0 || y < src.y0 || x >= src.x1 || y >= src.y1)
                return splat(0.0f);
            return load4(in.row(y - src.y0) + std::ptrdiff_t(x - src.x0) * 4);
        };
        for (int j = 0; j < r.height(); ++j) {
            float* o = out.row(j);
            const double Y = r.y0 + j + 0.5;
            for (int i = 0; i < r.width(); ++i) {
                const double X = r.x0 + i + 0.5;
                const double u = ia_ * (X - tx_) + ic_ * (Y - ty_);
                const double v = ib_ * (X - tx_) + id_ * (Y - ty_);
                f4 px;
                if (nearest_) {
                    px = at(int(std::floor(u)), int(std::floor(v)));
                } else {
                    const double fu = u - 0.5, fv = v - 0.5;
                    const int x0 = int(std::floor(fu)), y0 = int(std::floor(fv));
                    const float ax = float(fu - x0), ay = float(fv - y0);
                    px = (at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax) * (1 - ay)
                        + (at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax) * ay;
                }
                store4(o + i * 4, px);
            }
        }
        return Content::Mixed;
    }

    NodePtr input_;
    double a_, b_, c_, d_, tx_, ty_;
    double ia_, ib_, ic_, id_;
    bool axisAligned_ = true;
    bool nearest_ = false;
    bool finite_ = true;
};

class LanczosNode final : public Node {
public:
    LanczosNode(NodePtr input, double sx, double sy, const QRectF& extent)
        : Node(extent, input->margin() + 4), input_(std::move(input)), sx_(sx), sy_(sy)
    {
    }
    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        const PixelRect& d = input_->domain();
        const AxisMap mx{sx_, 0.0, Kernel::Lanczos3, d.x0, d.x1, false};
        const AxisMap my{sy_, 0.0, Kernel::Lanczos3, d.y0, d.y1, false};
        return resample(*input_, r, out, arena, mx, my, true);
    }

private:
    NodePtr input_;
    double sx_, sy_;
};

bool isWhole(double v) { return std::abs(v - std::round(v)) < 1e-9; }

} // namespace

NodePtr makeTransform(NodePtr input, double a, double b, double c, double d, double tx, double ty)
{
    const double det = a * d - b * c;
    if (input->kind() == NodeKind::Empty || !std::isfinite(det) || std::abs(det) < 1e-12 || !std::isfinite(tx)
        || !std::isfinite(ty))
        return makeEmpty();
    if (input->kind() == NodeKind::Constant)
        return input;
    if (a == 1.0 && d == 1.0 && b == 0.0 && c == 0.0 && isWhole(tx) && isWhole(ty))
        return makeShift(std::move(input), int(std::lround(tx)), int(std::lround(ty)));
    QRectF extent = infiniteRect();
    if (!isInfinite(input->extent())) {
        const QRectF e = input->extent();
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (double x : {e.left(), e.right()})
            for (double y : {e.top(), e.bottom()}) {
                const double u = a * x + c * y + tx, v = b * x + d * y + ty;
                x0 = std::min(x0, u);
                x1 = std::max(x1, u);
                y0 = std::min(y0, v);
                y1 = std::max(y1, v);
            }
        extent = QRectF(x0, y0, x1 - x0, y1 - y0);
        if (isInfinite(extent))
            extent = infiniteRect();
    }
    return std::make_shared<TransformNode>(std::move(input), a, b, c, d, tx, ty, extent);
}

NodePtr makeLanczos(NodePtr input, double sx, double sy)
{
    if (input->kind() == NodeKind::Empty || !(sx > 0.0) || !(sy > 0.0) || !std::isfinite(sx) || !std::isfinite(sy))
        return makeEmpty();
    if (input->kind() == NodeKind::Constant)
        return input;
    QRectF extent = infiniteRect();
    if (!isInfinite(input->extent())) {
        const QRectF e = input->extent();
        const double x0 = std::floor(e.left() * sx + 1e-6), x1 = std::ceil(e.right() * sx - 1e-6);
        const double y0 = std::floor(e.top() * sy + 1e-6), y1 = std::ceil(e.bottom() * sy - 1e-6);
        extent = QRectF(x0, y0, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0));
    }
    return std::make_shared<LanczosNode>(std::move(input), sx, sy, extent);
}

} // namespace kestrine::platform::image::detail
