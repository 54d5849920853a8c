#include "platform/capture/CapturePools.h"

#include <algorithm>
#include <atomic>

namespace kestrine::platform::capture {

FramePool::FramePool(int width, int height, int limit)
    : pool_(image::PixelFormat::BGRA, width, height), limit_(std::max(1, limit))
{
    made_.reserve(std::size_t(limit_));
    pool_.releaseIdleAfter(idleTakes);
}

std::shared_ptr<image::PixelBuffer> FramePool::take()
{
    // A buffer the pool gave back no longer counts against the ceiling.
    std::erase_if(made_, [](const std::weak_ptr<image::PixelBuffer>& b) { return b.expired(); });
    if (int(made_.size()) < limit_) {
        const int before = pool_.allocatedCount();
        auto buffer = pool_.take();
        if (pool_.allocatedCount() > before)
            made_.push_back(buffer);
        return buffer;
    }
    // Only this thread takes, so a buffer seen free here is still free in take().
    const bool anyFree = std::any_of(made_.begin(), made_.end(),
                                     [](const std::weak_ptr<image::PixelBuffer>& b) { return b.use_count() == 1; });
    return anyFree ? pool_.take() : nullptr;
}

AudioBufferPool::AudioBufferPool(media::AudioFormat format, int frames, int limit)
    : format_(format), frames_(frames), limit_(std::max(1, limit))
{
    buffers_.reserve(std::size_t(limit_));
}

std::shared_ptr<media::AudioBuffer> AudioBufferPool::take()
{
    for (const auto& buffer : buffers_)
        if (buffer.use_count() == 1) {
            // Orders the last holder's reads before our writes.
            std::atomic_thread_fence(std::memory_order_acquire);
            return buffer;
        }
    if (int(buffers_.size()) >= limit_)
        return nullptr;
    buffers_.push_back(std::make_shared<media::AudioBuffer>(format_, media::MediaTime(), frames_));
    return buffers_.back();
}

} // namespace kestrine::platform::capture
