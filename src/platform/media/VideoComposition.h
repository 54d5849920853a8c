#pragma once
// How the pictures of an asset are drawn when it is read, pictured, played or exported: one
// output picture of `renderSize` every `frameDuration`, made by a compositor from the source
// pictures of that time. Each instruction covers a time range of the output and names the
// tracks whose pictures its frames need.
//
// Two forms:
// - a custom compositor: every consumer (a reader output, an image generator, an export, a
//   player) makes its own compositor with `customVideoCompositor` and calls startRequest()
//   for each output time, on several threads at once; the request hands over the instruction,
//   the source pictures (any may be missing) and a render context whose pool gives the output
//   buffer; the compositor finishes it with a picture or an error, now or later from any thread;
// - a filter handler (withFilterHandler): the picture of the asset's first video track and the
//   time go in, an Image comes out, and it is rendered into a pooled buffer of the render size.
//
// Pictures are BGRA with premultiplied alpha. Frames are made in parallel but always reach the
// consumer in time order.
#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/media/Asset.h"

#include <QSize>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrine::platform::media {

namespace detail {
class SourceFrame;
}

// What the frames of a time range need. Derive from it to carry a compositor's own data; the
// compositor finds its instruction again in each request.
class VideoCompositionInstruction {
public:
    virtual ~VideoCompositionInstruction();

    MediaTimeRange timeRange;
    // The tracks whose pictures the frames need; empty: every video track of the asset.
    std::vector<std::int32_t> requiredSourceTrackIDs;
    // The tracks whose pictures the frame at output time t needs: requiredSourceTrackIDs (all
    // video tracks when empty) unless overridden. A compositor whose frames draw a track only
    // at some times names it only there, so it is not decoded where it is not drawn. The
    // pass-through track is added by the caller. Called from the decoding thread.
    virtual std::vector<std::int32_t> sourceTrackIDsAt(const MediaTime& t) const;
    // A track whose picture is the output as it is, without calling the compositor; 0: none.
    std::int32_t passthroughTrackID = 0;
    bool enablePostProcessing = false;
    bool containsTweening = true;
};

// Where a compositor gets its output buffers: BGRA at the render size, from a pool.
class VideoCompositionRenderContext {
public:
    // `consumerFormat`: what the consumer takes in the end (NV12 for a video encoder).
    VideoCompositionRenderContext(QSize size, MediaTime frameDuration,
        image::PixelFormat consumerFormat = image::PixelFormat::BGRA);
    QSize size() const { return size_; }
    MediaTime frameDuration() const { return frameDuration_; }
    // A buffer no one else holds (contents undefined). Safe from any thread.
    std::shared_ptr<image::PixelBuffer> newPixelBuffer() { return pool_.take(); }
    // A buffer in the consumer's format: BGRA, or NV12 (BT.709, video range) for an encoder.
    // A compositor that renders with image::RenderContext (which writes either) may finish
    // with it and spare the consumer a conversion. Safe from any thread.
    std::shared_ptr<image::PixelBuffer> newConsumerPixelBuffer();

private:
    QSize size_;
    MediaTime frameDuration_;
    image::PixelBufferPool pool_;
    std::unique_ptr<image::PixelBufferPool> consumerPool_; // none: BGRA, pool_
};

// One output frame to make. Finished exactly once; later finishes are ignored.
class VideoCompositionRequest {
public:
    struct Source {
        std::int32_t trackID = 0;
        std::shared_ptr<detail::SourceFrame> frame; // decoded, made BGRA when first asked for; none: missing
    };
    VideoCompositionRequest(MediaTime time, std::shared_ptr<const VideoCompositionInstruction> instruction,
        std::vector<Source> sources, std::shared_ptr<VideoCompositionRenderContext> context);

    MediaTime compositionTime() const { return time_; }
    const VideoCompositionInstruction& instruction() const { return *instruction_; }
    const std::shared_ptr<const VideoCompositionInstruction>& instructionPointer() const { return instruction_; }
    // The tracks the instruction asked for, in its order.
    std::vector<std::int32_t> sourceTrackIDs() const;
    // The BGRA picture a track shows at this time; none where the track is empty, missing or
    // was not asked for. Throws MediaError when the picture cannot be decoded.
    std::shared_ptr<const image::PixelBuffer> sourceFrame(std::int32_t trackID) const;
    VideoCompositionRenderContext& renderContext() const { return *context_; }

    void finish(std::shared_ptr<const image::PixelBuffer> frame);
    void finish(const MediaError& error);
    // Dropped unmade (the consumer no longer wants it).
    void finishCancelled();

    // For the consumer: waits for the finish; the frame, or throws its error (cancelled too).
    std::shared_ptr<const image::PixelBuffer> wait();

private:
    MediaTime time_;
    std::shared_ptr<const VideoCompositionInstruction> instruction_;
    std::vector<Source> sources_;
    std::shared_ptr<VideoCompositionRenderContext> context_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::shared_ptr<const image::PixelBuffer> frame_;
    std::optional<MediaError> error_;
};

class VideoCompositor {
public:
    virtual ~VideoCompositor();
    // Called for each output frame, on several threads at once. The request must be finished.
    virtual void startRequest(const std::shared_ptr<VideoCompositionRequest>& request) = 0;
    virtual void renderContextChanged(VideoCompositionRenderContext& context);
    virtual void cancelAllPendingRequests();
};

// The request of the filter-handler form.
class VideoCompositionFilterRequest {
public:
    VideoCompositionFilterRequest(image::Image source, MediaTime time, QSize renderSize);
    // The first video track's picture at this time, extent (0, 0, width, height); the empty
    // image where the track has none.
    const image::Image& sourceImage() const { return source_; }
    MediaTime compositionTime() const { return time_; }
    QSize renderSize() const { return renderSize_; }

    // The picture; its part within (0, 0, render width, render height) becomes the frame.
    void finish(image::Image image);
    void finish(const MediaError& error);

    const std::optional<image::Image>& result() const { return result_; }
    const std::optional<MediaError>& error() const { return error_; }

private:
    image::Image source_;
    MediaTime time_;
    QSize renderSize_;
    std::optional<image::Image> result_;
    std::optional<MediaError> error_;
};

struct VideoComposition {
    QSize renderSize;
    MediaTime frameDuration { 1, 30 };
    std::vector<std::shared_ptr<const VideoCompositionInstruction>> instructions;
    // Makes a compositor; each consumer makes its own.
    std::function<std::shared_ptr<VideoCompositor>()> customVideoCompositor;

    using FilterHandler = std::function<void(VideoCompositionFilterRequest&)>;
    // The filter-handler form for an asset: render size and frame timing of its first video
    // track, one instruction over its whole duration. The handler runs on several threads at
    // once. Throws MediaError (noSuchTrack) when the asset has no video, and its read errors.
    static std::shared_ptr<VideoComposition> withFilterHandler(const Asset& asset, FilterHandler handler);

    // What an asset shows without a video composition: its first enabled (else first) video
    // track passed through at its natural size and frame rate. Nothing without video.
    static std::shared_ptr<const VideoComposition> plain(const Asset& asset);

    // The instruction covering output time t; none where no instruction does.
    std::shared_ptr<const VideoCompositionInstruction> instructionAt(const MediaTime& t) const;
};

} // namespace kestrine::platform::media
