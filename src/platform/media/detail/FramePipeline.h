#pragma once
// The output pictures of a video composition over an asset, one every frame duration from a
// start time up to an end: a decoding thread gathers each time's source pictures, several
// worker threads run the compositor on different frames at once, and next() hands the frames
// out in time order. At most `depth` frames are in the making, so memory stays bounded and the
// decoding waits for a slow consumer. Internal to platform/media.
#include "platform/media/AssetReader.h"
#include "platform/media/VideoComposition.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrine::platform::media::detail {

class SourcePictures;

class FramePipeline {
public:
    struct Options {
        int workers = 0; // threads running the compositor; 0: one per core; never more than depth
        int depth = 0;   // frames in the making at once; 0: a few
        int decoderThreads = 0;
        // NV12 (BT.709, video range) for an encoder: each frame is converted on its worker.
        image::PixelFormat format = image::PixelFormat::BGRA;
        // Decoders to use, kept open from one pipeline to the next (a player's seeks), used by
        // this pipeline alone while it lives; none: its own, with `decoderThreads`.
        std::shared_ptr<SourcePictures> pictures;

        // For an encoder of finished material (an export) on `processors` processors: NV12, and
        // no more threads and frames than keep ahead of the encoder, which takes most of them.
        static Options forEncoder(unsigned processors);
    };
    // Starts at once. `composition` must not be null. Throws MediaError when the asset can't
    // be read.
    FramePipeline(std::shared_ptr<const Asset> asset, std::shared_ptr<const VideoComposition> composition,
        const MediaTime& start, const MediaTime& end, Options options);
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // The next frame in time order (its duration clipped to the end); nothing after the last
    // one or once cancelled. Throws MediaError for a frame that failed.
    std::optional<VideoFrame> next();
    // Stops making frames; next() gives nothing from now on.
    void cancel();

private:
    // One frame in the making: its request, and the finished picture once a worker has it.
    struct Job {
        std::shared_ptr<VideoCompositionRequest> request;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool dropped = false; // cancelled before a worker took it
        std::shared_ptr<const image::PixelBuffer> frame;
        std::optional<MediaError> error;
    };
    struct Entry {
        MediaTime time;
        std::shared_ptr<Job> job;
        std::optional<MediaError> error;
    };
    void work(Job& job);
    void decodeLoop();
    void workLoop();

    std::shared_ptr<const Asset> asset_;
    std::shared_ptr<const VideoComposition> composition_;
    MediaTime start_, end_;
    Options options_;
    std::shared_ptr<VideoCompositionRenderContext> context_;
    std::shared_ptr<VideoCompositor> compositor_;
    std::shared_ptr<const image::PixelBuffer> black_;
    std::shared_ptr<SourcePictures> pictures_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> made_;                                   // in time order, for next()
    std::deque<std::shared_ptr<Job>> work_;                     // for the workers
    std::unique_ptr<image::PixelBufferPool> nv12_;
    bool decodeDone_ = false;
    bool cancelled_ = false;
    std::atomic<bool> stopDecoding_ = false; // cuts a long decode short once cancelled
    std::thread decoder_;
    std::vector<std::thread> workers_;
};

} // namespace kestrine::platform::media::detail
