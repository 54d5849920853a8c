#include "platform/media/detail/VideoFeed.h"

#include <algorithm>

namespace kestrine::platform::media::detail {

namespace {
constexpr std::size_t readyFrames = 4;
}

VideoFeed::VideoFeed(std::shared_ptr<const Asset> asset, std::shared_ptr<const VideoComposition> composition, const MediaTime& start,
    const MediaTime& end)
    : asset_(std::move(asset))
    , composition_(std::move(composition))
    , start_(start)
    , end_(end)
{
    thread_ = std::thread([this] { run(); });
}

VideoFeed::~VideoFeed()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        if (pipeline_)
            pipeline_->cancel();
    }
    room_.notify_all();
    thread_.join();
}

void VideoFeed::run()
{
    try {
        FramePipeline::Options options;
        options.workers = int(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u));
        options.depth = options.workers + 2;
        FramePipeline pipeline(asset_, composition_, start_, end_, options);
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
            pipeline_ = &pipeline;
        }
        while (auto frame = pipeline.next()) {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return stop_ || ready_.size() < readyFrames; });
            if (stop_)
                break;
            ready_.push_back(std::move(*frame));
        }
    } catch (const MediaError& e) {
        std::lock_guard lock(mutex_);
        error_ = e;
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        error_ = MediaError(MediaError::Code::decodeFailed, QString::fromUtf8(e.what()));
    }
    std::lock_guard lock(mutex_);
    pipeline_ = nullptr;
    ended_ = true;
}

std::vector<VideoFrame> VideoFeed::takeDue(const MediaTime& t)
{
    std::vector<VideoFrame> due;
    {
        std::lock_guard lock(mutex_);
        while (!ready_.empty() && ready_.front().time <= t) {
            due.push_back(std::move(ready_.front()));
            ready_.pop_front();
        }
    }
    if (!due.empty())
        room_.notify_all();
    return due;
}

std::optional<VideoFrame> VideoFeed::takeFirst()
{
    std::optional<VideoFrame> first;
    {
        std::lock_guard lock(mutex_);
        if (ready_.empty())
            return first;
        first = std::move(ready_.front());
        ready_.pop_front();
    }
    room_.notify_all();
    return first;
}

bool VideoFeed::ended() const
{
    std::lock_guard lock(mutex_);
    return ended_ && ready_.empty();
}

std::optional<MediaError> VideoFeed::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

} // namespace kestrine::platform::media::detail
