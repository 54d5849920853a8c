#pragma once
// Buffers with a ceiling for the producers of the capture layer. A producer whose consumers
// still hold every buffer gets none and loses its sample, as a real device does, instead of
// allocating more: memory stays bounded however slow the consumer is. Each pool is taken from
// by one thread at a time; holders may let go on any thread.
#include "platform/image/PixelBufferPool.h"
#include "platform/media/AudioBuffer.h"

#include <memory>
#include <vector>

namespace kestrine::platform::capture {

// BGRA frames of one size from a PixelBufferPool, at most `limit` of them.
class FramePool {
public:
    FramePool(int width, int height, int limit);
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    int width() const { return pool_.width(); }
    int height() const { return pool_.height(); }
    // A buffer no one holds (contents undefined); none when all `limit` are held.
    std::shared_ptr<image::PixelBuffer> take();
    // Takes after which a buffer none of them needed is given back: fifteen seconds of frames
    // at 30 a second. What a consumer's hiccup made the pool grow to is not held for the rest
    // of the capture (a whole screen is 16 MB at 2560 × 1600).
    static constexpr int idleTakes = 450;

private:
    image::PixelBufferPool pool_;
    // Watched, not held: the pool hands a buffer out again only when it alone holds it.
    std::vector<std::weak_ptr<image::PixelBuffer>> made_;
    int limit_;
};

// Sound buffers of one format and length, at most `limit` of them.
class AudioBufferPool {
public:
    AudioBufferPool(media::AudioFormat format, int frames, int limit);
    AudioBufferPool(const AudioBufferPool&) = delete;
    AudioBufferPool& operator=(const AudioBufferPool&) = delete;

    // A buffer no one else holds, `frames` long, contents and time undefined; none when all are held.
    std::shared_ptr<media::AudioBuffer> take();

private:
    media::AudioFormat format_;
    int frames_;
    int limit_;
    std::vector<std::shared_ptr<media::AudioBuffer>> buffers_;
};

} // namespace kestrine::platform::capture
