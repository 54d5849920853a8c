#pragma once
// Reduces one RGBA picture to an indexed picture with its own palette of at most 256
// entries, as a GIF frame needs. A picture of at most 256 colours keeps them exactly; any
// other gets a palette chosen by variance-minimising box splitting over a 5-bit-per-channel
// histogram, with pixels mapped to their nearest palette colour through a 32×32×32 table,
// optionally dithered. Pixels with alpha below 128 take a palette entry of their own, which
// is reported as the transparent index. Buffers are kept between calls: after the first frame
// of a size, quantising allocates nothing. Not thread-safe; use one per thread.
#include "platform/image/Bitmap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrine::platform::image {

class ColorQuantizer {
public:
    enum class Dither {
        none,           // nearest colour only: crisp edges, visible bands on smooth gradients
        ordered,        // 8×8 Bayer threshold: stable from frame to frame, compresses well
        floydSteinberg, // error diffusion: the most faithful average colour
    };

    struct Rgb {
        std::uint8_t r = 0, g = 0, b = 0;
        friend bool operator==(const Rgb&, const Rgb&) = default;
    };

    ColorQuantizer();
    ~ColorQuantizer();
    ColorQuantizer(const ColorQuantizer&) = delete;
    ColorQuantizer& operator=(const ColorQuantizer&) = delete;

    // Quantises `picture` (not null). The results below stay valid until the next call.
    void quantize(const Bitmap& picture, Dither dither);

    int width() const { return width_; }
    int height() const { return height_; }
    // The palette entries in use, 1 to 256 of them (the transparent entry included).
    int paletteSize() const { return paletteSize_; }
    const std::array<Rgb, 256>& palette() const { return palette_; }
    // The entry that stands for transparent pixels, when the picture has any.
    std::optional<int> transparentIndex() const { return transparentIndex_; }
    // width × height palette indices, rows top to bottom. Writable so an encoder that
    // works in place may use it; it is rebuilt by the next call.
    std::uint8_t* indices() { return indices_.data(); }
    const std::uint8_t* indices() const { return indices_.data(); }

private:
    struct Histogram;

    bool takeExactColours(int opaqueLimit);
    void buildPalette(int colours);
    int nearest(int r, int g, int b) const;
    int lookup(int r, int g, int b);
    int exactEntry(std::uint32_t colour);
    void mapPlain();
    void mapOrdered();
    void mapFloydSteinberg();

    int width_ = 0;
    int height_ = 0;
    int paletteSize_ = 0;
    std::array<Rgb, 256> palette_{};
    std::optional<int> transparentIndex_;
    std::vector<std::uint8_t> indices_;
    // Straight (not premultiplied) colours of the picture, one word a pixel: r | g << 8 |
    // b << 16, with bit 24 set for pixels that are drawn (alpha ≥ 128).
    std::vector<std::uint32_t> colours_;
    std::vector<std::int16_t> lut_;   // 32×32×32 bins → palette index, -1 until computed
    std::vector<std::int32_t> errors_; // two rows of (r, g, b) errors for error diffusion
    std::vector<std::uint32_t> exactKeys_;
    std::vector<std::uint8_t> exactIndex_;
    std::unique_ptr<Histogram> histogram_;
};

} // namespace kestrine::platform::image
