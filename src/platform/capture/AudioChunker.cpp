/*
 * Cuts incoming sound into fixed-length buffers, filling one across as many append() calls as it
 * takes. A buffer's start time is fixed when its first frame arrives; the stamper turns it into
 * the final time once the buffer is full, just before delivery.
 */
#include "platform/capture/AudioChunker.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrine::platform::capture {

AudioChunker::AudioChunker(media::AudioFormat format, int framesPerBuffer, int poolLimit, Deliver deliver)
    : format_(format)
    , framesPerBuffer_(framesPerBuffer)
    , pool_(format, framesPerBuffer, poolLimit)
    , stamper_(format.sampleRate)
    , deliver_(std::move(deliver))
{
}

void AudioChunker::append(const void* data, int frames, double arrivalSeconds)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::size_t frameBytes = std::size_t(format_.bytesPerFrame());
    int at = 0;
    while (at < frames) {
        if (filled_ == 0) {
            // Counts back from the arrival: with 480 frames at 48 kHz and `at` 0, the start is 10
            // ms earlier.
            currentStart_ = arrivalSeconds - double(frames - at) / format_.sampleRate;
            current_ = pool_.take();
            losing_ = !current_;
        }
        const int n = std::min(frames - at, framesPerBuffer_ - filled_);
        if (!losing_)
            std::memcpy(current_->bytes.data() + std::size_t(filled_) * frameBytes, bytes + std::size_t(at) * frameBytes,
                        std::size_t(n) * frameBytes);
        // Frames count even while losing, so the pool is asked again one buffer length later.
        filled_ += n;
        at += n;
        if (filled_ == framesPerBuffer_) {
            filled_ = 0;
            if (!losing_) {
                current_->time = stamper_.stamp(currentStart_, framesPerBuffer_);
                deliver_(std::exchange(current_, nullptr));
            }
        }
    }
}

void AudioChunker::skip()
{
    current_.reset();
    // Zero makes the next append() take a new buffer and start time.
    filled_ = 0;
    stamper_.reset();
}

} // namespace kestrine::platform::capture
