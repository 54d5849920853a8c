#include "platform/media/detail/VideoFeed.h"

#include "platform/foundation/Processors.h"
#include "platform/media/detail/SourcePictures.h"

#include <algorithm>
#include <cmath>

namespace kestrine::platform::media::detail {

namespace {

constexpr std::size_t readyFrames = 4;

// Clears the feed's pointer to a pipeline before the pipeline goes, however make() leaves.
class LentPipeline {
public:
    LentPipeline(std::mutex& mutex, FramePipeline*& slot)
        : mutex_(mutex)
        , slot_(slot)
    {
    }
    ~LentPipeline()
    {
        std::lock_guard lock(mutex_);
        slot_ = nullptr;
    }
    LentPipeline(const LentPipeline&) = delete;
    LentPipeline& operator=(const LentPipeline&) = delete;

private:
    std::mutex& mutex_;
    FramePipeline*& slot_;
};

} // namespace

VideoFeed::VideoFeed(std::shared_ptr<const Asset> asset, std::shared_ptr<const VideoComposition> composition, const MediaTime& start,
    const MediaTime& end, std::function<void()> ready)
    : asset_(std::move(asset))
    , composition_(std::move(composition))
    , start_(start)
    , end_(end)
    , ready_(std::move(ready))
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
    changed_.notify_all();
    thread_.join();
}

void VideoFeed::seek(const MediaTime& at, const MediaTime& toleranceBefore)
{
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t generation = ++generation_;
        // A seek still waiting is simply replaced.
        pending_ = Request { generation, std::clamp(at, start_, end_), toleranceBefore };
        frames_.clear();
        landed_.reset();
        ended_ = false;
        error_.reset();
        if (pipeline_ && interruptible_)
            pipeline_->cancel();
    }
    changed_.notify_all();
}

void VideoFeed::run()
{
    while (true) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || pending_; });
            if (stop_)
                return;
            request = *pending_;
            pending_.reset();
        }
        make(request);
    }
}

MediaTime VideoFeed::shownAt(const MediaTime& t) const
{
    return t < end_ ? t : end_ - MediaTime(1, 1'000'000'000);
}

MediaTime VideoFeed::gridFrame(const MediaTime& t) const
{
    const MediaTime fd = composition_->frameDuration;
    const std::int64_t k = std::int64_t(std::floor(shownAt(t).seconds() / fd.seconds() + 1e-9));
    return MediaTime(fd.value * std::max<std::int64_t>(k, 0), fd.timescale);
}

MediaTime VideoFeed::landingTime(const Request& request)
{
    if (!(request.toleranceBefore > MediaTime::zero()) || composition_->instructions.empty())
        return request.at;
    // The key frame before the time of the picture's first source track: no decoding on from it.
    // Its decoder is left there, ready for the pipeline's first frame.
    try {
        const auto& instruction = *composition_->instructions.front();
        const std::int32_t id = instruction.passthroughTrackID != 0 ? instruction.passthroughTrackID
            : !instruction.requiredSourceTrackIDs.empty()            ? instruction.requiredSourceTrackIDs.front()
            : !pictures_->videoTrackIDs().empty()                    ? pictures_->videoTrackIDs().front()
                                                                     : 0;
        // The end itself shows the last frame: its key frame.
        const MediaTime key = std::max(pictures_->seekKeyFrame(id, shownAt(request.at)), start_);
        if (request.at - key <= request.toleranceBefore)
            return key;
    } catch (const MediaError&) {
        // Where the key frame can't be found the seek is exact.
    }
    return request.at;
}

void VideoFeed::make(const Request& request)
{
    std::optional<MediaError> failure;
    bool delivered = false;
    const bool keyFrameSeek = request.toleranceBefore > MediaTime::zero();
    try {
        if (!pictures_)
            pictures_ = std::make_shared<SourcePictures>(*asset_, 0);
        const MediaTime target = landingTime(request);
        // An exact seek shows the picture composed for the very time asked for: what the
        // composition does at that time (a blur, a hidden pointer that starts there) shows at
        // once, as it would between two frames of the grid only once the clock reached the next.
        // Playing on from there steps a frame duration at a time from that time.
        const MediaTime first = keyFrameSeek ? gridFrame(target) : shownAt(target);
        if (first < end_) {
            FramePipeline::Options options;
            options.workers = int(std::clamp(platform::usableProcessors() / 2, 2u, 4u));
            options.depth = options.workers + 2;
            options.pictures = pictures_;
            FramePipeline pipeline(asset_, composition_, first, end_, options);
            LentPipeline lent(mutex_, pipeline_);
            {
                std::lock_guard lock(mutex_);
                // An exact seek superseded while its decoders were found is dropped; a key-frame
                // seek's picture is decoded by now and is worth the last step to the screen.
                if (stop_ || (!keyFrameSeek && generation_ != request.generation))
                    return;
                pipeline_ = &pipeline;
                // A key-frame seek's one picture is worth finishing; past it, or for an exact
                // seek's run of decoding, a newer seek stops the work at once.
                interruptible_ = !keyFrameSeek;
            }
            while (auto frame = pipeline.next()) {
                bool announce = false;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock,
                        [&] { return stop_ || generation_ != request.generation || frames_.size() < readyFrames; });
                    if (stop_)
                        return;
                    if (generation_ != request.generation) {
                        if (!delivered && keyFrameSeek) {
                            interim_ = std::move(*frame);
                            announce = true;
                        }
                    } else {
                        frames_.push_back(std::move(*frame));
                        if (!delivered) {
                            landed_ = target;
                            interruptible_ = true;
                            announce = true;
                        }
                        delivered = true;
                    }
                }
                if (announce && ready_)
                    ready_();
                if (!delivered)
                    break;
                std::lock_guard lock(mutex_);
                if (generation_ != request.generation)
                    break;
            }
        }
    } catch (const MediaError& e) {
        failure = e;
    } catch (const std::exception& e) {
        failure = MediaError(MediaError::Code::decodeFailed, QString::fromUtf8(e.what()));
    }
    bool announce = false;
    {
        std::lock_guard lock(mutex_);
        if (generation_ == request.generation && !stop_) {
            ended_ = true;
            error_ = failure;
            announce = !delivered;
        }
    }
    if (announce && ready_)
        ready_();
}

std::optional<MediaTime> VideoFeed::landed() const
{
    std::lock_guard lock(mutex_);
    return landed_;
}

std::optional<VideoFrame> VideoFeed::takeInterim()
{
    std::lock_guard lock(mutex_);
    std::optional<VideoFrame> interim = std::move(interim_);
    interim_.reset();
    return interim;
}

std::vector<VideoFrame> VideoFeed::takeDue(const MediaTime& t)
{
    std::vector<VideoFrame> due;
    {
        std::lock_guard lock(mutex_);
        while (!frames_.empty() && frames_.front().time <= t) {
            due.push_back(std::move(frames_.front()));
            frames_.pop_front();
        }
    }
    if (!due.empty())
        changed_.notify_all();
    return due;
}

std::optional<VideoFrame> VideoFeed::takeFirst()
{
    std::optional<VideoFrame> first;
    {
        std::lock_guard lock(mutex_);
        if (frames_.empty())
            return first;
        first = std::move(frames_.front());
        frames_.pop_front();
    }
    changed_.notify_all();
    return first;
}

bool VideoFeed::ended() const
{
    std::lock_guard lock(mutex_);
    return ended_ && frames_.empty();
}

std::optional<MediaError> VideoFeed::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

} // namespace kestrine::platform::media::detail
