// Compositing of two or three pictures, and the per-pixel colour filters.
#include "platform/image/detail/Node.h"

#include <cmath>

namespace kestrine::platform::image::detail {

namespace {

// Empty operands are dropped before anything else, so a picture with nothing in it does not
// stretch the result, not even next to an infinite one. Infinite operands then give infiniteRect()
// itself rather than the outcome of arithmetic on their coordinates.
QRectF unite(const QRectF& a, const QRectF& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    if (isInfinite(a) || isInfinite(b))
        return infiniteRect();
    return a.united(b);
}

// The smallest rectangle (relative to r) holding every pixel of b whose alpha is below 1.
PixelRect notOpaque(Content c, Block b, const PixelRect& r)
{
    // Opaque and Clear settle the answer without reading b, so a block reported Clear need not
    // hold valid pixels.
    if (c == Content::Opaque)
        return {};
    if (c == Content::Clear)
        return {0, 0, r.width(), r.height()};
    // Starts inside out, so the first row found sets all four sides through min and max. If no
    // pixel is found it stays inside out, and the last line turns it into the default rectangle.
    PixelRect box{r.width(), r.height(), 0, 0};
    for (int j = 0; j < r.height(); ++j) {
        const float* p = b.row(j);
        int first = -1, last = -1;
        for (int i = 0; i < r.width(); ++i)
            if (p[i * 4 + 3] < 1.0f) {
                first = i;
                break;
            }
        if (first < 0)
            continue;
        // The scan from the right cannot miss, since `first` itself qualifies. In a row of 8 with
        // alpha below 1 at pixels 2 and 5, it stops at 5 and the row contributes columns 2 to 6,
        // end excluded.
        for (int i = r.width() - 1; i >= first; --i)
            if (p[i * 4 + 3] < 1.0f) {
                last = i;
                break;
            }
        // Rows come in ascending order, so the bottom edge is simply the latest row plus one.
        // Opaque pixels may lie within the box; callers must tolerate them.
        box = {std::min(box.x0, first), std::min(box.y0, j), std::max(box.x1, last + 1), j + 1};
    }
    return box.isEmpty() ? PixelRect{} : box;
}

// The parts of r outside `hole` (inside r): the rows below and above it, then beside it.
template <class Each>
void around(const PixelRect& r, const PixelRect& hole, const Each& each)
{
    // Without a hole the whole of r is one part. The strips below would overlap or miss pixels if
    // cut around an arbitrary empty rectangle.
    if (hole.isEmpty()) {
        each(r);
        return;
    }
    // The first two strips take the full width and the other two just the hole's rows, so no pixel
    // is visited twice. For r = 0…10 both ways and a hole of columns 2…6, rows 4…8, they are rows
    // 0…4, rows 8…10, then columns 0…2 and 6…10 of rows 4…8.
    for (const PixelRect& p : {PixelRect{r.x0, r.y0, r.x1, hole.y0}, PixelRect{r.x0, hole.y1, r.x1, r.y1},
                               PixelRect{r.x0, hole.y0, hole.x0, hole.y1}, PixelRect{hole.x1, hole.y0, r.x1, hole.y1}})
        if (!p.isEmpty())
            each(p);
}

// top + bottom × (1 − top alpha)
class SourceOverNode final : public Node {
public:
    // The base is initialised before the members, so the extents and margins are read while `top`
    // and `bottom` still own their nodes. The body runs after the moves and has to go through top_
    // and bottom_.
    SourceOverNode(NodePtr top, NodePtr bottom)
        : Node(unite(top->extent(), bottom->extent()), std::max(top->margin(), bottom->margin())),
          top_(std::move(top)), bottom_(std::move(bottom))
    {
        domain_ = top_->domain().united(bottom_->domain());
    }
    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        // T is the part of r the top can touch. When it is empty the bottom draws straight into
        // out, with no scratch block and no blending.
        const PixelRect T = r.intersected(top_->domain());
        if (T.isEmpty())
            return evaluate(*bottom_, r, out, arena);
        // The top is drawn in its place; the bottom only where the top lets it show through:
        // the top's transparent parts and whatever of r lies outside the top's domain.
        auto at = [&](const PixelRect& p) { return Block{out.row(p.y0 - r.y0) + std::ptrdiff_t(p.x0 - r.x0) * 4, out.stride}; };
        // T already lies inside the top's domain, so its eval is called directly. It draws into
        // the matching part of out, which shares out's stride.
        const Content ct = top_->eval(T, at(T), arena);
        PixelRect open;
        // After Clear the pixels in out are not relied on: the bottom is drawn for all of r and
        // copied over them.
        if (ct == Content::Clear) {
            open = r;
        } else {
            // notOpaque answers relative to T, hence the shift by T.x0 and T.y0 into the
            // coordinates of r.
            const PixelRect o = notOpaque(ct, at(T), T);
            if (!o.isEmpty())
                open = PixelRect{T.x0 + o.x0, T.y0 + o.y0, T.x0 + o.x1, T.y0 + o.y1};
            // `open` is the bounding box of all the places where the bottom shows, so it may take
            // in opaque top pixels as well. Those survive the blend, because the bottom is
            // multiplied by 1 − 1 = 0 there. With r = 0…64 across and an opaque top over 0…40 at
            // full height, just columns 40…64 are asked of the bottom.
            for (const PixelRect& strip : {PixelRect{r.x0, r.y0, T.x0, r.y1}, PixelRect{T.x1, r.y0, r.x1, r.y1},
                                           PixelRect{T.x0, r.y0, T.x1, T.y0}, PixelRect{T.x0, T.y1, T.x1, r.y1}})
                if (!strip.isEmpty())
                    open = open.united(strip);
        }
        // Nothing is open when T fills r and the top has no pixel with alpha below 1, so the
        // bottom is not evaluated at all.
        if (open.isEmpty())
            return Content::Opaque;
        ArenaScope scope(arena);
        const Block u = allocate(arena, open);
        const Content cb = evaluate(*bottom_, open, u, arena);
        for (int y = open.y0; y < open.y1; ++y) {
            f4* o = reinterpret_cast<f4*>(out.row(y - r.y0)) + (open.x0 - r.x0);
            const f4* b = reinterpret_cast<const f4*>(u.row(y - open.y0));
            // Columns of this row where the top was drawn.
            int t0 = open.x1, t1 = open.x1;
            // Rows the top did not draw keep t0 = t1 = open.x1, which makes the whole row a plain
            // copy. The second clamp starts at t0, so the span cannot turn negative when T lies to
            // one side of `open`.
            if (ct != Content::Clear && y >= T.y0 && y < T.y1) {
                t0 = std::clamp(T.x0, open.x0, open.x1);
                t1 = std::clamp(T.x1, t0, open.x1);
            }
            // The row splits into [0, a) and [z, n), where out holds nothing yet, and [a, z),
            // where it holds the top. For `open` at 0…10 and T at 3…7, pixels 0–2 and 7–9 are
            // copied and 3–6 blended.
            const int n = open.width(), a = t0 - open.x0, z = t1 - open.x0;
            // Over a transparent bottom the top's pixels are already the result. The rest of the
            // row must still be zeroed, since nothing has been written there, and u must not be
            // read.
            if (cb == Content::Clear) {
                for (int i = 0; i < a; ++i)
                    o[i] = splat(0.0f);
                for (int i = z; i < n; ++i)
                    o[i] = splat(0.0f);
                continue;
            }
            for (int i = 0; i < a; ++i)
                o[i] = b[i];
            for (int i = a; i < z; ++i)
                o[i] += b[i] * (1.0f - o[i][3]);
            for (int i = z; i < n; ++i)
                o[i] = b[i];
        }
        if (cb == Content::Clear)
            return ct == Content::Clear ? Content::Clear : Content::Mixed;
        // Every pixel is either an opaque top pixel or lies over the bottom.
        return cb == Content::Opaque ? Content::Opaque : Content::Mixed;
    }

    // One input able to write directly is enough to make the attempt worthwhile; writeNv12 then
    // decides for the rectangle at hand and may still decline.
    bool writesNv12(const Nv12Sink& sink) const override { return top_->writesNv12(sink) || bottom_->writesNv12(sink); }
    PixelRect opaqueCore() const override
    {
        // Either core is opaque in the composite, as anything laid over an opaque bottom stays
        // opaque. Their union need not be a rectangle, so the larger one is reported, and the
        // top's on a tie.
        const PixelRect t = top_->opaqueCore(), b = bottom_->opaqueCore();
        return t.area() >= b.area() ? t : b;
    }
    // The top's opaque core as the top writes it, the bottom where the top does not reach as
    // the bottom writes it, and only the band between through the float pixels.
    bool writeNv12(const PixelRect& r, const Nv12Sink& sink, Arena& arena) const override
    {
        const PixelRect T = r.intersected(top_->domain());
        if (T.isEmpty())
            return bottom_->writeNv12(r, sink, arena);
        // NV12 keeps one chroma pair for a 2 × 2 group of pixels, so the borders between
        // differently written parts have to follow the sink's alignment: `inner` is rounded
        // inwards and `outer` outwards.
        const PixelRect inner = sink.alignedInside(top_->opaqueCore().intersected(r));
        if (inner == r)
            return top_->writeNv12(r, sink, arena);
        const PixelRect outer = sink.alignedAround(T).intersected(r);
        const bool topDirect = !inner.isEmpty() && top_->writesNv12(sink);
        const bool bottomDirect = outer != r && bottom_->writesNv12(sink);
        // This refusal must come before the first write below. After it the method is committed to
        // covering all of r and returns true.
        if (!topDirect && !bottomDirect)
            return false;
        // The top does not reach these parts, so if the bottom declines one of them, the general
        // path runs on the bottom alone. When `outer` equals r, all the strips are empty and
        // nothing happens here.
        around(r, outer, [&](const PixelRect& p) {
            if (!bottom_->writeNv12(p, sink, arena))
                writeNv12General(*bottom_, p, sink, arena);
        });
        if (topDirect) {
            if (!top_->writeNv12(inner, sink, arena))
                writeNv12General(*this, inner, sink, arena);
            // Together with the strips outside `outer` and the `inner` rectangle, this band
            // completes r without writing a part twice.
            around(outer, inner, [&](const PixelRect& p) { writeNv12General(*this, p, sink, arena); });
        } else {
            writeNv12General(*this, outer, sink, arena);
        }
        return true;
    }

private:
    NodePtr top_, bottom_;
};

// input × (1 − background alpha): the input where the background is not.
class SourceOutNode final : public Node {
public:
    // The background can only take away from the input, so extent and domain are the input's; the
    // background matters just for the margin.
    SourceOutNode(NodePtr input, NodePtr background)
        : Node(input->extent(), std::max(input->margin(), background->margin())), input_(std::move(input)),
          background_(std::move(background))
    {
        domain_ = input_->domain();
    }
    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        // The input goes first, straight into out: if it is Clear, the background need not be
        // drawn.
        const Content ci = evaluate(*input_, r, out, arena);
        if (ci == Content::Clear)
            return Content::Clear;
        ArenaScope scope(arena);
        const Block bg = allocate(arena, r);
        const Content cb = evaluate(*background_, r, bg, arena);
        // A transparent background means a factor of 1, so the input's pixels and its
        // classification stand as they are.
        if (cb == Content::Clear)
            return ci;
        // The factor is 0 everywhere. Out still holds the input's pixels, so Clear tells the
        // caller to disregard the block, not that it has been zeroed.
        if (cb == Content::Opaque)
            return Content::Clear;
        for (int j = 0; j < r.height(); ++j) {
            float* o = out.row(j);
            const float* b = bg.row(j);
            for (int i = 0; i < r.width(); ++i)
                store4(o + i * 4, load4(o + i * 4) * (1.0f - b[i * 4 + 3]));
        }
        return Content::Mixed;
    }

private:
    NodePtr input_, background_;
};

// background + (input − background) × mask alpha
class BlendWithMaskNode final : public Node {
public:
    // The input can appear only where the mask does, hence the intersection; the background can
    // appear anywhere in its own extent.
    BlendWithMaskNode(NodePtr input, NodePtr background, NodePtr mask)
        : Node(unite(background->extent(), input->extent().intersected(mask->extent())),
               std::max({input->margin(), background->margin(), mask->margin()})),
          input_(std::move(input)), background_(std::move(background)), mask_(std::move(mask))
    {
        domain_ = background_->domain().united(input_->domain().intersected(mask_->domain()));
    }
    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        // Outside the mask's domain the background shows as it is.
        const PixelRect M = r.intersected(mask_->domain());
        if (M.isEmpty())
            return evaluate(*background_, r, out, arena);
        if (M == r)
            return blend(r, out, arena, false);
        Content cb = evaluate(*background_, r, out, arena);
        // A Clear answer does not promise zeroed pixels, yet blend reads the background out of
        // `out` when told it is already drawn, so the block is filled here.
        if (cb == Content::Clear)
            clear(out, r.width(), r.height());
        blend(M, Block{out.row(M.y0 - r.y0) + std::ptrdiff_t(M.x0 - r.x0) * 4, out.stride}, arena, true);
        return Content::Mixed;
    }

    // Where the mask covers r wholly the input shows as it is.
    bool writeNv12(const PixelRect& r, const Nv12Sink& sink, Arena& arena) const override
    {
        // The order matters: the input writes to the sink, so it is asked last, once r is known to
        // lie in its domain and under a fully opaque mask.
        return input_->domain().contains(r) && mask_->cover(r) == Content::Opaque && input_->writeNv12(r, sink, arena);
    }
    bool writesNv12(const Nv12Sink& sink) const override { return input_->writesNv12(sink); }
    // Where input and mask are both opaque the result is the input, whatever the background holds.
    // Other opaque areas go unreported, which costs speed but not correctness.
    PixelRect opaqueCore() const override { return input_->opaqueCore().intersected(mask_->opaqueCore()); }

private:
    // The blend over m, inside the mask's domain. With `drawn`, out already holds the background.
    Content blend(const PixelRect& m, Block out, Arena& arena, bool drawn) const
    {
        const int w = m.width(), h = m.height();
        // The mask is first asked for an answer without pixels, which can spare drawing it.
        const Content known = mask_->cover(m);
        if (known == Content::Clear)
            return drawn ? Content::Mixed : evaluate(*background_, m, out, arena);
        if (known == Content::Opaque)
            return evaluate(*input_, m, out, arena);
        ArenaScope scope(arena);
        const Block mk = allocate(arena, m);
        Content cm = mask_->eval(m, mk, arena);
        // Mixed may just mean that the mask could not tell, so the drawn pixels are examined; a
        // uniform result avoids the blend.
        if (cm == Content::Mixed)
            cm = classify(mk, w, h);
        if (cm == Content::Clear)
            return drawn ? Content::Mixed : evaluate(*background_, m, out, arena);
        if (cm == Content::Opaque)
            return evaluate(*input_, m, out, arena);
        // With `drawn`, out holds real background pixels, so cb stays Mixed and the loops read
        // them. bg then aliases out, and the input needs a block of its own.
        Content cb = Content::Mixed;
        Block bg = out;
        if (!drawn) {
            bg = allocate(arena, m);
            cb = evaluate(*background_, m, bg, arena);
        }
        // Without `drawn` the roles swap: the input goes into out and the background into scratch.
        // Either way the loops read pixel i of their sources before writing pixel i of out, so the
        // aliasing does no harm.
        const Block in = drawn ? allocate(arena, m) : out;
        const Content ci = evaluate(*input_, m, in, arena);
        for (int j = 0; j < h; ++j) {
            f4* o = reinterpret_cast<f4*>(out.row(j));
            const f4* a = reinterpret_cast<const f4*>(mk.row(j));
            const f4* b = reinterpret_cast<const f4*>(bg.row(j));
            const f4* s = reinterpret_cast<const f4*>(in.row(j));
            // The branches keep a Clear block from being read, since its contents are undefined.
            // They are the general formula with s or b set to zero.
            if (cb == Content::Clear && ci == Content::Clear)
                for (int i = 0; i < w; ++i)
                    o[i] = splat(0.0f);
            else if (cb == Content::Clear)
                for (int i = 0; i < w; ++i)
                    o[i] = s[i] * a[i][3];
            else if (ci == Content::Clear)
                for (int i = 0; i < w; ++i)
                    o[i] = b[i] * (1.0f - a[i][3]);
            else
                for (int i = 0; i < w; ++i)
                    o[i] = b[i] + (s[i] - b[i]) * a[i][3];
        }
        return Content::Mixed;
    }

private:
    NodePtr input_, background_, mask_;
};

// input × (1 − t) + target × t
class DissolveNode final : public Node {
public:
    // Expects 0 < t < 1, which makeDissolve ensures by returning one of the inputs otherwise.
    DissolveNode(NodePtr input, NodePtr target, float t)
        : Node(unite(input->extent(), target->extent()), std::max(input->margin(), target->margin())),
          input_(std::move(input)), target_(std::move(target)), t_(t)
    {
        domain_ = input_->domain().united(target_->domain());
    }
    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        const Content ci = evaluate(*input_, r, out, arena);
        ArenaScope scope(arena);
        const Block tg = allocate(arena, r);
        const Content ct = evaluate(*target_, r, tg, arena);
        // Both inputs must be Clear for this exit; if one is, its block is left unread below and
        // the other is just scaled. At t = 0.25 a lone input keeps 0.75 of its value and a lone
        // target 0.25.
        if (ci == Content::Clear && ct == Content::Clear)
            return Content::Clear;
        const float a = 1.0f - t_, b = t_;
        const f4 fa = splat(a), fb = splat(b);
        for (int j = 0; j < r.height(); ++j) {
            f4* o = reinterpret_cast<f4*>(out.row(j));
            const f4* s = reinterpret_cast<const f4*>(tg.row(j));
            const int n = r.width();
            if (ci == Content::Clear)
                for (int i = 0; i < n; ++i)
                    o[i] = fb * s[i];
            else if (ct == Content::Clear)
                for (int i = 0; i < n; ++i)
                    o[i] *= fa;
            else
                for (int i = 0; i < n; ++i)
                    o[i] = fa * o[i] + fb * s[i];
        }
        return ci == Content::Opaque && ct == Content::Opaque ? Content::Opaque : Content::Mixed;
    }

private:
    NodePtr input_, target_;
    float t_;
};

// A per-pixel function of the input's pixels; transparent stays transparent.
template <class F>
class PointwiseNode final : public Node {
public:
    // Domain, extent and margin are the input's, as a pixel depends on the same pixel alone. That
    // is why eval can pass r on unchanged and work in place.
    PointwiseNode(NodePtr input, F f) : Node(input->extent(), input->margin()), input_(std::move(input)), f_(std::move(f))
    {
        domain_ = input_->domain();
    }
    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        const Content c = input_->eval(r, out, arena);
        if (c == Content::Clear)
            return c;
        for (int j = 0; j < r.height(); ++j) {
            float* o = out.row(j);
            for (int i = 0; i < r.width(); ++i)
                store4(o + i * 4, f_(load4(o + i * 4)));
        }
        // Reported as Mixed even for an opaque input, because f_ may change alpha.
        return Content::Mixed;
    }

private:
    NodePtr input_;
    F f_;
};

template <class F>
NodePtr pointwise(NodePtr input, F f)
{
    if (input->kind() == NodeKind::Empty)
        return input;
    return std::make_shared<PointwiseNode<F>>(std::move(input), std::move(f));
}

// Restores the premultiplied rule 0 ≤ colour ≤ alpha ≤ 1 after arithmetic that may break it. (1.2,
// −0.1, 0.3) with alpha 0.8 becomes (0.8, 0, 0.3) with alpha 0.8.
inline f4 premultipliedClamp(f4 v)
{
    const float a = std::clamp(v[3], 0.0f, 1.0f);
    v = min4(max4(v, splat(0.0f)), splat(a));
    v[3] = a;
    return v;
}

// sRGB encoding and decoding by table, for filters defined on light rather than on code values.
struct SrgbTables {
    // N is the number of intervals, so the tables hold N + 1 points and the interpolation can read
    // a right-hand neighbour in the last one.
    static constexpr int N = 4096;
    float decode[N + 1];
    float encode[N + 1];
    SrgbTables()
    {
        for (int i = 0; i <= N; ++i) {
            const double v = double(i) / N;
            // The straight and curved pieces of the two functions meet at corresponding points,
            // 0.04045 / 12.92 ≈ 0.0031308, so encoding undoes decoding on both sides of the join.
            decode[i] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
            encode[i] = float(v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
        }
    }
    static float lookup(const float* t, float v)
    {
        v = std::clamp(v, 0.0f, 1.0f) * N;
        // v = 1 would give index 4096 and read past the end. Capped at 4095 it leaves f = 1, which
        // yields exactly the last entry.
        const int i = std::min(int(v), N - 1);
        const float f = v - float(i);
        return t[i] + (t[i + 1] - t[i]) * f;
    }
};

const SrgbTables& srgb()
{
    // A function-local static is built on first use, once, even if several threads arrive
    // together; afterwards the tables are only read.
    static const SrgbTables tables;
    return tables;
}

} // namespace

NodePtr makeSourceOver(NodePtr top, NodePtr bottom)
{
    if (top->kind() == NodeKind::Empty)
        return bottom;
    if (bottom->kind() == NodeKind::Empty)
        return top;
    return std::make_shared<SourceOverNode>(std::move(top), std::move(bottom));
}

NodePtr makeSourceOut(NodePtr input, NodePtr background)
{
    // An empty background removes nothing, and an empty input has nothing to remove from, so both
    // cases return the input.
    if (input->kind() == NodeKind::Empty || background->kind() == NodeKind::Empty)
        return input;
    return std::make_shared<SourceOutNode>(std::move(input), std::move(background));
}

NodePtr makeBlendWithMask(NodePtr input, NodePtr background, NodePtr mask)
{
    if (mask->kind() == NodeKind::Empty)
        return background;
    return std::make_shared<BlendWithMaskNode>(std::move(input), std::move(background), std::move(mask));
}

NodePtr makeDissolve(NodePtr input, NodePtr target, float t)
{
    // Written as negated comparisons so that NaN, which fails t > 0, returns the input instead of
    // reaching the node.
    if (!(t > 0.0f))
        return input;
    if (!(t < 1.0f))
        return target;
    return std::make_shared<DissolveNode>(std::move(input), std::move(target), t);
}

NodePtr makeColorMatrix(NodePtr input, const float (&m)[4][4], const float (&bias)[4])
{
    struct F {
        f4 r, g, b, a, bias;
        f4 operator()(f4 p) const
        {
            // Defined on unpremultiplied colour, like the matrix filters it stands in for.
            const float alpha = p[3];
            // Fully transparent pixels get zero colour instead of a division by zero.
            const f4 c = alpha > 0.0f ? p / alpha : splat(0.0f);
            f4 v{0, 0, 0, 0};
            const f4 unp{c[0], c[1], c[2], alpha};
            v[0] = r[0] * unp[0] + r[1] * unp[1] + r[2] * unp[2] + r[3] * unp[3];
            v[1] = g[0] * unp[0] + g[1] * unp[1] + g[2] * unp[2] + g[3] * unp[3];
            v[2] = b[0] * unp[0] + b[1] * unp[1] + b[2] * unp[2] + b[3] * unp[3];
            v[3] = a[0] * unp[0] + a[1] * unp[1] + a[2] * unp[2] + a[3] * unp[3];
            // Clamping comes before the multiplication by the new alpha, which keeps colour ≤
            // alpha. A pixel (0.25, 0, 0, 0.5) has red 0.5 unpremultiplied; the identity matrix
            // with a red bias of 0.1 makes it 0.6, stored as 0.3.
            v = min4(max4(v + bias, splat(0.0f)), splat(1.0f));
            return f4{v[0] * v[3], v[1] * v[3], v[2] * v[3], v[3]};
        }
    };
    // Copies the rows into vectors held by F, so the node keeps no reference to the caller's
    // arrays.
    auto vec = [](const float (&row)[4]) { return f4{row[0], row[1], row[2], row[3]}; };
    return pointwise(std::move(input), F{vec(m[0]), vec(m[1]), vec(m[2]), vec(m[3]), vec(bias)});
}

NodePtr makeHueAdjust(NodePtr input, float angle)
{
    // A rotation of colours about the grey axis, with luma weights keeping brightness steady.
    const float c = std::cos(angle), s = std::sin(angle);
    // In each row the constants add up to 1 and the c and s terms to 0, so greys keep their value
    // at any angle (in radians). At angle 0 the matrix is the identity.
    const float m[3][3] = {
        {0.213f + c * 0.787f - s * 0.213f, 0.715f - c * 0.715f - s * 0.715f, 0.072f - c * 0.072f + s * 0.928f},
        {0.213f - c * 0.213f + s * 0.143f, 0.715f + c * 0.285f + s * 0.140f, 0.072f - c * 0.072f - s * 0.283f},
        {0.213f - c * 0.213f - s * 0.787f, 0.715f - c * 0.715f + s * 0.715f, 0.072f + c * 0.928f + s * 0.072f},
    };
    struct F {
        f4 r, g, b;
        f4 operator()(f4 p) const
        {
            // Linear in the colour, so it applies to premultiplied values directly.
            const f4 rgb{p[0], p[1], p[2], 0.0f};
            auto dot = [](f4 x, f4 y) { const f4 z = x * y; return z[0] + z[1] + z[2]; };
            // The matrix can leave the valid range: at half a turn the red row is about (−0.574,
            // 1.43, 0.144), so pure red would come out negative. Alpha passes through, and the
            // clamp bounds the colour by it.
            return premultipliedClamp(f4{dot(r, rgb), dot(g, rgb), dot(b, rgb), p[3]});
        }
    };
    return pointwise(std::move(input),
                     F{f4{m[0][0], m[0][1], m[0][2], 0}, f4{m[1][0], m[1][1], m[1][2], 0}, f4{m[2][0], m[2][1], m[2][2], 0}});
}

NodePtr makeExposure(NodePtr input, float ev)
{
    // Stops of light: the colour is decoded to linear light, scaled by 2^ev and encoded again.
    struct F {
        float gain;
        f4 operator()(f4 p) const
        {
            const float a = p[3];
            // Also guards the division by a below.
            if (!(a > 0.0f))
                return splat(0.0f);
            const SrgbTables& t = srgb();
            f4 out{0, 0, 0, a};
            // The colour is unpremultiplied before decoding, as the curve is not linear. With ev =
            // 1, a value of 0.5 decodes to about 0.214, doubles to 0.428 and encodes to about
            // 0.686. Results beyond 1 are clipped to white level by the lookup's clamp.
            for (int k = 0; k < 3; ++k)
                out[k] = SrgbTables::lookup(t.encode, SrgbTables::lookup(t.decode, p[k] / a) * gain) * a;
            return out;
        }
    };
    // Builds the tables while the node is being made, so the first tile rendered does not pay for
    // them.
    srgb();
    return pointwise(std::move(input), F{std::exp2(ev)});
}

} // namespace kestrine::platform::image::detail
