#pragma once
// Renders images into pixel buffers and bitmaps. Each call computes the picture once, tile by
// tile on a shared pool of threads, asking every node only for the pixels the tile needs, and
// keeps no picture afterwards. A context holds only its settings: one may be used from several
// threads at once. Values are sRGB, premultiplied, 8 bits per channel in the output.
#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"

#include <QRect>
#include <QRectF>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kestrine::platform::image {

class RenderContext {
public:
    struct Options {
        int threads = 0;  // threads working on one render, the caller included; 0 = every core
        int tileSize = 0; // tile side in pixels (even); 0 = chosen per image
        // Into NV12, parts of a picture that can be written as codes straight from codes (an
        // NV12 source resampled plane by plane, an opaque bitmap converted once) are; the
        // rest goes through float pixels. Off: all of it does, as a reference to compare with.
        bool directNv12 = true;
        // With directNv12, an NV12 picture scaled and moved (a card) is also resampled into
        // NV12 plane by plane inside its opaque core, wherever the source codes a part reads all
        // stand for colours red, green and blue can show. Elsewhere (saturated edges after
        // chroma subsampling) those colours are clamped first, through BGRA bytes from half size
        // up, else through float pixels. A captured BGRA picture (a screen, a camera) from half
        // size up is resampled straight from its bytes into codes there too, wherever every pixel
        // a part reads is opaque.
        bool nv12Planes = true;
        // When set, every render adds the output pixels it resampled plane by plane.
        std::atomic<std::int64_t>* planePixels = nullptr;
        // When set, every render adds the output pixels it resampled straight from 8-bit
        // pixels into codes (a captured picture, or NV12 whose colours needed clamping).
        std::atomic<std::int64_t>* bytePixels = nullptr;
        // Scratch each rendering thread keeps after a tile, in bytes; 0 = enough for the widest
        // tile of a big blur. A context that only makes pictures once (and keeps them) keeps
        // less, so the threads that also draw every frame do not hold a blur's scratch for good.
        std::size_t keptScratch = 0;
    };

    RenderContext();
    explicit RenderContext(Options options);

    const Options& options() const { return options_; }

    // The region `bounds` of the image (whole pixels; its size is the buffer's) fills the
    // buffer: the bounds' top-left pixel becomes the buffer's first pixel. Pixels outside the
    // image's extent become transparent (black in NV12).
    void render(const Image& image, PixelBuffer& target, const QRectF& bounds) const;
    // The same picture, but only the buffer's pixels in `area` (buffer pixels, top row 0) are
    // drawn; the rest keep what they hold. In NV12 the area starts and ends on even pixels
    // (each chroma sample covers two by two) or ends at the buffer's edge, else
    // std::invalid_argument.
    void render(const Image& image, PixelBuffer& target, const QRectF& bounds, const QRect& area) const;
    // Bounds (0, 0, buffer width, buffer height).
    void render(const Image& image, PixelBuffer& target) const;
    // A bitmap of `rect` (rounded out to whole pixels); a null bitmap for an empty or endless rect.
    Bitmap createBitmap(const Image& image, const QRectF& rect) const;
    // Premultiplied RGBA rows, top row first, into memory the caller owns.
    void render(const Image& image, const QRectF& bounds, std::uint8_t* rgba, std::size_t bytesPerRow) const;

private:
    Options options_;
};

} // namespace kestrine::platform::image
