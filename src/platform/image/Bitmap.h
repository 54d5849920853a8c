#pragma once
// A finished picture: RGBA8, premultiplied alpha, sRGB, rows top to bottom. Shared and
// immutable, so it is cheap to copy and safe to read from any thread.
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrine::platform::image {

class Bitmap {
public:
    Bitmap() = default;
    // Takes ownership of `pixels` (width × height × 4 bytes, premultiplied RGBA).
    Bitmap(int width, int height, std::vector<std::uint8_t> pixels);

    // Converts any QImage (straight or premultiplied alpha) to premultiplied RGBA8.
    static Bitmap fromQImage(const QImage& image);
    // A QImage of format RGBA8888_Premultiplied that shares nothing with this bitmap.
    QImage toQImage() const;

    bool isNull() const { return !pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerRow() const { return width_ * 4; }
    const std::uint8_t* data() const { return pixels_ ? pixels_->pixels.data() : nullptr; }
    // The four bytes (r, g, b, a) at column x of row y, counted from the top.
    const std::uint8_t* pixel(int x, int y) const { return data() + (std::size_t(y) * width_ + x) * 4; }

    // Same size and the same bytes.
    friend bool operator==(const Bitmap& a, const Bitmap& b);

    // Something made from these pixels once and kept for as long as they live (their codes in
    // another pixel format, say), so pictures drawn over and over from one bitmap read it
    // instead of making it again; `slot` names what it is. make() runs once per slot, under a
    // lock that others asking meanwhile wait on. Nothing for a null bitmap.
    std::shared_ptr<const void> derived(int slot, const std::function<std::shared_ptr<const void>()>& make) const;

private:
    struct Store {
        std::vector<std::uint8_t> pixels;
        mutable std::mutex mutex;
        mutable std::vector<std::pair<int, std::shared_ptr<const void>>> derived;
    };
    int width_ = 0;
    int height_ = 0;
    std::shared_ptr<const Store> pixels_;
};

} // namespace kestrine::platform::image
