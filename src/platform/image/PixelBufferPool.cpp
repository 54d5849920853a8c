#include "platform/image/PixelBufferPool.h"

#include <atomic>

namespace kestrine::platform::image {

PixelBufferPool::PixelBufferPool(PixelFormat format, int width, int height, std::optional<int> maximumOutstanding)
    : format_(format), width_(width), height_(height), maximum_(maximumOutstanding)
{
}

std::shared_ptr<PixelBuffer> PixelBufferPool::take()
{
    std::lock_guard lock(mutex_);
    for (const auto& b : buffers_) {
        // The pool's own reference is the only one left: nobody can copy it behind our back,
        // because nobody else holds it. The fence orders the last holder's use before ours.
        if (b.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            return b;
        }
    }
    // Every buffer made is out: a bounded pool makes no more.
    if (maximum_ && int(buffers_.size()) >= *maximum_)
        return nullptr;
    buffers_.push_back(PixelBuffer::create(format_, width_, height_));
    return buffers_.back();
}

int PixelBufferPool::allocatedCount() const
{
    std::lock_guard lock(mutex_);
    return int(buffers_.size());
}

} // namespace kestrine::platform::image
