// Pictures in memory as graph sources: bitmaps (RGBA) and pixel buffers (BGRA, NV12).
#include "platform/image/detail/Node.h"
#include "platform/image/detail/Pixels.h"
#include "platform/image/detail/YCbCr.h"

#include <cstring>


namespace kestrine::platform::image::detail {

namespace {

// Rows of 8-bit premultiplied pixels, top-down; `swap` for BGRA.
Content read8(const std::uint8_t* base, std::size_t bytesPerRow, int height, const PixelRect& r, Block out, bool swap)
{
    unsigned alphaAnd = 255;
    unsigned alphaOr = 0;
    for (int j = 0; j < r.height(); ++j) {
        const std::uint8_t* s = base + bytesPerRow * std::size_t(height - 1 - (r.y0 + j)) + std::size_t(r.x0) * 4;
        const std::uint8_t* next = j + 1 < r.height() ? s - bytesPerRow : nullptr; // rows go up the picture
        if (swap)
            unitFromBytes<true>(s, out.row(j), r.width(), alphaAnd, alphaOr, next);
        else
            unitFromBytes<false>(s, out.row(j), r.width(), alphaAnd, alphaOr, next);
    }
    return alphaOr == 0 ? Content::Clear : alphaAnd == 255 ? Content::Opaque : Content::Mixed;
}

class BitmapNode final : public Node {
public:
    explicit BitmapNode(const Bitmap& b)
        : Node(QRectF(0, 0, b.width(), b.height())), bitmap_(b),
          raw_{b.data(), std::size_t(b.bytesPerRow()), b.height(), false}
    {
    }
    const RawPixels* raw() const override { return &raw_; }
    Content eval(const PixelRect& r, Block out, Arena&) const override
    {
        return read8(bitmap_.data(), std::size_t(bitmap_.bytesPerRow()), bitmap_.height(), r, out, false);
    }

    // An opaque bitmap drawn again and again (a backdrop) is converted to NV12 once, for the
    // buffer's matrix and for where its chroma blocks fall; frames then copy the codes.
    bool writesNv12(const Nv12Sink&) const override { return opaque(); }
    PixelRect opaqueCore() const override { return opaque() ? domain_ : middle(); }
    // Known without reading pixels: clear outside the bitmap, opaque inside its opaque core. A
    // mask that lets its input through there (the disk over the camera bubble) then passes the
    // input's own NV12 writing on.
    Content cover(const PixelRect& r) const override
    {
        if (r.intersected(domain_).isEmpty())
            return Content::Clear;
        return opaqueCore().contains(r) ? Content::Opaque : Content::Mixed;
    }
    bool writeNv12(const PixelRect& r, const Nv12Sink& sink, Arena& arena) const override
    {
        if (!domain_.contains(r) || !opaque())
            return false;
        const int w = bitmap_.width(), h = bitmap_.height();
        const int px = sink.column(0) & 1, py = sink.row(h - 1) & 1;
        const YCbCrMatrix m = sink.buffer->matrix();
        const auto codes = std::static_pointer_cast<const PixelBuffer>(
            bitmap_.derived(1 + px + 2 * py + 4 * int(m), [&]() -> std::shared_ptr<const void> {
                auto made = PixelBuffer::create(PixelFormat::NV12, w + px, h + py);
                if (!made)
                    return nullptr;
                made->setMatrix(m);
                // The bitmap at (px, py) of the codes, what lies outside it black.
                constexpr int kRows = 64;
                for (int c0 = 0; c0 < made->height(); c0 += kRows) {
                    const int c1 = std::min(made->height(), c0 + kRows);
                    const PixelRect band{-px, h - c1 + py, made->width() - px, h - c0 + py};
                    ArenaScope scope(arena);
                    const Block b = allocate(arena, band);
                    const Content c = evaluate(*this, band, b, arena);
                    writeNv12Codes(*made, 0, c0, made->width(), c1 - c0, b, c);
                }
                return made;
            }));
        if (!codes)
            return false;
        PixelBuffer& out = *sink.buffer;
        const std::size_t n = std::size_t(r.width());
        const int col = sink.column(r.x0), from = r.x0 + px;
        for (int y = r.y1 - 1; y >= r.y0; --y) {
            const int row = sink.row(y), at = h - 1 - y + py;
            std::memcpy(out.mutableData(0) + out.bytesPerRow(0) * std::size_t(row) + col,
                        codes->data(0) + codes->bytesPerRow(0) * std::size_t(at) + from, n);
            if (!(row & 1))
                std::memcpy(out.mutableData(1) + out.bytesPerRow(1) * std::size_t(row / 2) + col,
                            codes->data(1) + codes->bytesPerRow(1) * std::size_t(at / 2) + from, n);
        }
        return true;
    }

private:
    bool opaque() const
    {
        const auto known = bitmap_.derived(0, [this]() -> std::shared_ptr<const void> {
            const std::uint8_t* p = bitmap_.data();
            const std::size_t n = std::size_t(bitmap_.width()) * std::size_t(bitmap_.height());
            std::uint8_t all = 255;
            for (std::size_t i = 0; i < n; ++i)
                all &= p[i * 4 + 3];
            return all == 255 ? std::make_shared<const bool>(true) : nullptr;
        });
        return known != nullptr;
    }

    // The opaque pixels around the middle one, as one rectangle grown a row or column at a
    // time while the new row or column is wholly opaque (about the inscribed square of a disk).
    // Found once per bitmap.
    PixelRect middle() const
    {
        const auto known = bitmap_.derived(1000, [this]() -> std::shared_ptr<const void> {
            const int w = bitmap_.width(), h = bitmap_.height();
            // Whether columns [c0, c1) of rows [r0, r1) are all opaque.
            auto opaqueAcross = [&](int c0, int c1, int r0, int r1) {
                for (int y = r0; y < r1; ++y)
                    for (int x = c0; x < c1; ++x)
                        if (bitmap_.pixel(x, y)[3] != 255)
                            return false;
                return true;
            };
            // In bitmap rows, counted from the top: columns [x0, x1), rows [t0, t1).
            int x0 = w / 2, x1 = x0 + 1, t0 = h / 2, t1 = t0 + 1;
            if (w == 0 || h == 0 || bitmap_.pixel(x0, t0)[3] != 255)
                return nullptr;
            for (bool grew = true; grew;) {
                grew = false;
                if (x0 > 0 && opaqueAcross(x0 - 1, x0, t0, t1))
                    --x0, grew = true;
                if (x1 < w && opaqueAcross(x1, x1 + 1, t0, t1))
                    ++x1, grew = true;
                if (t0 > 0 && opaqueAcross(x0, x1, t0 - 1, t0))
                    --t0, grew = true;
                if (t1 < h && opaqueAcross(x0, x1, t1, t1 + 1))
                    ++t1, grew = true;
            }
            // The node counts its rows from the bottom.
            return std::make_shared<const PixelRect>(PixelRect{x0, h - t1, x1, h - t0});
        });
        return known ? *static_cast<const PixelRect*>(known.get()) : PixelRect{};
    }

    Bitmap bitmap_;
    RawPixels raw_;
};

class PixelBufferNode final : public Node {
public:
    explicit PixelBufferNode(std::shared_ptr<const PixelBuffer> b)
        : Node(QRectF(0, 0, b->width(), b->height())), buffer_(std::move(b))
    {
        if (buffer_->format() == PixelFormat::BGRA) {
            raw_ = RawPixels{buffer_->data(0), buffer_->bytesPerRow(0), buffer_->height(), true};
            raw_.presumedOpaque = true;
        }
#if defined(__SSE2__)
        else
            raw_ = RawPixels{buffer_->data(0), buffer_->bytesPerRow(0), buffer_->height(), false, buffer_->data(1),
                             buffer_->bytesPerRow(1), buffer_->matrix()};
#endif
    }
    const RawPixels* raw() const override { return raw_.base ? &raw_ : nullptr; }
    Content eval(const PixelRect& r, Block out, Arena&) const override
    {
        const PixelBuffer& b = *buffer_;
        if (b.format() == PixelFormat::BGRA) {
            return read8(b.data(0), b.bytesPerRow(0), b.height(), r, out, true);
        }
        const YCbCrDecoder dec(b.matrix());
        for (int j = 0; j < r.height(); ++j) {
            const int row = b.height() - 1 - (r.y0 + j);
            const std::uint8_t* ys = b.data(0) + b.bytesPerRow(0) * std::size_t(row);
            const std::uint8_t* uv = b.data(1) + b.bytesPerRow(1) * std::size_t(row / 2);
            float* o = out.row(j);
            auto one = [&](int i) {
                const int x = r.x0 + i;
                const float y = (float(ys[x]) - 16.0f) * dec.ys;
                const float cb = float(uv[(x / 2) * 2]) - 128.0f;
                const float cr = float(uv[(x / 2) * 2 + 1]) - 128.0f;
                f4 v{y + dec.rv * cr, y + dec.gu * cb + dec.gv * cr, y + dec.bu * cb, 1.0f};
                store4(o + i * 4, min4(max4(v, splat(0.0f)), splat(1.0f)));
            };
            int i = 0;
            if (r.x0 & 1)
                one(i++); // the vector steps start on a chroma pair
#if defined(__SSE2__)
            i += nv12ToUnit(ys + r.x0 + i, uv + r.x0 + i, o + i * 4, r.width() - i, Nv12Quads(dec));
#endif
            for (; i < r.width(); ++i)
                one(i);
        }
        return Content::Opaque;
    }

private:
    std::shared_ptr<const PixelBuffer> buffer_;
    RawPixels raw_;
};

} // namespace

NodePtr makeBitmapSource(const Bitmap& bitmap)
{
    if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0)
        return makeEmpty();
    return std::make_shared<BitmapNode>(bitmap);
}

NodePtr makePixelBufferSource(std::shared_ptr<const PixelBuffer> buffer)
{
    if (!buffer)
        return makeEmpty();
    return std::make_shared<PixelBufferNode>(std::move(buffer));
}

} // namespace kestrine::platform::image::detail
