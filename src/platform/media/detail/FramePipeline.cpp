#include "platform/media/detail/FramePipeline.h"

#include "platform/media/detail/SourcePictures.h"

#include <algorithm>

namespace kestrine::platform::media::detail {

FramePipeline::FramePipeline(std::shared_ptr<const Asset> asset, std::shared_ptr<const VideoComposition> composition,
    const MediaTime& start, const MediaTime& end, Options options)
    : asset_(std::move(asset))
    , composition_(std::move(composition))
    , start_(start)
    , end_(end)
    , options_(options)
{
    if (options_.workers <= 0)
        options_.workers = int(std::clamp(std::thread::hardware_concurrency(), 2u, 16u));
    if (options_.depth <= 0)
        options_.depth = 2 * options_.workers;
    if (!composition_->frameDuration.isNumeric() || composition_->frameDuration <= MediaTime::zero())
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("The video composition's frame duration is not valid."));
    context_ = std::make_shared<VideoCompositionRenderContext>(composition_->renderSize, composition_->frameDuration);
    black_ = blackFrame(composition_->renderSize);
    pictures_ = std::make_unique<SourcePictures>(*asset_, options_.decoderThreads);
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
    std::deque<std::shared_ptr<VideoCompositionRequest>> dropped;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_)
            return;
        cancelled_ = true;
        dropped.swap(work_);
    }
    changed_.notify_all();
    for (auto& r : dropped)
        r->finishCancelled();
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
                std::vector<std::int32_t> ids = instruction->requiredSourceTrackIDs;
                if (ids.empty())
                    ids = pictures_->videoTrackIDs();
                if (instruction->passthroughTrackID != 0
                    && std::find(ids.begin(), ids.end(), instruction->passthroughTrackID) == ids.end())
                    ids.push_back(instruction->passthroughTrackID);
                sources = pictures_->gather(t, ids);
            }
            entry.request = std::make_shared<VideoCompositionRequest>(t, std::move(instruction), std::move(sources), context_);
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
            if (entry.request)
                work_.push_back(entry.request);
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
        std::shared_ptr<VideoCompositionRequest> request;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return cancelled_ || !work_.empty() || decodeDone_; });
            if (cancelled_ || (work_.empty() && decodeDone_))
                return;
            request = std::move(work_.front());
            work_.pop_front();
        }
        startRequest(request, compositor_.get(), black_);
    }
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
    auto buffer = entry.request->wait();
    VideoFrame frame;
    frame.buffer = std::const_pointer_cast<image::PixelBuffer>(buffer);
    frame.time = entry.time;
    const MediaTime fd = composition_->frameDuration;
    frame.duration = entry.time + fd > end_ ? end_ - entry.time : fd;
    return frame;
}

} // namespace kestrine::platform::media::detail
