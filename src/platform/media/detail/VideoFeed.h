#pragma once
// A player's pictures ahead of the clock: a thread runs a FramePipeline from a start time and
// keeps a few finished frames ready, in time order; the player takes those that are due.
// Internal to platform/media.
#include "platform/media/detail/FramePipeline.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrine::platform::media::detail {

class VideoFeed {
public:
    VideoFeed(std::shared_ptr<const Asset> asset, std::shared_ptr<const VideoComposition> composition, const MediaTime& start,
        const MediaTime& end);
    // Stops the thread.
    ~VideoFeed();
    VideoFeed(const VideoFeed&) = delete;
    VideoFeed& operator=(const VideoFeed&) = delete;

    // The ready frames whose time is at or before `t`, oldest first (all but the newest of them
    // were late). Never blocks.
    std::vector<VideoFrame> takeDue(const MediaTime& t);
    // The first ready frame, whatever its time.
    std::optional<VideoFrame> takeFirst();
    // No frame will come any more (the end was reached, or a frame failed).
    bool ended() const;
    std::optional<MediaError> error() const;

private:
    void run();

    std::shared_ptr<const Asset> asset_;
    std::shared_ptr<const VideoComposition> composition_;
    MediaTime start_, end_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::deque<VideoFrame> ready_;
    bool stop_ = false;
    bool ended_ = false;
    std::optional<MediaError> error_;
    FramePipeline* pipeline_ = nullptr; // while run() has one
    std::thread thread_;
};

} // namespace kestrine::platform::media::detail
