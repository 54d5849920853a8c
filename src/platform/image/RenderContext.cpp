#include "platform/image/RenderContext.h"

#include "platform/image/detail/Node.h"
#include "platform/image/detail/Pixels.h"
#include "platform/image/detail/WorkerPool.h"
#include "platform/image/detail/YCbCr.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace kestrine::platform::image {

using namespace detail;

namespace {

// Scratch beyond this is given back after a render, so one huge tile doesn't pin memory. Every
// thread that renders keeps its own (an export's frame workers and the pool's threads), so this
// bounds memory many times over; the widest tile of a big blur needs about 22 MB.
constexpr std::size_t kKeptScratch = std::size_t(32) << 20;

std::size_t keptScratch(const RenderContext::Options& o)
{
    return o.keptScratch > 0 ? o.keptScratch : kKeptScratch;
}

// Where a tile goes: `block` holds image rows bottom-up, so block row j is buffer row y + h − 1 − j.
struct TileTarget {
    virtual ~TileTarget() = default;
    virtual void write(int x, int y, int w, int h, Block block, Content c) const = 0;
    // For an NV12 target, where the image pixels of a render of x0, y0 and H rows land.
    virtual std::optional<Nv12Sink> sink(int, int, int) const { return std::nullopt; }
};

// 8-bit, four channels: RGBA, or BGRA when Swap.
template <bool Swap>
struct Packed final : TileTarget {
    std::uint8_t* base;
    std::size_t bytesPerRow;
    int ox = 0, oy = 0; // where the rendered area starts in the buffer
    Packed(std::uint8_t* b, std::size_t s, int x = 0, int y = 0) : base(b), bytesPerRow(s), ox(x), oy(y) {}
    void write(int x, int y, int w, int h, Block block, Content c) const override
    {
        x += ox;
        y += oy;
        for (int j = 0; j < h; ++j) {
            std::uint8_t* o = base + bytesPerRow * std::size_t(y + h - 1 - j) + std::size_t(x) * 4;
            if (c == Content::Clear) {
                std::memset(o, 0, std::size_t(w) * 4);
                continue;
            }
            bytesFromUnit<Swap>(block.row(j), o, w);
        }
#if defined(__SSE2__)
        _mm_sfence(); // the rows were streamed past the cache: publish them before the tile ends
#endif
    }
};

// NV12 over black: luma per pixel, chroma from the mean of each 2 × 2 block.
struct Nv12 final : TileTarget {
    PixelBuffer& buffer;
    int ox = 0, oy = 0; // where the rendered area starts in the buffer (even)
    bool planes = false; // NV12 pictures may be resampled plane by plane
    std::atomic<std::int64_t>* planePixels = nullptr;
    std::atomic<std::int64_t>* bytePixels = nullptr;
    Nv12(PixelBuffer& b, int x, int y, const RenderContext::Options& o)
        : buffer(b), ox(x), oy(y), planes(o.nv12Planes), planePixels(o.planePixels), bytePixels(o.bytePixels)
    {
    }
    void write(int x, int y, int w, int h, Block block, Content c) const override
    {
        writeNv12Codes(buffer, x + ox, y + oy, w, h, block, c);
    }
    std::optional<Nv12Sink> sink(int x0, int y0, int H) const override
    {
        return Nv12Sink{&buffer, ox - x0, y0 + H + oy, planes, planePixels, bytePixels};
    }
};

} // namespace

void detail::writeNv12Codes(PixelBuffer& buffer, int x, int y, int w, int h, Block block, Content c)
{
    if (c == Content::Clear) {
        // Black: the codes of (0, 0, 0).
        for (int j = 0; j < h; ++j)
            std::memset(buffer.mutableData(0) + buffer.bytesPerRow(0) * std::size_t(y + j) + x, 16, std::size_t(w));
        for (int j = 0; j < h; j += 2)
            std::memset(buffer.mutableData(1) + buffer.bytesPerRow(1) * std::size_t((y + j) / 2) + x, 128,
                        std::size_t(w + (w & 1)));
        return;
    }
    const YCbCrEncoder enc(buffer.matrix());
    const wide::YCbCrWeights weights{{enc.yr, enc.yg, enc.yb}, {enc.ur, enc.ug, enc.ub}, {enc.vr, enc.vg, enc.vb}};
    auto code = [](float v) { return std::uint8_t(std::clamp(int(v + 0.5f), 0, 255)); };
    const bool vectors = wide::available();
    const f4 zero = splat(0.0f);
    // Buffer row j of the tile is block row h − 1 − j.
    auto px = [&](int i, int j) -> f4 { return min4(max4(load4(block.row(h - 1 - j) + i * 4), zero), splat(1.0f)); };
    for (int j = 0; j < h; ++j) {
        std::uint8_t* o = buffer.mutableData(0) + buffer.bytesPerRow(0) * std::size_t(y + j) + x;
        int i = vectors ? wide::lumaRow(block.row(h - 1 - j), o, w, weights) : 0;
        for (; i < w; ++i) {
            const f4 v = px(i, j);
            o[i] = code(enc.y(v[0], v[1], v[2]));
        }
    }
    // Tiles start on even rows and columns, so every chroma block lies in one tile.
    for (int j = 0; j < h; j += 2) {
        std::uint8_t* o = buffer.mutableData(1) + buffer.bytesPerRow(1) * std::size_t((y + j) / 2) + x;
        int i = vectors && j + 1 < h ? 2 * wide::chromaRows(block.row(h - 1 - j), block.row(h - 2 - j), o, w / 2, weights)
                                     : 0;
        for (; i < w; i += 2) {
            f4 sum = px(i, j);
            int n = 1;
            if (i + 1 < w) {
                sum += px(i + 1, j);
                ++n;
            }
            if (j + 1 < h) {
                sum += px(i, j + 1);
                ++n;
                if (i + 1 < w) {
                    sum += px(i + 1, j + 1);
                    ++n;
                }
            }
            const f4 m = sum / float(n);
            o[i] = code(enc.cb(m[0], m[1], m[2]));
            o[i + 1] = code(enc.cr(m[0], m[1], m[2]));
        }
    }
}

void detail::writeNv12General(const Node& node, const PixelRect& r, const Nv12Sink& sink, Arena& arena)
{
    ArenaScope scope(arena);
    const Block b = allocate(arena, r);
    const Content c = evaluate(node, r, b, arena);
    writeNv12Codes(*sink.buffer, sink.column(r.x0), sink.row(r.y1 - 1), r.width(), r.height(), b, c);
}

PixelRect detail::Nv12Sink::alignedInside(const PixelRect& r) const
{
    // Columns: bx + x even; rows: ry − y even.
    const int x0 = r.x0 + ((bx + r.x0) & 1), x1 = r.x1 - ((bx + r.x1) & 1);
    const int y0 = r.y0 + ((ry - r.y0) & 1), y1 = r.y1 - ((ry - r.y1) & 1);
    const PixelRect a{x0, y0, x1, y1};
    return a.isEmpty() ? PixelRect{} : a;
}

PixelRect detail::Nv12Sink::alignedAround(const PixelRect& r) const
{
    if (r.isEmpty())
        return {};
    return {r.x0 - ((bx + r.x0) & 1), r.y0 - ((ry - r.y0) & 1), r.x1 + ((bx + r.x1) & 1), r.y1 + ((ry - r.y1) & 1)};
}

namespace {

int chooseTile(const RenderContext::Options& o, const Node& root)
{
    if (o.tileSize > 0)
        return std::max(2, o.tileSize & ~1);
    // Wide neighbourhoods (big blurs) waste less on overlap with bigger tiles.
    return root.margin() > 40 ? 512 : 256;
}

// Renders image pixels x0 … x0 + W − 1, y0 … y0 + H − 1 (image coordinates) into a W × H target.
void renderTiles(const RenderContext::Options& options, const Image& image, int x0, int y0, int W, int H,
                 const TileTarget& target)
{
    const Node& root = *image.node();
    const int TW = chooseTile(options, root), TH = TW;
    const int cols = (W + TW - 1) / TW;
    const int rows = (H + TH - 1) / TH;
    const std::size_t keep = keptScratch(options);
    const std::optional<Nv12Sink> sink = options.directNv12 ? target.sink(x0, y0, H) : std::nullopt;
    auto tile = [&](int index) {
        const int tx = (index % cols) * TW;
        const int ty = (index / cols) * TH; // buffer row of the tile's top
        const int w = std::min(TW, W - tx);
        const int h = std::min(TH, H - ty);
        const PixelRect r{x0 + tx, y0 + (H - ty - h), x0 + tx + w, y0 + (H - ty)};
        Arena& arena = Arena::forThisThread();
        Content c;
        // Nodes that can write the codes straight into the buffer do, for what they can.
        if (sink && sink->aligned(r) && root.writesNv12(*sink)) {
            bool done;
            {
                ArenaScope scope(arena);
                done = root.writeNv12(r, *sink, arena);
            }
            if (done) {
                if (arena.capacity() > keep)
                    arena.trim(keep);
                return;
            }
        }
        {
            ArenaScope scope(arena);
            const Block b = allocate(arena, r);
            c = evaluate(root, r, b, arena);
            target.write(tx, ty, w, h, b, c);
        }
        if (arena.capacity() > keep)
            arena.trim(keep);
    };
    WorkerPool& pool = WorkerPool::shared();
    const int threads = options.threads > 0 ? options.threads : pool.threadCount() + 1;
    pool.run(cols * rows, threads - 1, TaskRef(tile));
}

PixelRect wholeBounds(const QRectF& bounds)
{
    return PixelRect{int(std::lround(bounds.left())), int(std::lround(bounds.top())),
                     int(std::lround(bounds.left())) + int(std::lround(bounds.width())),
                     int(std::lround(bounds.top())) + int(std::lround(bounds.height()))};
}

} // namespace

RenderContext::RenderContext() = default;

RenderContext::RenderContext(Options options) : options_(options) {}

void RenderContext::render(const Image& image, PixelBuffer& target, const QRectF& bounds) const
{
    const PixelRect b = wholeBounds(bounds);
    const int x0 = b.x0;
    const int y0 = b.y0;
    if (target.format() == PixelFormat::BGRA)
        renderTiles(options_, image, x0, y0, target.width(), target.height(),
                    Packed<true>(target.mutableData(0), target.bytesPerRow(0)));
    else
        renderTiles(options_, image, x0, y0, target.width(), target.height(), Nv12(target, 0, 0, options_));
}

void RenderContext::render(const Image& image, PixelBuffer& target, const QRectF& bounds, const QRect& area) const
{
    const QRect whole(0, 0, target.width(), target.height());
    const QRect a = area & whole;
    if (a.isEmpty())
        return;
    const int x1 = a.x() + a.width(), y1 = a.y() + a.height();
    const bool even = !((a.x() | a.y()) & 1) && (!(x1 & 1) || x1 == whole.width()) && (!(y1 & 1) || y1 == whole.height());
    if (target.format() == PixelFormat::NV12 && !even)
        throw std::invalid_argument("an NV12 area starts and ends on even pixels");
    const PixelRect b = wholeBounds(bounds);
    // Buffer rows from a.y() run down from the bounds' top: image rows count up from its bottom.
    const int x0 = b.x0 + a.x();
    const int y0 = b.y0 + (target.height() - a.y() - a.height());
    if (target.format() == PixelFormat::BGRA)
        renderTiles(options_, image, x0, y0, a.width(), a.height(),
                    Packed<true>(target.mutableData(0), target.bytesPerRow(0), a.x(), a.y()));
    else
        renderTiles(options_, image, x0, y0, a.width(), a.height(), Nv12(target, a.x(), a.y(), options_));
}

void RenderContext::render(const Image& image, PixelBuffer& target) const
{
    render(image, target, QRectF(0, 0, target.width(), target.height()));
}

void RenderContext::render(const Image& image, const QRectF& bounds, std::uint8_t* rgba, std::size_t bytesPerRow) const
{
    const PixelRect b = wholeBounds(bounds);
    if (b.isEmpty())
        return;
    renderTiles(options_, image, b.x0, b.y0, b.width(), b.height(), Packed<false>(rgba, bytesPerRow));
}

Bitmap RenderContext::createBitmap(const Image& image, const QRectF& rect) const
{
    if (rect.isEmpty() || Image::isInfinite(rect))
        return {};
    const PixelRect b = pixelDomain(rect);
    if (b.isEmpty() || b.isFar())
        return {};
    std::vector<std::uint8_t> pixels(std::size_t(b.width()) * std::size_t(b.height()) * 4);
    renderTiles(options_, image, b.x0, b.y0, b.width(), b.height(),
                Packed<false>(pixels.data(), std::size_t(b.width()) * 4));
    return Bitmap(b.width(), b.height(), std::move(pixels));
}

} // namespace kestrine::platform::image
