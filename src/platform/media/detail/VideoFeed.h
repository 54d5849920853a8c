#pragma once
// A player's pictures ahead of the clock, from wherever it was last sent. One thread keeps the
// item's decoders open from seek to seek (a seek repositions and flushes them, it never reopens
// the file), runs a FramePipeline from the seek's frame on and keeps a few finished frames
// ready, in time order; the player takes those that are due. Only the latest seek matters: one
// still waiting is dropped, one being made is given up at once, except a key-frame seek whose
// picture is already on its way: that picture still comes, as the interim picture, and the
// newer seek follows straight after. Internal to platform/media.
#include "platform/media/detail/FramePipeline.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrine::platform::media::detail {

class SourcePictures;

class VideoFeed {
public:
    // The pictures of `composition` (not null) over `asset` between `start` and `end`; none
    // until the first seek. `ready` runs on the feed's thread whenever a seek's first frame, an
    // interim picture or a seek's end without a frame is there to be taken.
    VideoFeed(std::shared_ptr<const Asset> asset, std::shared_ptr<const VideoComposition> composition, const MediaTime& start,
        const MediaTime& end, std::function<void()> ready = {});
    // Stops the thread.
    ~VideoFeed();
    VideoFeed(const VideoFeed&) = delete;
    VideoFeed& operator=(const VideoFeed&) = delete;

    // Makes frames from the one that shows at `at` (within start…end; the last frame for the end
    // itself) on; with a tolerance above zero, from the key frame at or before `at` where that
    // lies within `toleranceBefore`. The frames of earlier seeks are dropped. Never blocks.
    void seek(const MediaTime& at, const MediaTime& toleranceBefore);
    // Where the latest seek landed (a key frame's time for a key-frame seek), once its first
    // frame is ready.
    std::optional<MediaTime> landed() const;
    // The picture of a superseded key-frame seek that was on its way when the newer seek came:
    // worth showing while the newer one is made.
    std::optional<VideoFrame> takeInterim();

    // The ready frames of the latest seek whose time is at or before `t`, oldest first (all but
    // the newest of them were late). Never blocks.
    std::vector<VideoFrame> takeDue(const MediaTime& t);
    // The first ready frame of the latest seek, whatever its time.
    std::optional<VideoFrame> takeFirst();
    // No frame of the latest seek will come any more (the end was reached, or a frame failed).
    bool ended() const;
    std::optional<MediaError> error() const;

private:
    struct Request {
        std::uint64_t generation = 0;
        MediaTime at;
        MediaTime toleranceBefore;
    };
    void run();
    void make(const Request& request);
    // The time a seek lands on: the key frame before `at` where that is within the tolerance.
    MediaTime landingTime(const Request& request);
    // The time whose picture shows at t: t itself, or for the end, the last frame's.
    MediaTime shownAt(const MediaTime& t) const;
    // The frame of the composition's grid that shows at t.
    MediaTime gridFrame(const MediaTime& t) const;

    std::shared_ptr<const Asset> asset_;
    std::shared_ptr<const VideoComposition> composition_;
    MediaTime start_, end_;
    std::function<void()> ready_;
    std::shared_ptr<SourcePictures> pictures_; // the feed thread's alone, opened at its first seek

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0; // of the latest seek
    std::optional<Request> pending_;
    std::deque<VideoFrame> frames_;
    std::optional<VideoFrame> interim_;
    std::optional<MediaTime> landed_;
    bool stop_ = false;
    bool ended_ = false;
    std::optional<MediaError> error_;
    FramePipeline* pipeline_ = nullptr; // while make() has one
    bool interruptible_ = false;        // a newer seek cancels pipeline_ at once
    std::thread thread_;
};

} // namespace kestrine::platform::media::detail
