/*
 * Holds the shared steps for drawing any node, and the simplest nodes: empty, constant, crop,
 * shift, nearest and clamp. The factories at the end build a graph, returning an existing node
 * where a new one would change nothing. To draw, evaluate() cuts the request to the node's domain,
 * has eval() fill that part in place and zeroes the rest. The wrapping nodes call their input's
 * eval() directly, without that cutting, so each must keep its requests inside the input's domain.
 * Their fields are set only during construction.
 */
#include "platform/image/detail/Node.h"

#include <cmath>

namespace kestrine::platform::image::detail {

namespace {
constexpr double kInfiniteSide = 1e30;
// Extents computed in floating point land a hair off whole numbers; don't let that add a pixel.
constexpr double kSnap = 1e-6;

// Converts to int with the result held to ±kFar. The tests come before the cast because casting a
// double outside int's range is undefined; written negated, the first also catches NaN, which
// becomes -kFar.
int toPixel(double v)
{
    if (!(v > -kFar))
        return -kFar;
    if (!(v < kFar))
        return kFar;
    return int(v);
}
} // namespace

QRectF infiniteRect()
{
    return QRectF(-kInfiniteSide / 2, -kInfiniteSide / 2, kInfiniteSide, kInfiniteSide);
}

bool isInfinite(const QRectF& r)
{
    // The threshold is a tenth of the endless side, so an endless extent that was cut roughly in
    // half still counts as endless.
    return r.width() >= kInfiniteSide / 10 || r.height() >= kInfiniteSide / 10;
}

PixelRect pixelDomain(const QRectF& e)
{
    if (e.isEmpty())
        return {};
    if (isInfinite(e))
        return {-kFar, -kFar, kFar, kFar};
    // Rounds outwards after nudging each edge inwards by kSnap: a right edge of 10.0000001 gives
    // 10, not 11, while 10.5 still gives 11. A sliver thinner than the nudge can come out empty,
    // hence the check below.
    PixelRect r{toPixel(std::floor(e.left() + kSnap)), toPixel(std::floor(e.top() + kSnap)),
                toPixel(std::ceil(e.right() - kSnap)), toPixel(std::ceil(e.bottom() - kSnap))};
    return r.isEmpty() ? PixelRect{} : r;
}

QRectF extentOf(const PixelRect& r)
{
    if (r.isEmpty())
        return {};
    if (r.isFar())
        return infiniteRect();
    return QRectF(r.x0, r.y0, r.width(), r.height());
}

// domain_ is computed from extent_, so it relies on extent_ being declared first in the class.
Node::Node(const QRectF& extent, int margin)
    : extent_(extent.isEmpty() ? QRectF() : extent), domain_(pixelDomain(extent_)), margin_(margin)
{
}

Block allocate(Arena& arena, const PixelRect& r)
{
    // Four floats per pixel and no padding between rows. Widening before the multiplication keeps
    // the size from overflowing int.
    const std::ptrdiff_t stride = std::ptrdiff_t(r.width()) * 4;
    return {arena.floats(std::size_t(stride) * std::size_t(r.height())), stride};
}

void clear(Block b, int width, int height)
{
    for (int j = 0; j < height; ++j)
        std::memset(b.row(j), 0, std::size_t(width) * 4 * sizeof(float));
}

void copyBlock(Block from, Block to, int width, int height)
{
    for (int j = 0; j < height; ++j)
        std::memcpy(to.row(j), from.row(j), std::size_t(width) * 4 * sizeof(float));
}

Content classify(Block b, int width, int height)
{
    bool allClear = true;
    bool allOpaque = true;
    // Stops at the first row after which neither answer is possible. A block without pixels counts
    // as Clear, and a NaN alpha fails both tests and gives Mixed.
    for (int j = 0; j < height && (allClear || allOpaque); ++j) {
        const float* p = b.row(j);
        for (int i = 0; i < width; ++i) {
            const float a = p[i * 4 + 3];
            allClear = allClear && a <= 0.0f;
            allOpaque = allOpaque && a >= 1.0f;
        }
    }
    return allClear ? Content::Clear : allOpaque ? Content::Opaque : Content::Mixed;
}

Content evaluate(const Node& node, const PixelRect& r, Block out, Arena& arena)
{
    const PixelRect inner = r.intersected(node.domain());
    if (inner.isEmpty())
        return Content::Clear;
    if (inner == r)
        return node.eval(r, out, arena);
    // Points at the inner rectangle's first pixel but keeps the stride of the whole block, so
    // eval() writes straight into its final place.
    Block sub{out.row(inner.y0 - r.y0) + std::ptrdiff_t(inner.x0 - r.x0) * 4, out.stride};
    const Content c = node.eval(inner, sub, arena);
    // Nothing is zeroed here, so callers must check for Clear before reading the block.
    if (c == Content::Clear)
        return Content::Clear;
    // Zero what lies outside the node's domain.
    const std::size_t rowBytes = std::size_t(r.width()) * 4 * sizeof(float);
    for (int y = r.y0; y < r.y1; ++y) {
        float* row = out.row(y - r.y0);
        if (y < inner.y0 || y >= inner.y1) {
            std::memset(row, 0, rowBytes);
            continue;
        }
        // With r covering columns 0 to 9 and inner 4 to 7, this zeroes four pixels on the left and
        // the next line two on the right, from float 32 on.
        std::memset(row, 0, std::size_t(inner.x0 - r.x0) * 4 * sizeof(float));
        std::memset(row + std::ptrdiff_t(inner.x1 - r.x0) * 4, 0, std::size_t(r.x1 - inner.x1) * 4 * sizeof(float));
    }
    // Even an Opaque inner part gives Mixed, since there are transparent pixels around it.
    return Content::Mixed;
}

namespace {

class EmptyNode final : public Node {
public:
    EmptyNode() : Node(QRectF()) {}
    NodeKind kind() const override { return NodeKind::Empty; }
    Content eval(const PixelRect&, Block, Arena&) const override { return Content::Clear; }
};

class ConstantNode final : public Node {
public:
    explicit ConstantNode(f4 c) : Node(c[3] > 0 ? infiniteRect() : QRectF()), color_(c) {}
    NodeKind kind() const override { return NodeKind::Constant; }
    Content eval(const PixelRect& r, Block out, Arena&) const override
    {
        for (int j = 0; j < r.height(); ++j) {
            float* p = out.row(j);
            for (int i = 0; i < r.width(); ++i)
                store4(p + i * 4, color_);
        }
        return color_[3] >= 1.0f ? Content::Opaque : Content::Mixed;
    }

private:
    f4 color_;
};

// Cropping only narrows the domain: evaluate() already zeroes what lies outside it.
class CropNode final : public Node {
public:
    CropNode(NodePtr input, const QRectF& extent) : Node(extent, input->margin()), input_(std::move(input))
    {
        // The input may have a narrower domain than its extent suggests, as a crop of a crop can.
        // Intersecting keeps eval(), which passes r on unchanged, within what the input can fill.
        domain_ = domain_.intersected(input_->domain());
        if (domain_.isEmpty())
            extent_ = QRectF();
    }
    Content eval(const PixelRect& r, Block out, Arena& arena) const override { return input_->eval(r, out, arena); }
    const RawPixels* raw() const override { return input_->raw(); }
    bool writeNv12(const PixelRect& r, const Nv12Sink& sink, Arena& arena) const override
    {
        // Refuses a rectangle that reaches past the crop, because the input would write its own
        // pixels there.
        return domain_.contains(r) && input_->writeNv12(r, sink, arena);
    }
    bool writesNv12(const Nv12Sink& sink) const override { return input_->writesNv12(sink); }
    PixelRect opaqueCore() const override { return input_->opaqueCore().intersected(domain_); }
    // What the input is known to hold there; outside the crop, nothing.
    Content cover(const PixelRect& r) const override
    {
        const PixelRect inner = r.intersected(domain_);
        if (inner.isEmpty())
            return Content::Clear;
        const Content c = input_->cover(inner);
        // Clear holds for all of r, as the part outside the crop is transparent too. Opaque holds
        // only if r lies wholly inside.
        return inner == r || c == Content::Clear ? c : Content::Mixed;
    }

private:
    NodePtr input_;
};

// A whole-pixel move: reads the input at shifted coordinates, no resampling.
class ShiftNode final : public Node {
public:
    // The base is built before input is moved into input_, so reading input here is fine. An
    // endless extent stays exactly endless.
    ShiftNode(NodePtr input, int dx, int dy)
        : Node(isInfinite(input->extent()) ? infiniteRect() : input->extent().translated(dx, dy), input->margin()),
          input_(std::move(input)), dx_(dx), dy_(dy)
    {
    }
    NodeKind kind() const override { return input_->kind() == NodeKind::Nearest ? NodeKind::Nearest : NodeKind::Other; }
    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        // With dx_ = 10, columns 15 to 19 come from the input's columns 5 to 9. The block needs no
        // change, since its rows and columns count from the corner of the request.
        return input_->eval({r.x0 - dx_, r.y0 - dy_, r.x1 - dx_, r.y1 - dy_}, out, arena);
    }
    bool writeNv12(const PixelRect& r, const Nv12Sink& sink, Arena& arena) const override
    {
        // The sink moves opposite to the rectangle, so the buffer position stays the same: with bx
        // = 2 and dx_ = 10, x = 15 is column 17, and so is the input's x = 5 with bx = 12.
        return input_->writeNv12({r.x0 - dx_, r.y0 - dy_, r.x1 - dx_, r.y1 - dy_}, sink.moved(dx_, dy_), arena);
    }
    bool writesNv12(const Nv12Sink& sink) const override { return input_->writesNv12(sink.moved(dx_, dy_)); }
    PixelRect opaqueCore() const override
    {
        const PixelRect c = input_->opaqueCore();
        return c.isEmpty() ? c : PixelRect{c.x0 + dx_, c.y0 + dy_, c.x1 + dx_, c.y1 + dy_};
    }
    Content cover(const PixelRect& r) const override
    {
        return input_->cover({r.x0 - dx_, r.y0 - dy_, r.x1 - dx_, r.y1 - dy_});
    }

private:
    NodePtr input_;
    int dx_, dy_;
};

// Passes the input's pixels through unchanged; what it adds is its kind().
class NearestNode final : public Node {
public:
    explicit NearestNode(NodePtr input) : Node(input->extent(), input->margin()), input_(std::move(input))
    {
        // Copied rather than recomputed from the extent, because the input may have narrowed its
        // domain.
        domain_ = input_->domain();
    }
    NodeKind kind() const override { return NodeKind::Nearest; }
    Content eval(const PixelRect& r, Block out, Arena& arena) const override { return input_->eval(r, out, arena); }
    const RawPixels* raw() const override { return input_->raw(); }

private:
    NodePtr input_;
};

// Extends the edge pixels of the input without end. The input is drawn straight into its
// place in the output and its edges are then copied outwards.
class ClampNode final : public Node {
public:
    explicit ClampNode(NodePtr input) : Node(infiniteRect(), input->margin()), input_(std::move(input)) {}
    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        const PixelRect& d = input_->domain();
        auto cx = [&](int x) { return std::clamp(x, d.x0, d.x1 - 1); };
        auto cy = [&](int y) { return std::clamp(y, d.y0, d.y1 - 1); };
        // Clamps the first and last pixel of each side, as x1 and y1 are exclusive. For an input
        // of columns 0 to 99, a request for 90 to 109 reads 90 to 99, and one for 120 to 129 reads
        // just column 99.
        const PixelRect src{cx(r.x0), cy(r.y0), cx(r.x1 - 1) + 1, cy(r.y1 - 1) + 1};
        if (src == r)
            return input_->eval(r, out, arena);
        // Where the input's pixels land in the output (a request wholly beside the input reads
        // its edge row or column, which lands on the output's nearest edge).
        const int ox = std::clamp(src.x0 - r.x0, 0, r.width() - src.width());
        const int oy = std::clamp(src.y0 - r.y0, 0, r.height() - src.height());
        const Block at{out.row(oy) + std::ptrdiff_t(ox) * 4, out.stride};
        const Content c = input_->eval(src, at, arena);
        // The input may have left the block unwritten, so there is nothing valid to copy outwards.
        if (c == Content::Clear)
            return Content::Clear;
        for (int j = oy; j < oy + src.height(); ++j) {
            float* o = out.row(j);
            const f4 first = load4(o + ox * 4);
            const f4 last = load4(o + (ox + src.width() - 1) * 4);
            for (int i = 0; i < ox; ++i)
                store4(o + i * 4, first);
            for (int i = ox + src.width(); i < r.width(); ++i)
                store4(o + i * 4, last);
        }
        // Rows above and below are copied whole only after the sideways fill, which gives the
        // corners their colour as well.
        const std::size_t rowBytes = std::size_t(r.width()) * 4 * sizeof(float);
        for (int j = 0; j < oy; ++j)
            std::memcpy(out.row(j), out.row(oy), rowBytes);
        for (int j = oy + src.height(); j < r.height(); ++j)
            std::memcpy(out.row(j), out.row(oy + src.height() - 1), rowBytes);
        // The added pixels are copies of drawn ones, so an Opaque result stays true for the whole
        // block.
        return c;
    }

private:
    NodePtr input_;
};

} // namespace

NodePtr makeEmpty()
{
    // Never destroyed: a render thread may still draw while the process ends, after the
    // static destructors have run.
    static const NodePtr* const empty = new NodePtr(std::make_shared<EmptyNode>());
    return *empty;
}

NodePtr makeConstant(float r, float g, float b, float a)
{
    if (!(a > 0.0f))
        return makeEmpty();
    return std::make_shared<ConstantNode>(f4{r, g, b, a});
}

NodePtr makeCrop(NodePtr input, const QRectF& rect)
{
    const QRectF e = input->extent().intersected(rect);
    if (e.isEmpty() || input->kind() == NodeKind::Empty)
        return makeEmpty();
    return std::make_shared<CropNode>(std::move(input), e);
}

NodePtr makeClamp(NodePtr input)
{
    // ClampNode needs at least one pixel: with an empty domain its std::clamp bounds would be
    // reversed, which is undefined.
    if (input->domain().isEmpty())
        return makeEmpty();
    if (input->domain().isFar())
        return input;
    return std::make_shared<ClampNode>(std::move(input));
}

NodePtr makeNearest(NodePtr input)
{
    // A shifted nearest node also reports Nearest, so it is not wrapped again.
    if (input->kind() == NodeKind::Empty || input->kind() == NodeKind::Nearest)
        return input;
    return std::make_shared<NearestNode>(std::move(input));
}

NodePtr makeShift(NodePtr input, int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return input;
    // Both look the same wherever they are moved.
    if (input->kind() == NodeKind::Empty || input->kind() == NodeKind::Constant)
        return input;
    return std::make_shared<ShiftNode>(std::move(input), dx, dy);
}

} // namespace kestrine::platform::image::detail
