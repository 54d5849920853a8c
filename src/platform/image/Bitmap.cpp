/*
 * Pictures are copied row by row between QImage and one shared, constant pixel store, which
 * equality and the cache of derived data also use.
 */
#include "platform/image/Bitmap.h"

#include <cstring>
#include <stdexcept>

namespace kestrine::platform::image {

Bitmap::Bitmap(int width, int height, std::vector<std::uint8_t> pixels)
    : width_(width), height_(height)
{
    // Negative sizes are refused before the casts could wrap them; 0 × 0 with no bytes passes and
    // gives a bitmap that is not null.
    if (width < 0 || height < 0 || pixels.size() != std::size_t(width) * std::size_t(height) * 4)
        throw std::invalid_argument("bitmap size does not match its pixels");
    auto store = std::make_shared<Store>();
    store->pixels = std::move(pixels);
    pixels_ = std::move(store);
}

Bitmap Bitmap::fromQImage(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::vector<std::uint8_t> pixels(std::size_t(rgba.width()) * rgba.height() * 4);
    const std::size_t row = std::size_t(rgba.width()) * 4;
    // Rows are copied singly because a QImage's stride may exceed width × 4.
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(pixels.data() + row * y, rgba.constScanLine(y), row);
    return Bitmap(rgba.width(), rgba.height(), std::move(pixels));
}

QImage Bitmap::toQImage() const
{
    if (isNull())
        return {};
    QImage out(width_, height_, QImage::Format_RGBA8888_Premultiplied);
    const std::size_t row = std::size_t(width_) * 4;
    for (int y = 0; y < height_; ++y)
        std::memcpy(out.scanLine(y), data() + row * y, row);
    return out;
}

bool operator==(const Bitmap& a, const Bitmap& b)
{
    // A null bitmap and an empty 0 × 0 one share their size yet differ.
    if (a.width_ != b.width_ || a.height_ != b.height_ || a.isNull() != b.isNull())
        return false;
    return a.isNull() || a.pixels_ == b.pixels_ || a.pixels_->pixels == b.pixels_->pixels;
}

std::shared_ptr<const void> Bitmap::derived(int slot, const std::function<std::shared_ptr<const void>()>& make) const
{
    if (!pixels_)
        return nullptr;
    const std::lock_guard lock(pixels_->mutex);
    for (const auto& [s, made] : pixels_->derived)
        if (s == slot)
            return made;
    // make() runs with the mutex held, so it must not call derived() on this bitmap or a copy; if
    // it throws, no entry is added and the next call tries again.
    pixels_->derived.emplace_back(slot, make());
    return pixels_->derived.back().second;
}

} // namespace kestrine::platform::image
