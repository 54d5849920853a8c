// Pictures in memory as graph sources: bitmaps (RGBA) and pixel buffers (BGRA, NV12).
#include "platform/image/detail/Node.h"
#include "platform/image/detail/YCbCr.h"

#include <array>

namespace kestrine::platform::image::detail {

namespace {

const std::array<float, 256>& unitTable()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = float(i) / 255.0f;
        return t;
    }();
    return table;
}

// Rows of 8-bit premultiplied pixels, top-down, with the channel order given by the offsets.
template <int R, int G, int B>
Content read8(const std::uint8_t* base, std::size_t bytesPerRow, int height, const PixelRect& r, Block out)
{
    const auto& u = unitTable();
    unsigned alphaAnd = 255;
    unsigned alphaOr = 0;
    for (int j = 0; j < r.height(); ++j) {
        const std::uint8_t* s = base + bytesPerRow * std::size_t(height - 1 - (r.y0 + j)) + std::size_t(r.x0) * 4;
        float* o = out.row(j);
        for (int i = 0; i < r.width(); ++i) {
            const std::uint8_t* p = s + i * 4;
            alphaAnd &= p[3];
            alphaOr |= p[3];
            store4(o + i * 4, f4{u[p[R]], u[p[G]], u[p[B]], u[p[3]]});
        }
    }
    return alphaOr == 0 ? Content::Clear : alphaAnd == 255 ? Content::Opaque : Content::Mixed;
}

class BitmapNode final : public Node {
public:
    explicit BitmapNode(const Bitmap& b) : Node(QRectF(0, 0, b.width(), b.height())), bitmap_(b) {}
    Content eval(const PixelRect& r, Block out, Arena&) const override
    {
        return read8<0, 1, 2>(bitmap_.data(), std::size_t(bitmap_.bytesPerRow()), bitmap_.height(), r, out);
    }

private:
    Bitmap bitmap_;
};

class PixelBufferNode final : public Node {
public:
    explicit PixelBufferNode(std::shared_ptr<const PixelBuffer> b)
        : Node(QRectF(0, 0, b->width(), b->height())), buffer_(std::move(b))
    {
    }
    Content eval(const PixelRect& r, Block out, Arena&) const override
    {
        const PixelBuffer& b = *buffer_;
        if (b.format() == PixelFormat::BGRA) {
            return read8<2, 1, 0>(b.data(0), b.bytesPerRow(0), b.height(), r, out);
        }
        const YCbCrDecoder dec(b.matrix());
        for (int j = 0; j < r.height(); ++j) {
            const int row = b.height() - 1 - (r.y0 + j);
            const std::uint8_t* ys = b.data(0) + b.bytesPerRow(0) * std::size_t(row);
            const std::uint8_t* uv = b.data(1) + b.bytesPerRow(1) * std::size_t(row / 2);
            float* o = out.row(j);
            for (int i = 0; i < r.width(); ++i) {
                const int x = r.x0 + i;
                const float y = (float(ys[x]) - 16.0f) * dec.ys;
                const float cb = float(uv[(x / 2) * 2]) - 128.0f;
                const float cr = float(uv[(x / 2) * 2 + 1]) - 128.0f;
                f4 v{y + dec.rv * cr, y + dec.gu * cb + dec.gv * cr, y + dec.bu * cb, 1.0f};
                store4(o + i * 4, min4(max4(v, splat(0.0f)), splat(1.0f)));
            }
        }
        return Content::Opaque;
    }

private:
    std::shared_ptr<const PixelBuffer> buffer_;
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
