/*
 * Passes a session's samples on to their consumers. Video and audio data outputs hand each sample
 * to a delegate on its own serial queue, after turning the picture or converting the sound on the
 * caller's thread; the preview output just keeps the newest frame. A delegate is an immutable
 * object swapped whole under the lock, and queued jobs hold their own reference to it, so
 * replacing or clearing it leaves jobs already queued to finish with the old one.
 */
#include "platform/capture/CaptureOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kestrine::platform::capture {

namespace {

// Rotated frames wait in the delegate's queue and with its consumer, as camera frames do.
constexpr int rotationPoolLimit = 16;

// The quarter turns of a supported angle; -1 for any other.
int quarterTurns(double angle)
{
    // Exact comparison: 0, 90, 180 and 270 match, while 360 and -90 give -1.
    for (int turns = 0; turns < 4; ++turns)
        if (angle == 90.0 * turns)
            return turns;
    return -1;
}

// `from` turned clockwise by `turns` quarter turns into `to`, whose size fits the turn.
void rotate(const image::PixelBuffer& from, image::PixelBuffer& to, int turns)
{
    const int w = from.width(), h = from.height();
    for (int y = 0; y < to.height(); ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(to.mutableData() + std::size_t(y) * to.bytesPerRow());
        for (int x = 0; x < to.width(); ++x) {
            // Works backwards from each target pixel to its source. For one turn of a picture 2
            // wide and 3 high, target (0, 0) reads source (0, 2): the bottom left corner moves to
            // the top left.
            int sx = x, sy = y;
            if (turns == 1) {
                sx = y;
                sy = h - 1 - x;
            } else if (turns == 2) {
                sx = w - 1 - x;
                sy = h - 1 - y;
            } else if (turns == 3) {
                sx = w - 1 - y;
                sy = x;
            }
            // Four bytes make a pixel, which is why rotated() admits BGRA alone.
            std::memcpy(&out[x], from.data() + std::size_t(sy) * from.bytesPerRow() + std::size_t(sx) * 4, 4);
        }
    }
}

// `from` in another sample format: float in -1…1 against 16-bit integers, clamped.
std::shared_ptr<const media::AudioBuffer> converted(const media::AudioBuffer& from, media::SampleFormat to)
{
    // Expects `from` to be in the other of the two formats; receiveAudio() calls it just when they
    // differ.
    media::AudioFormat format = from.format;
    format.sampleFormat = to;
    auto out = std::make_shared<media::AudioBuffer>(format, from.time, from.frameCount());
    const std::size_t n = from.sampleCount();
    if (to == media::SampleFormat::float32) {
        for (std::size_t i = 0; i < n; ++i)
            out->floats()[i] = float(from.int16s()[i]) / 32768.0f;
    } else {
        // Clamping comes first because a sample beyond full scale would overflow 16 bits; 1.0
        // becomes 32767 and -1.0 becomes -32767.
        for (std::size_t i = 0; i < n; ++i)
            out->int16s()[i] = std::int16_t(std::lround(std::clamp(from.floats()[i], -1.0f, 1.0f) * 32767.0f));
    }
    return out;
}

} // namespace

// ---- CaptureOutput ----

CaptureOutput::~CaptureOutput() = default;

// The empty defaults let an output override just the kinds of sample it takes.
void CaptureOutput::receiveVideo(const std::shared_ptr<const image::PixelBuffer>&, const media::MediaTime&) {}

void CaptureOutput::receiveVideoDrop() {}

void CaptureOutput::receiveAudio(const std::shared_ptr<const media::AudioBuffer>&) {}

// ---- CaptureConnection ----

bool CaptureConnection::isVideoRotationAngleSupported(double angle) const
{
    return quarterTurns(angle) >= 0;
}

void CaptureConnection::setVideoRotationAngle(double angle)
{
    // Checked before the assignment, so a refused angle leaves the previous one in force.
    if (!isVideoRotationAngleSupported(angle))
        throw std::invalid_argument("unsupported video rotation angle");
    angle_ = angle;
}

// ---- VideoDataOutput ----

VideoDataOutput::VideoDataOutput() = default;

void VideoDataOutput::setSampleBufferDelegate(OutputHandler didOutput, DropHandler didDrop,
                                              std::shared_ptr<dispatch::SerialQueue> queue)
{
    auto delegate = std::make_shared<const Delegate>(Delegate{std::move(didOutput), std::move(didDrop), std::move(queue)});
    std::lock_guard guard(lock_);
    // Without a queue no delegate is kept, so the receiving methods need no test for a null queue.
    delegate_ = delegate->queue ? std::move(delegate) : nullptr;
}

void VideoDataOutput::clearSampleBufferDelegate()
{
    std::lock_guard guard(lock_);
    delegate_.reset();
}

std::shared_ptr<CaptureConnection> VideoDataOutput::connection() const
{
    return isInSession() ? connection_ : nullptr;
}

void VideoDataOutput::receiveVideo(const std::shared_ptr<const image::PixelBuffer>& frame, const media::MediaTime& time)
{
    std::shared_ptr<const Delegate> delegate;
    {
        // Held just for the copy: rotated() takes the same lock further down.
        std::lock_guard guard(lock_);
        delegate = delegate_;
    }
    if (!delegate)
        return;
    // `pending` covers a frame from queueing until its handler returns, so a slow handler causes
    // drops instead of a growing backlog.
    if (discardsLate_ && flow_->pending.load() > 0) {
        drop(delegate);
        return;
    }
    const int turns = quarterTurns(connection_->videoRotationAngle());
    // With no turn the source buffer itself is delivered, without a copy.
    std::shared_ptr<const image::PixelBuffer> delivered = turns > 0 ? rotated(frame, turns) : frame;
    // No picture means the format wasn't BGRA or the rotation pool had no free buffer; either way
    // it is reported as a drop.
    if (!delivered) {
        drop(delegate);
        return;
    }
    // Raised before queueing, since the job could otherwise finish and subtract first.
    flow_->pending.fetch_add(1);
    // The job captures the shared counters and the delegate, not `this`, so it doesn't depend on
    // the output still existing.
    delegate->queue->async([flow = flow_, delegate, sample = Sample{std::move(delivered), time}] {
        if (delegate->didOutput)
            delegate->didOutput(sample);
        flow->pending.fetch_sub(1);
    });
}

void VideoDataOutput::receiveVideoDrop()
{
    std::shared_ptr<const Delegate> delegate;
    {
        std::lock_guard guard(lock_);
        delegate = delegate_;
    }
    if (delegate)
        drop(delegate);
}

void VideoDataOutput::drop(const std::shared_ptr<const Delegate>& delegate)
{
    // One report job at a time in the queue, however many frames are lost meanwhile.
    if (flow_->drops.fetch_add(1) > 0)
        return;
    delegate->queue->async([flow = flow_, delegate] {
        // Taking the count and zeroing it is one step: three losses before the job runs give three
        // didDrop calls from one job, and a loss after the exchange finds zero and queues a new
        // job.
        for (int n = flow->drops.exchange(0); n > 0; --n)
            if (delegate->didDrop)
                delegate->didDrop();
    });
}

std::shared_ptr<const image::PixelBuffer> VideoDataOutput::rotated(const std::shared_ptr<const image::PixelBuffer>& frame,
                                                                   int turns)
{
    if (frame->format() != image::PixelFormat::BGRA)
        return nullptr;
    // An odd number of turns swaps the sides: 1920 × 1080 becomes 1080 × 1920.
    const bool sideways = turns % 2 == 1;
    const int width = sideways ? frame->height() : frame->width();
    const int height = sideways ? frame->width() : frame->height();
    std::lock_guard guard(lock_);
    // The pool is kept from frame to frame and rebuilt only when the turned size changes.
    if (!rotationPool_ || rotationPool_->width() != width || rotationPool_->height() != height)
        rotationPool_ = std::make_unique<FramePool>(width, height, rotationPoolLimit);
    auto out = rotationPool_->take();
    if (out)
        rotate(*frame, *out, turns);
    return out;
}

// ---- AudioDataOutput ----

void AudioDataOutput::setSampleBufferDelegate(OutputHandler didOutput, std::shared_ptr<dispatch::SerialQueue> queue)
{
    auto delegate = std::make_shared<const Delegate>(Delegate{std::move(didOutput), std::move(queue)});
    std::lock_guard guard(lock_);
    delegate_ = delegate->queue ? std::move(delegate) : nullptr;
}

void AudioDataOutput::clearSampleBufferDelegate()
{
    std::lock_guard guard(lock_);
    delegate_.reset();
}

void AudioDataOutput::receiveAudio(const std::shared_ptr<const media::AudioBuffer>& buffer)
{
    std::shared_ptr<const Delegate> delegate;
    {
        std::lock_guard guard(lock_);
        delegate = delegate_;
    }
    // A missing handler ends it here, before any conversion, and lets the job call didOutput
    // untested.
    if (!delegate || !delegate->didOutput)
        return;
    std::shared_ptr<const media::AudioBuffer> delivered = buffer;
    // Read once, so the comparison and the conversion use the same format.
    const media::SampleFormat wanted = sampleFormat_;
    if (buffer->format.sampleFormat != wanted)
        delivered = converted(*buffer, wanted);
    // Sound is never discarded for lateness: the source's buffer pool bounds what waits here.
    delegate->queue->async([delegate, delivered] { delegate->didOutput(delivered); });
}

// ---- PreviewOutput ----

std::optional<VideoDataOutput::Sample> PreviewOutput::latest() const
{
    // Returns a copy and leaves the sample in place, so two calls between frames give the same
    // picture; empty until the first frame arrives.
    std::lock_guard guard(lock_);
    return latest_;
}

void PreviewOutput::receiveVideo(const std::shared_ptr<const image::PixelBuffer>& frame, const media::MediaTime& time)
{
    std::lock_guard guard(lock_);
    // Replaces the previous frame, seen or not, and keeps this one's buffer in use until the next
    // arrives.
    latest_ = VideoDataOutput::Sample{frame, time};
}

} // namespace kestrine::platform::capture
