// Gaussian blur as three box filters in each direction. Each box has a whole-pixel core and
// fractional end taps, chosen so the three together have exactly the variance sigma², so the
// result follows sigma smoothly. Running sums make every pass cost the same per pixel
// whatever the sigma. Outside its extent the input is transparent, so a blur fades at the
// edges of a picture unless the picture was clamped to its extent first.
#include "platform/image/detail/Node.h"

#include <cmath>

namespace kestrine::platform::image::detail {

namespace {

struct Box {
    int r = 0;         // core half-width: taps −r … r have weight 1
    float alpha = 0;   // weight of the taps at ±(r + 1)
    float norm = 1;    // 1 / total weight
    int reach() const { return alpha > 0.0f ? r + 1 : r; }
};

Box boxFor(double variance)
{
    Box b;
    b.r = std::max(0, int(std::floor((std::sqrt(12.0 * variance + 1.0) - 1.0) / 2.0)));
    const double r = b.r;
    // Variance of core plus tails: (r(r+1)(2r+1)/3 + 2α(r+1)²) / (2r+1+2α).
    double a = (2 * r + 1) * (variance - r * (r + 1) / 3.0) / (2.0 * ((r + 1) * (r + 1) - variance));
    a = std::clamp(a, 0.0, 1.0);
    b.alpha = float(a);
    b.norm = float(1.0 / (2 * r + 1 + 2 * a));
    return b;
}

// One box pass along a line of n pixels `step` floats apart, in place: pixel j of the result
// (j < n − 2·reach) is the box around input pixel j + reach.
void boxLine(float* p, std::ptrdiff_t step, int n, const Box& b)
{
    const int R = b.reach();
    const int outN = n - 2 * R;
    if (outN <= 0)
        return;
    auto at = [&](int j) { return load4(p + step * j); };
    f4 sum = splat(0.0f);
    for (int k = R - b.r; k <= R + b.r; ++k)
        sum += at(k);
    const float a = b.alpha, norm = b.norm;
    for (int j = 0; j < outN; ++j) {
        const int c = j + R;
        f4 v = sum;
        if (a > 0.0f)
            v += (at(c - b.r - 1) + at(c + b.r + 1)) * a;
        if (j + 1 < outN)
            sum += at(c + b.r + 1) - at(c - b.r);
        store4(p + step * j, v * norm);
    }
}

// The same pass down the columns of a block, a whole row at a time.
void boxRows(Block blk, int width, int n, const Box& b, Block out, float* sum)
{
    const int R = b.reach();
    const int outN = n - 2 * R;
    if (outN <= 0)
        return;
    const std::size_t m = std::size_t(width) * 4;
    std::fill(sum, sum + m, 0.0f);
    for (int k = R - b.r; k <= R + b.r; ++k) {
        const float* s = blk.row(k);
        for (std::size_t i = 0; i < m; ++i)
            sum[i] += s[i];
    }
    const float a = b.alpha, norm = b.norm;
    for (int j = 0; j < outN; ++j) {
        const int c = j + R;
        float* o = out.row(j);
        const float* add = j + 1 < outN ? blk.row(c + b.r + 1) : nullptr;
        const float* sub = blk.row(c - b.r);
        if (a > 0.0f) {
            const float* lo = blk.row(c - b.r - 1);
            const float* hi = blk.row(c + b.r + 1);
            for (std::size_t i = 0; i < m; ++i) {
                const float v = (sum[i] + (lo[i] + hi[i]) * a) * norm;
                if (add)
                    sum[i] += add[i] - sub[i];
                o[i] = v;
            }
        } else {
            for (std::size_t i = 0; i < m; ++i) {
                const float v = sum[i] * norm;
                if (add)
                    sum[i] += add[i] - sub[i];
                o[i] = v;
            }
        }
    }
}

class GaussianBlurNode final : public Node {
public:
    GaussianBlurNode(NodePtr input, const Box (&boxes)[3], int reach, const QRectF& extent)
        : Node(extent, input->margin() + reach), input_(std::move(input)), reach_(reach)
    {
        for (int i = 0; i < 3; ++i)
            boxes_[i] = boxes[i];
    }
    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        ArenaScope scope(arena);
        const PixelRect src = r.grown(reach_);
        const Block in = allocate(arena, src);
        if (evaluate(*input_, src, in, arena) == Content::Clear)
            return Content::Clear;
        // Across: each row shrinks by the reach of each pass, in place.
        int w = src.width();
        for (int j = 0; j < src.height(); ++j) {
            int n = w;
            for (const Box& b : boxes_) {
                boxLine(in.row(j), 4, n, b);
                n -= 2 * b.reach();
            }
        }
        // Down: the last pass writes into the output.
        const int width = r.width();
        float* sum = arena.floats(std::size_t(width) * 4);
        int n = src.height();
        for (int k = 0; k < 3; ++k) {
            const Box& b = boxes_[k];
            const Block to = k == 2 ? out : in;
            boxRows(in, width, n, b, to, sum);
            n -= 2 * b.reach();
        }
        return Content::Mixed;
    }

private:
    NodePtr input_;
    Box boxes_[3];
    int reach_;
};

} // namespace

NodePtr makeGaussianBlur(NodePtr input, double sigma)
{
    if (input->kind() == NodeKind::Empty || input->kind() == NodeKind::Constant || !(sigma > 0.0)
        || !std::isfinite(sigma))
        return input;
    Box boxes[3];
    int reach = 0;
    for (Box& b : boxes) {
        b = boxFor(sigma * sigma / 3.0);
        reach += b.reach();
    }
    if (reach == 0)
        return input;
    QRectF extent = infiniteRect();
    if (!isInfinite(input->extent()))
        extent = extentOf(input->domain().grown(reach));
    return std::make_shared<GaussianBlurNode>(std::move(input), boxes, reach, extent);
}

} // namespace kestrine::platform::image::detail
