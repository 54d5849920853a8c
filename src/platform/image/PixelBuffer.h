#pragma once
// A frame of pixels in memory: 32-bit BGRA (premultiplied alpha, one plane) or NV12 (a luma
// plane and a half-size interleaved Cb/Cr plane, video range). Rows run from the top down.
// Buffers travel as std::shared_ptr: whoever fills one (a capture, a renderer) writes through
// mutableData() before handing it on; from then on every holder treats it as read-only.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrine::platform::image {

enum class PixelFormat { BGRA, NV12 };

// How NV12 luma and chroma map to RGB (both video range: luma 16…235, chroma 16…240).
enum class YCbCrMatrix { Bt601, Bt709 };

class PixelBuffer {
public:
    // A new buffer of the given size, contents undefined. Rows start on 64-byte boundaries.
    // NV12 needs no even size: the chroma plane covers the odd last row or column too.
    static std::shared_ptr<PixelBuffer> create(PixelFormat format, int width, int height);

    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    PixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int planeCount() const { return format_ == PixelFormat::NV12 ? 2 : 1; }
    // Plane 1 of NV12 is (width + 1) / 2 Cb/Cr pairs wide and (height + 1) / 2 rows high.
    int planeWidth(int plane) const;
    int planeHeight(int plane) const;
    std::size_t bytesPerRow(int plane = 0) const { return stride_[plane]; }
    const std::uint8_t* data(int plane = 0) const { return plane_[plane]; }
    std::uint8_t* mutableData(int plane = 0) { return plane_[plane]; }

    YCbCrMatrix matrix() const { return matrix_; }
    void setMatrix(YCbCrMatrix m) { matrix_ = m; }

    // Fills the whole buffer with one colour (premultiplied 8-bit RGBA; NV12 stores it over black).
    void fill(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

private:
    PixelBuffer(PixelFormat format, int width, int height);
    struct Free { void operator()(std::uint8_t* p) const; };

    PixelFormat format_;
    int width_;
    int height_;
    YCbCrMatrix matrix_ = YCbCrMatrix::Bt709;
    std::size_t stride_[2] = {0, 0};
    std::uint8_t* plane_[2] = {nullptr, nullptr};
    std::unique_ptr<std::uint8_t, Free> memory_;
};

} // namespace kestrine::platform::image
