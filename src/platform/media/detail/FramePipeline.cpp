#include "platform/media/detail/FramePipeline.h"

#include "platform/foundation/Processors.h"
#include "platform/media/detail/SourcePictures.h"

#include "platform/media/FFmpegHandles.h"

#include <algorithm>

namespace kestrine::platform::media::detail {

namespace {

// Frames in the making at once unless told otherwise. Each holds its source pictures and its
// output, about 20 MB at 1080p: more would cost memory without speed, since a few frames drawn
// at once keep ahead of the encoder that takes them in order.
constexpr int kFramesInFlight = 4;

// BGRA, or NV12 of another size or matrix (a source passed through), to NV12 of the output's
// size (BT.709, video range), one scaler per thread.
void toNV12(const image::PixelBuffer& in, image::PixelBuffer& out)
{
    thread_local ff::Scaler scaler;
    thread_local int key[4] = { -1, -1, -1, -1 };
    const bool yuv = in.format() == image::PixelFormat::NV12;
    const int inCs = !yuv || in.matrix() == image::YCbCrMatrix::Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    const int k[4] = { in.width(), in.height(), yuv ? 1 : 0, inCs };
    if (!scaler || !std::equal(k, k + 4, key)) {
        scaler.reset(sws_getContext(in.width(), in.height(), yuv ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA, out.width(), out.height(),
            AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler)
            throw MediaError(MediaError::Code::writeFailed, QStringLiteral("The picture can't be converted for the video encoder."));
        sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(inCs), yuv ? 0 : 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
            1 << 16, 1 << 16);
        std::copy(k, k + 4, key);
    }
    const std::uint8_t* src[4] = { in.data(0), yuv ? in.data(1) : nullptr, nullptr, nullptr };
    const int srcStride[4] = { int(in.bytesPerRow(0)), yuv ? int(in.bytesPerRow(1)) : 0, 0, 0 };
    std::uint8_t* dst[4] = { out.mutableData(0), out.mutableData(1), nullptr, nullptr };
    const int dstStride[4] = { int(out.bytesPerRow(0)), int(out.bytesPerRow(1)), 0, 0 };
    sws_scale(scaler.get(), src, srcStride, 0, in.height(), dst, dstStride);
    out.setMatrix(image::YCbCrMatrix::Bt709);
}

// What the encoder takes as it is: NV12 of the output's size in BT.709.
bool readyForEncoder(const image::PixelBuffer& frame, const image::PixelBufferPool& pool)
{
    return frame.format() == image::PixelFormat::NV12 && frame.matrix() == image::YCbCrMatrix::Bt709
        && frame.width() == pool.width() && frame.height() == pool.height();
}

} // namespace

FramePipeline::Options FramePipeline::Options::forEncoder(unsigned processors)
{
    // One decoder thread decodes a 1080p source several times faster than the encoder takes
    // pictures on a few processors; every further frame thread holds a picture of its own and
    // competes with the encoder for the processors. Each compositing worker holds a frame in
    // the making, and one finished frame more keeps the encoder fed while they draw the next.
    Options options;
    options.workers = int(std::clamp(processors / 2, 2u, 4u));
    options.depth = options.workers + 1;
    options.decoderThreads = int(std::clamp(processors / 4, 1u, 4u));
    options.format = image::PixelFormat::NV12;
    return options;
}

FramePipeline::FramePipeline(std::shared_ptr<const Asset> asset, std::shared_ptr<const VideoComposition> composition,
    const MediaTime& start, const MediaTime& end, Options options)
    : asset_(std::move(asset))
    , composition_(std::move(composition))
    , start_(start)
    , end_(end)
    , options_(options)
{
    if (options_.depth <= 0)
        options_.depth = kFramesInFlight;
    // A worker has at most one frame, so more workers than frames would only sit idle.
    if (options_.workers <= 0)
        options_.workers = int(std::clamp(platform::usableProcessors(), 2u, 16u));
    options_.workers = std::min(options_.workers, options_.depth);
    if (!composition_->frameDuration.isNumeric() || composition_->frameDuration <= MediaTime::zero())
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("The video composition's frame duration is not valid."));
    context_ = std::make_shared<VideoCompositionRenderContext>(composition_->renderSize, composition_->frameDuration,
        options_.format);
    black_ = blackFrame(composition_->renderSize);
    if (options_.format == image::PixelFormat::NV12)
        nv12_ = std::make_unique<image::PixelBufferPool>(image::PixelFormat::NV12, std::max(1, composition_->renderSize.width()),
            std::max(1, composition_->renderSize.height()));
    // For an encoder, decoded pictures stay in YUV: a compositor reads them as they are, and a
    // source passed through goes to the encoder without any conversion.
    pictures_ = options_.pictures
        ? options_.pictures
        : std::make_shared<SourcePictures>(*asset_, options_.decoderThreads, options_.format == image::PixelFormat::NV12);
    if (composition_->customVideoCompositor) {
        compositor_ = composition_->customVideoCompositor();
        if (compositor_)
            compositor_->renderContextChanged(*context_);
    }
    decoder_ = std::thread([this] { decodeLoop(); });
    for (int i = 0; i < options_.workers; ++i)
        workers_.emplace_back([this] { workLoop(); });
}

FramePipeline::~FramePipeline()
{
    cancel();
    if (decoder_.joinable())
        decoder_.join();
    for (auto& w : workers_)
        w.join();
}

void FramePipeline::cancel()
{
    std::deque<std::shared_ptr<Job>> dropped;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_)
            return;
        cancelled_ = true;
        dropped.swap(work_);
    }
    stopDecoding_ = true;
    changed_.notify_all();
    for (auto& j : dropped) {
        j->request->finishCancelled();
        {
            std::lock_guard lock(j->mutex);
            j->finished = true;
            j->dropped = true;
        }
        j->done.notify_all();
    }
    if (compositor_)
        compositor_->cancelAllPendingRequests();
}

void FramePipeline::decodeLoop()
{
    const VideoComposition& vc = *composition_;
    for (std::int64_t k = 0;; ++k) {
        const MediaTime t = start_ + MediaTime(vc.frameDuration.value * k, vc.frameDuration.timescale);
        if (!(t < end_))
            break;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return cancelled_ || int(made_.size()) < options_.depth; });
            if (cancelled_)
                break;
        }
        Entry entry;
        entry.time = t;
        try {
            auto instruction = vc.instructionAt(t);
            std::vector<VideoCompositionRequest::Source> sources;
            if (instruction) {
                std::vector<std::int32_t> ids = instruction->sourceTrackIDsAt(t);
                if (ids.empty())
                    ids = pictures_->videoTrackIDs();
                if (instruction->passthroughTrackID != 0
                    && std::find(ids.begin(), ids.end(), instruction->passthroughTrackID) == ids.end())
                    ids.push_back(instruction->passthroughTrackID);
                sources = pictures_->gather(t, ids, &stopDecoding_);
            }
            entry.job = std::make_shared<Job>();
            entry.job->request = std::make_shared<VideoCompositionRequest>(t, std::move(instruction), std::move(sources), context_);
        } catch (const MediaError& e) {
            entry.error = e;
        } catch (const std::bad_alloc&) {
            entry.error = MediaError(MediaError::Code::decodeFailed, QStringLiteral("Out of memory while reading."));
        }
        const bool failed = entry.error.has_value();
        {
            std::lock_guard lock(mutex_);
            if (cancelled_)
                break;
            if (entry.job)
                work_.push_back(entry.job);
            made_.push_back(std::move(entry));
        }
        changed_.notify_all();
        if (failed)
            break;
    }
    {
        std::lock_guard lock(mutex_);
        decodeDone_ = true;
    }
    changed_.notify_all();
}

void FramePipeline::workLoop()
{
    while (true) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return cancelled_ || !work_.empty() || decodeDone_; });
            if (cancelled_ || (work_.empty() && decodeDone_))
                return;
            job = std::move(work_.front());
            work_.pop_front();
        }
        work(*job);
    }
}

// Makes the frame and waits for it (a compositor may finish later, on another thread), then
// converts it when the consumer wants NV12.
void FramePipeline::work(Job& job)
{
    std::shared_ptr<const image::PixelBuffer> frame;
    std::optional<MediaError> error;
    startRequest(job.request, compositor_.get(), black_);
    try {
        frame = job.request->wait();
        // A compositor may have drawn NV12 itself (from the context's consumer buffers).
        if (nv12_ && !readyForEncoder(*frame, *nv12_)) {
            auto converted = nv12_->take();
            toNV12(*frame, *converted);
            frame = std::move(converted);
        }
    } catch (const MediaError& e) {
        error = e;
    }
    {
        std::lock_guard lock(job.mutex);
        job.frame = std::move(frame);
        job.error = std::move(error);
        job.finished = true;
    }
    job.done.notify_all();
}

std::optional<VideoFrame> FramePipeline::next()
{
    Entry entry;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return cancelled_ || !made_.empty() || decodeDone_; });
        if (cancelled_ || made_.empty())
            return std::nullopt;
        entry = std::move(made_.front());
        made_.pop_front();
    }
    changed_.notify_all();
    if (entry.error)
        throw *entry.error;
    Job& job = *entry.job;
    std::shared_ptr<const image::PixelBuffer> buffer;
    {
        std::unique_lock lock(job.mutex);
        job.done.wait(lock, [&] { return job.finished; });
        if (job.dropped)
            return std::nullopt;
        if (job.error)
            throw *job.error;
        buffer = job.frame;
    }
    VideoFrame frame;
    frame.buffer = std::move(buffer);
    frame.time = entry.time;
    const MediaTime fd = composition_->frameDuration;
    frame.duration = entry.time + fd > end_ ? end_ - entry.time : fd;
    return frame;
}

} // namespace kestrine::platform::media::detail
