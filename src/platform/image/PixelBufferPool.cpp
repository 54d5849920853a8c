#include "platform/image/PixelBufferPool.h"

#include <algorithm>
#include <atomic>

namespace kestrine::platform::image {

PixelBufferPool::PixelBufferPool(PixelFormat format, int width, int height, std::optional<int> maximumOutstanding)
    : format_(format), width_(width), height_(height), maximum_(maximumOutstanding)
{
}

std::shared_ptr<PixelBuffer> PixelBufferPool::take()
{
    std::lock_guard lock(mutex_);
    ++takes_;
    std::size_t at = buffers_.size();
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        // The pool's own reference is the only one left: nobody can copy it behind our back,
        // because nobody else holds it. The fence orders the last holder's use before ours.
        if (buffers_[i].use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            at = i;
            break;
        }
    }
    if (at == buffers_.size()) {
        // Every buffer made is out: a bounded pool makes no more.
        if (maximum_ && int(buffers_.size()) >= *maximum_)
            return nullptr;
        buffers_.push_back(PixelBuffer::create(format_, width_, height_));
        lastTaken_.push_back(0);
    }
    lastTaken_[at] = takes_;
    std::shared_ptr<PixelBuffer> taken = buffers_[at];
    // Free buffers are handed out from the front, so the last one is the one a steady stream
    // needs least.
    const std::size_t last = buffers_.size() - 1;
    if (releaseAfter_ > 0 && last != at && buffers_[last].use_count() == 1
        && takes_ - lastTaken_[last] > std::uint64_t(releaseAfter_)) {
        buffers_.pop_back();
        lastTaken_.pop_back();
    }
    return taken;
}

int PixelBufferPool::allocatedCount() const
{
    std::lock_guard lock(mutex_);
    return int(buffers_.size());
}

void PixelBufferPool::releaseIdleAfter(int takes)
{
    std::lock_guard lock(mutex_);
    releaseAfter_ = std::max(0, takes);
}

} // namespace kestrine::platform::image
