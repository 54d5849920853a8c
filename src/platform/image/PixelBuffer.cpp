/*
 * Lays out a picture's memory and fills it with one colour. create() rejects sizes that are not
 * positive, then the constructor reserves a single block for all planes, chroma straight after
 * luma, so one owner frees everything and the plane pointers only point into it. fill() steps by
 * the strides set there and writes just the visible part of each row, leaving the padding as it
 * was.
 */
#include "platform/image/PixelBuffer.h"

#include "platform/image/detail/YCbCr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include <sys/mman.h>

namespace kestrine::platform::image {

namespace {
constexpr std::size_t kAlign = 64;
std::size_t alignUp(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }
// A whole picture (6 MB of NV12, 16 MB of BGRA at 2560 × 1600) is written through at once: in
// 2 MiB pages its first writing faults a few pages rather than thousands, and drawing it misses
// the address cache less. Only the 2 MiB ranges wholly inside the buffer are asked for, so the
// pages hold nothing outside it.
void askForLargePages(void* p, std::size_t size)
{
    constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(kLarge - 1);
    // A buffer that spans no whole 2 MiB range gives end <= begin and is skipped. The result is
    // ignored because this is only advice: ordinary pages work too.
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
} // namespace

// Memory from aligned_alloc has to go back through free, not delete.
void PixelBuffer::Free::operator()(std::uint8_t* p) const { std::free(p); }

std::shared_ptr<PixelBuffer> PixelBuffer::create(PixelFormat format, int width, int height)
{
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("pixel buffer size must be positive");
    return std::shared_ptr<PixelBuffer>(new PixelBuffer(format, width, height));
}

PixelBuffer::PixelBuffer(PixelFormat format, int width, int height)
    : format_(format), width_(width), height_(height)
{
    // Strides are padded to 64 bytes: BGRA 100 wide needs 400 bytes a row and gets 448. NV12 of 5
    // × 3 has 2 chroma rows of 3 pairs, 6 bytes padded to 64.
    std::size_t sizes[2] = {0, 0};
    if (format == PixelFormat::BGRA) {
        stride_[0] = alignUp(std::size_t(width) * 4);
        sizes[0] = stride_[0] * std::size_t(height);
    } else {
        stride_[0] = alignUp(std::size_t(width));
        stride_[1] = alignUp(std::size_t((width + 1) / 2) * 2);
        sizes[0] = stride_[0] * std::size_t(height);
        sizes[1] = stride_[1] * std::size_t((height + 1) / 2);
    }
    // Both sizes are multiples of 64 because the strides are; aligned_alloc may demand that of its
    // size, and it puts plane 1 on a 64-byte boundary too.
    const std::size_t total = sizes[0] + sizes[1];
    auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, total));
    if (!p)
        throw std::bad_alloc();
    memory_.reset(p);
    askForLargePages(p, total);
    plane_[0] = p;
    if (format == PixelFormat::NV12)
        plane_[1] = p + sizes[0];
}

int PixelBuffer::planeWidth(int plane) const
{
    return plane == 0 ? width_ : (width_ + 1) / 2;
}

int PixelBuffer::planeHeight(int plane) const
{
    return plane == 0 ? height_ : (height_ + 1) / 2;
}

void PixelBuffer::fill(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    if (format_ == PixelFormat::BGRA) {
        const std::uint8_t px[4] = {b, g, r, a};
        for (int y = 0; y < height_; ++y) {
            std::uint8_t* row = plane_[0] + stride_[0] * y;
            for (int x = 0; x < width_; ++x)
                std::memcpy(row + x * 4, px, 4);
        }
        return;
    }
    // Alpha plays no part: a premultiplied colour over black is the colour itself. The matrix is
    // read here, so setMatrix() has to come before.
    const detail::YCbCrEncoder enc(matrix_);
    const float fr = r / 255.0f, fg = g / 255.0f, fb = b / 255.0f;
    auto code = [](float v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    const std::uint8_t yv = code(enc.y(fr, fg, fb));
    const std::uint8_t uv[2] = {code(enc.cb(fr, fg, fb)), code(enc.cr(fr, fg, fb))};
    for (int y = 0; y < height_; ++y)
        std::memset(plane_[0] + stride_[0] * y, yv, std::size_t(width_));
    for (int y = 0; y < planeHeight(1); ++y) {
        std::uint8_t* row = plane_[1] + stride_[1] * y;
        for (int x = 0; x < planeWidth(1); ++x)
            std::memcpy(row + x * 2, uv, 2);
    }
}

} // namespace kestrine::platform::image
