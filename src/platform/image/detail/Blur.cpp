// Gaussian blur as three box filters in each direction. Each box has a whole-pixel core and
// fractional end taps, chosen so the three together have exactly the variance sigma², so the
// result follows sigma smoothly. Running sums make every pass cost the same per pixel
// whatever the sigma. Outside its extent the input is transparent, so a blur fades at the
// edges of a picture unless the picture was clamped to its extent first.
#include "platform/image/detail/Node.h"
#include "platform/image/detail/Wide.h"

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

// One box pass along a row of n pixels, in place: pixel j of the result (j < n − 2·reach) is the
// box around input pixel j + reach. The running sum moves one pixel per step.
void boxLine(float* p, int n, const Box& b)
{
    const int R = b.reach();
    const int outN = n - 2 * R;
    if (outN <= 0)
        return;
    f4 sum = splat(0.0f);
    for (int k = R - b.r; k <= R + b.r; ++k)
        sum += load4(p + k * 4);
    const f4 norm = splat(b.norm);
    // Input pixels c − r − 1, c − r and c + r + 1 around the centre c = j + R.
    const float* tail = p + (R - b.r - 1) * 4;
    const float* head = p + (R + b.r + 1) * 4;
    float* o = p;
    if (b.alpha > 0.0f) {
        const f4 a = splat(b.alpha);
        for (int j = 0; j < outN - 1; ++j, tail += 4, head += 4, o += 4) {
            const f4 t = load4(tail), h = load4(head);
            const f4 v = (sum + (t + h) * a) * norm;
            sum += h - load4(tail + 4);
            store4(o, v); // o trails tail, so no input still needed is overwritten
        }
        store4(o, (sum + (load4(tail) + load4(head)) * a) * norm);
    } else {
        for (int j = 0; j < outN - 1; ++j, tail += 4, head += 4, o += 4) {
            const f4 v = sum * norm;
            sum += load4(head) - load4(tail + 4);
            store4(o, v);
        }
        store4(o, sum * norm);
    }
}

// The same pass down the columns of a block, a whole row at a time (four floats per step).
void boxRows(Block blk, int width, int n, const Box& b, Block out, float* sumStore)
{
    const int R = b.reach();
    const int outN = n - 2 * R;
    if (outN <= 0)
        return;
    const int m = width; // pixels per row
    f4* sum = reinterpret_cast<f4*>(sumStore);
    auto row = [&](Block k, int j) { return reinterpret_cast<f4*>(k.row(j)); };
    for (int i = 0; i < m; ++i)
        sum[i] = splat(0.0f);
    for (int k = R - b.r; k <= R + b.r; ++k) {
        const f4* s = row(blk, k);
        for (int i = 0; i < m; ++i)
            sum[i] += s[i];
    }
    const f4 a = splat(b.alpha), norm = splat(b.norm);
    for (int j = 0; j < outN; ++j) {
        const int c = j + R;
        f4* o = row(out, j);
        const bool last = j + 1 == outN;
        const f4* add = row(blk, last ? c : c + b.r + 1);
        const f4* sub = row(blk, c - b.r);
        // The output row may be the input row j itself: read it before writing.
        if (b.alpha > 0.0f) {
            const f4* lo = row(blk, c - b.r - 1);
            const f4* hi = row(blk, c + b.r + 1);
            for (int i = 0; i < m; ++i) {
                const f4 v = (sum[i] + (lo[i] + hi[i]) * a) * norm;
                sum[i] += add[i] - sub[i];
                o[i] = v;
            }
        } else if (!last) {
            for (int i = 0; i < m; ++i) {
                const f4 v = sum[i] * norm;
                sum[i] += add[i] - sub[i];
                o[i] = v;
            }
        } else {
            for (int i = 0; i < m; ++i)
                o[i] = sum[i] * norm;
        }
    }
}

// Three boxes across, then three down, in place on a block of `width` × `height` pixels; the
// result, (width − 2·reach) × (height − 2·reach), lands in `out`.
void blurBlock(Block in, int width, int height, const Box (&boxes)[3], Block out, Arena& arena)
{
    for (int j = 0; j < height; ++j) {
        int n = width;
        for (const Box& b : boxes) {
            boxLine(in.row(j), n, b);
            n -= 2 * b.reach();
        }
    }
    int reach = 0;
    for (const Box& b : boxes)
        reach += b.reach();
    const int w = width - 2 * reach;
    float* sum = arena.floats(std::size_t(w) * 4);
    int n = height;
    for (int k = 0; k < 3; ++k) {
        boxRows(in, w, n, boxes[k], k == 2 ? out : in, sum);
        n -= 2 * boxes[k].reach();
    }
}

// A wide blur (sigma of a few pixels or more) is computed on a grid `factor` times coarser:
// the input is averaged over factor × factor blocks (blocks aligned to the picture's pixel
// grid, so tiles agree), blurred there, and interpolated back. The averaging and the
// interpolation add a little spread of their own, which the coarse blur leaves out.
class GaussianBlurNode final : public Node {
public:
    GaussianBlurNode(NodePtr input, int factor, const Box (&boxes)[3], const QRectF& extent)
        : Node(extent, input->margin() + (reachOf(boxes) + 1) * factor), input_(std::move(input)), factor_(factor)
    {
        for (int i = 0; i < 3; ++i)
            boxes_[i] = boxes[i];
        reach_ = reachOf(boxes);
    }
    static int reachOf(const Box (&boxes)[3]) { return boxes[0].reach() + boxes[1].reach() + boxes[2].reach(); }

    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        ArenaScope scope(arena);
        if (factor_ == 1) {
            const PixelRect src = r.grown(reach_);
            const Block in = allocate(arena, src);
            if (evaluate(*input_, src, in, arena) == Content::Clear)
                return Content::Clear;
            blurBlock(in, src.width(), src.height(), boxes_, out, arena);
            return Content::Mixed;
        }
        const int f = factor_;
        // Coarse pixels whose centres the output pixels' centres lie between.
        auto coarse = [f](int x) { return int(std::floor((x + 0.5) / f - 0.5)); };
        const PixelRect low{coarse(r.x0), coarse(r.y0), coarse(r.x1 - 1) + 2, coarse(r.y1 - 1) + 2};
        const PixelRect lowIn = low.grown(reach_);
        const PixelRect src{lowIn.x0 * f, lowIn.y0 * f, lowIn.x1 * f, lowIn.y1 * f};
        const Block fine = allocate(arena, src);
        if (evaluate(*input_, src, fine, arena) == Content::Clear)
            return Content::Clear;
        // Block averages: the f rows of a block summed, then f columns of the sum.
        const Block coarseBlock = allocate(arena, lowIn);
        const f4 scale = splat(1.0f / float(f * f));
        const int fineW = src.width();
        f4* rowSum = reinterpret_cast<f4*>(arena.floats(std::size_t(fineW) * 4));
        for (int j = 0; j < lowIn.height(); ++j) {
            const f4* first = reinterpret_cast<const f4*>(fine.row(j * f));
            for (int i = 0; i < fineW; ++i)
                rowSum[i] = first[i];
            for (int y = 1; y < f; ++y) {
                const f4* s = reinterpret_cast<const f4*>(fine.row(j * f + y));
                for (int i = 0; i < fineW; ++i)
                    rowSum[i] += s[i];
            }
            float* o = coarseBlock.row(j);
            for (int i = 0; i < lowIn.width(); ++i) {
                f4 acc = rowSum[i * f];
                for (int x = 1; x < f; ++x)
                    acc += rowSum[i * f + x];
                store4(o + i * 4, acc * scale);
            }
        }
        const Block blurred = allocate(arena, low);
        blurBlock(coarseBlock, lowIn.width(), lowIn.height(), boxes_, blurred, arena);
        // Back to the fine grid: linear between coarse centres, across and then down.
        const int w = r.width();
        auto* column = static_cast<int*>(arena.bytes(sizeof(int) * std::size_t(w)));
        float* share = arena.floats(std::size_t(w));
        for (int i = 0; i < w; ++i) {
            const double u = (r.x0 + i + 0.5) / f - 0.5;
            column[i] = int(std::floor(u)) - low.x0;
            share[i] = float(u - std::floor(u));
        }
        const Block across = allocate(arena, PixelRect{0, 0, w, low.height()});
        for (int j = 0; j < low.height(); ++j) {
            const float* s = blurred.row(j);
            float* o = across.row(j);
            for (int i = 0; i < w; ++i) {
                const float* p = s + column[i] * 4;
                store4(o + i * 4, load4(p) + (load4(p + 4) - load4(p)) * share[i]);
            }
        }
        const bool useWide = wide::available();
        for (int j = 0; j < r.height(); ++j) {
            const double v = (r.y0 + j + 0.5) / f - 0.5;
            const int k = int(std::floor(v)) - low.y0;
            const float t = float(v - std::floor(v));
            if (useWide) {
                wide::blend2(out.row(j), across.row(k), across.row(k + 1), 1.0f - t, t, w * 4);
                continue;
            }
            const f4* a = reinterpret_cast<const f4*>(across.row(k));
            const f4* b = reinterpret_cast<const f4*>(across.row(k + 1));
            f4* o = reinterpret_cast<f4*>(out.row(j));
            const f4 ta = splat(1.0f - t), tb = splat(t);
            for (int i = 0; i < w; ++i)
                o[i] = a[i] * ta + b[i] * tb;
        }
        return Content::Mixed;
    }

private:
    NodePtr input_;
    int factor_;
    Box boxes_[3];
    int reach_ = 0;
};

} // namespace

NodePtr makeGaussianBlur(NodePtr input, double sigma)
{
    if (input->kind() == NodeKind::Empty || input->kind() == NodeKind::Constant || !(sigma > 0.0)
        || !std::isfinite(sigma))
        return input;
    // Work on a coarser grid while the blur there keeps a sigma of at least 3.5 coarse pixels.
    int factor = 1;
    while (factor < 16 && sigma / (factor * 2) >= 3.5)
        factor *= 2;
    // Spread added by the block average and by the interpolation back, in fine pixels².
    const double extra = factor > 1 ? (3.0 * factor * factor - 1.0) / 12.0 : 0.0;
    const double variance = std::max(sigma * sigma - extra, 0.0) / (double(factor) * factor);
    Box boxes[3];
    int reach = 0;
    for (Box& b : boxes) {
        b = boxFor(variance / 3.0);
        reach += b.reach();
    }
    if (reach == 0)
        return input;
    QRectF extent = infiniteRect();
    if (!isInfinite(input->extent()))
        extent = extentOf(input->domain().grown((reach + 1) * factor));
    return std::make_shared<GaussianBlurNode>(std::move(input), factor, boxes, extent);
}

} // namespace kestrine::platform::image::detail
