#pragma once
// The nodes of the lazy picture graph. A node knows its extent and fills any pixel rectangle
// inside its domain on request, asking its inputs only for the pixels that rectangle needs.
// Pixels are premultiplied RGBA floats in 0…1 (0 <= colour <= alpha <= 1), rows bottom-up.
#include "platform/image/Bitmap.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/detail/Arena.h"

#include <QRectF>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kestrine::platform::image::detail {

typedef float f4 __attribute__((vector_size(16)));

inline f4 load4(const float* p)
{
    f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, f4 v) { std::memcpy(p, &v, sizeof v); }
inline f4 splat(float v) { return f4{v, v, v, v}; }
inline f4 min4(f4 a, f4 b) { return a < b ? a : b; }
inline f4 max4(f4 a, f4 b) { return a > b ? a : b; }

// Pixel coordinates far beyond any picture stand for "without end".
constexpr int kFar = 1 << 29;

// A rectangle of whole pixels: columns x0 … x1 − 1, rows y0 … y1 − 1 (bottom-up).
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    bool isFar() const { return x0 <= -kFar || y0 <= -kFar || x1 >= kFar || y1 >= kFar; }
    PixelRect intersected(const PixelRect& o) const
    {
        PixelRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        return r.isEmpty() ? PixelRect{} : r;
    }
    PixelRect united(const PixelRect& o) const
    {
        if (isEmpty())
            return o;
        if (o.isEmpty())
            return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    PixelRect grown(int m) const
    {
        auto g = [](int v, int d) { return std::clamp(v + d, -kFar, kFar); };
        return {g(x0, -m), g(y0, -m), g(x1, m), g(y1, m)};
    }
    bool contains(const PixelRect& o) const { return o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1; }
    std::size_t area() const { return isEmpty() ? 0 : std::size_t(width()) * std::size_t(height()); }
    bool operator==(const PixelRect&) const = default;
};

// The whole pixels an extent touches (its integral rectangle), bounded by kFar.
PixelRect pixelDomain(const QRectF& extent);
// The extent a pixel rectangle stands for.
QRectF extentOf(const PixelRect& r);
// An extent without end, and the test for one.
QRectF infiniteRect();
bool isInfinite(const QRectF& r);

enum class Content {
    Clear,  // transparent everywhere; the block need not have been written
    Opaque, // alpha is 1 everywhere
    Mixed,
};

// A float pixel block: rows bottom-up, `stride` floats apart.
struct Block {
    float* p = nullptr;
    std::ptrdiff_t stride = 0;
    float* row(int j) const { return p + stride * j; }
};

enum class NodeKind { Other, Empty, Constant, Nearest };

// 8-bit premultiplied pixels in memory that a node shows as they are (rows top-down, the
// picture's row y at memory row height − 1 − y), so a resampler may read them directly. With
// `chroma`, NV12: `base` is the luma plane, `chroma` the interleaved Cb/Cr plane of half the rows.
struct RawPixels {
    const std::uint8_t* base = nullptr;
    std::size_t bytesPerRow = 0;
    int height = 0;
    bool bgra = false;
    const std::uint8_t* chroma = nullptr;
    std::size_t chromaBytesPerRow = 0;
    YCbCrMatrix matrix = YCbCrMatrix::Bt709;
    // 8-bit pixels of a captured picture (a screen, a camera): opaque in practice, so drawn as
    // opaque where that is checked while they are read.
    bool presumedOpaque = false;
};

class Node;

// Where a render into an NV12 buffer puts a node's pixels: the node's pixel (x, y) is buffer
// column x + bx and buffer row ry − 1 − y (rows bottom-up in the node, top-down in the buffer).
// A node that can write codes straight into the buffer, without the float pixels between, is
// handed one of these; Shift moves it with its input.
struct Nv12Sink {
    PixelBuffer* buffer = nullptr;
    int bx = 0, ry = 0;
    bool planes = false; // an NV12 picture may be resampled into it plane by plane
    std::atomic<std::int64_t>* planePixels = nullptr; // when set, counts the pixels so resampled
    std::atomic<std::int64_t>* bytePixels = nullptr;  // when set, counts those resampled from 8-bit pixels
    int column(int x) const { return x + bx; }
    int row(int y) const { return ry - 1 - y; }
    Nv12Sink moved(int dx, int dy) const { return Nv12Sink{buffer, bx + dx, ry - dy, planes, planePixels, bytePixels}; }
    // Whether every edge of r lies between two chroma samples of the buffer, so each 2 × 2
    // block of the buffer within r lies wholly inside it.
    bool aligned(const PixelRect& r) const
    {
        return !r.isEmpty() && !((column(r.x0) | column(r.x1) | (ry - r.y0) | (ry - r.y1)) & 1);
    }
    // r shrunk (inward) or grown (outward) to the nearest aligned edges.
    PixelRect alignedInside(const PixelRect& r) const;
    PixelRect alignedAround(const PixelRect& r) const;
};

// The codes of a float block (rows bottom-up, `h` rows of `w` pixels) into the buffer from
// column `col`, row `row` (its top) down: luma per pixel, chroma from the mean of each 2 × 2
// block (blocks start on `col` and `row`, which are even unless at the buffer's edge).
void writeNv12Codes(PixelBuffer& buffer, int col, int row, int w, int h, Block block, Content c);
// r of `node` drawn through its float pixels into the sink (r aligned).
void writeNv12General(const Node& node, const PixelRect& r, const Nv12Sink& sink, Arena& arena);

class Node {
public:
    explicit Node(const QRectF& extent, int margin = 0);
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const QRectF& extent() const { return extent_; }
    const PixelRect& domain() const { return domain_; }
    // The widest neighbourhood (in pixels) any node of this graph reads around a pixel.
    int margin() const { return margin_; }
    virtual NodeKind kind() const { return NodeKind::Other; }
    // What r is known to hold without drawing it: Clear, Opaque, or Mixed when unknown.
    virtual Content cover(const PixelRect& r) const
    {
        return r.intersected(domain_).isEmpty() ? Content::Clear : Content::Mixed;
    }
    // The memory behind this node's pixels when it shows 8-bit pixels unchanged (within its domain).
    virtual const RawPixels* raw() const { return nullptr; }

    // Fills r (inside domain()) into out. Clear: r is transparent and out may be left as it was.
    virtual Content eval(const PixelRect& r, Block out, Arena& arena) const = 0;

    // Writes the NV12 codes of r (aligned for the sink, inside the domain) straight into the
    // sink's buffer, each within one code value of what eval() followed by writeNv12Codes()
    // gives; false where this node cannot for r, and the caller then writes all of r (a node
    // that finds out part way, as one reading a picture presumed opaque, has written some).
    virtual bool writeNv12(const PixelRect&, const Nv12Sink&, Arena&) const { return false; }
    // Whether writeNv12 can write some part of this node for the sink (so splitting a tile
    // to find that part may pay).
    virtual bool writesNv12(const Nv12Sink&) const { return false; }
    // Pixels known to be opaque, as one rectangle (empty when none are known).
    virtual PixelRect opaqueCore() const { return {}; }

protected:
    QRectF extent_;
    PixelRect domain_;
    int margin_;
};

using NodePtr = std::shared_ptr<const Node>;

// Fills any rectangle from `node`: transparent outside its domain.
Content evaluate(const Node& node, const PixelRect& r, Block out, Arena& arena);
// A new arena block of r's size.
Block allocate(Arena& arena, const PixelRect& r);
// Writes zeros over r's size.
void clear(Block b, int width, int height);
// Looks at the alpha of a Mixed block to see whether it is really Clear or Opaque.
Content classify(Block b, int width, int height);
void copyBlock(Block from, Block to, int width, int height);

// The node factories, one per operation (defined beside each node's code).
NodePtr makeEmpty();
NodePtr makeBitmapSource(const Bitmap& bitmap);
NodePtr makePixelBufferSource(std::shared_ptr<const PixelBuffer> buffer);
NodePtr makeConstant(float r, float g, float b, float a); // premultiplied
NodePtr makeCrop(NodePtr input, const QRectF& rect);
NodePtr makeClamp(NodePtr input);
NodePtr makeNearest(NodePtr input);
NodePtr makeShift(NodePtr input, int dx, int dy);
// x' = a x + c y + tx, y' = b x + d y + ty.
NodePtr makeTransform(NodePtr input, double a, double b, double c, double d, double tx, double ty);
NodePtr makeLanczos(NodePtr input, double scaleX, double scaleY);
NodePtr makeSourceOver(NodePtr top, NodePtr bottom);
NodePtr makeSourceOut(NodePtr input, NodePtr background);
NodePtr makeBlendWithMask(NodePtr input, NodePtr background, NodePtr mask);
NodePtr makeDissolve(NodePtr input, NodePtr target, float time);
NodePtr makeColorMatrix(NodePtr input, const float (&m)[4][4], const float (&bias)[4]);
NodePtr makeHueAdjust(NodePtr input, float angle);
NodePtr makeExposure(NodePtr input, float ev);
NodePtr makeGaussianBlur(NodePtr input, double sigma);
// Colours premultiplied.
NodePtr makeLinearGradient(double x0, double y0, const f4& c0, double x1, double y1, const f4& c1);
NodePtr makeRadialGradient(double cx, double cy, double r0, double r1, const f4& c0, const f4& c1);
NodePtr makeRoundedRect(const QRectF& rect, double radius, const f4& color);

} // namespace kestrine::platform::image::detail
