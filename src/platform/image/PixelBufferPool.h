#pragma once
// Hands out pixel buffers of one format and size and takes them back when their last holder
// lets go, so a steady stream of frames allocates nothing once the pool has warmed up. A pool
// may be bounded: then no more than that many of its buffers are out at once.
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrine::platform::image {

class PixelBufferPool {
public:
    // Without `maximumOutstanding` the pool grows as far as its holders need.
    PixelBufferPool(PixelFormat format, int width, int height, std::optional<int> maximumOutstanding = std::nullopt);
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    PixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // A buffer no one else holds (contents undefined): a returned one when there is one, else a
    // new one that the pool keeps for later; none when a bounded pool has all its buffers out.
    // Safe to call from several threads.
    std::shared_ptr<PixelBuffer> take();
    // How many buffers the pool holds: those it has made and not given back.
    int allocatedCount() const;
    // From now on, a free buffer that no take has handed out for `takes` takes goes back to the
    // system, one a take at most: the buffers a burst needed do not keep their memory for the
    // rest of a steady stream. 0, as at first, keeps every buffer made.
    void releaseIdleAfter(int takes);

private:
    PixelFormat format_;
    int width_;
    int height_;
    std::optional<int> maximum_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<PixelBuffer>> buffers_;
    std::vector<std::uint64_t> lastTaken_; // the take that last handed out each buffer
    std::uint64_t takes_ = 0;
    int releaseAfter_ = 0;
};

} // namespace kestrine::platform::image
