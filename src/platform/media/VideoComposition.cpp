/*
 * Describes how an asset's video is drawn and hands each output frame from the compositor that
 * makes it to the consumer waiting for it. withFilterHandler() stores a factory for compositors
 * that run the handler and render its image, while plain() names a pass-through track and leaves
 * the factory unset. A VideoCompositionRequest is the meeting point: the compositor takes source
 * pictures from it and calls finish(), which wakes wait(). Its mutex guards the outcome, and the
 * first finish wins.
 */
#include "platform/media/VideoComposition.h"

#include "platform/image/RenderContext.h"
#include "platform/media/detail/FrameCursor.h"

#include <algorithm>
#include <cmath>

namespace kestrine::platform::media {

namespace {

MediaError frameError()
{
    return MediaError(MediaError::Code::decodeFailed, QStringLiteral("The frame could not be drawn."));
}

// The nominal frame length of a rate: whole rates exactly, others at 1/90000 s.
MediaTime frameDurationFor(float rate)
{
    // Written as a negation so that NaN takes the fallback along with zero and negative rates.
    if (!(rate > 0))
        return frameDuration;
    const long whole = std::lround(rate);
    // A rate of 25.004 counts as 25 and gives 1/25 s. 29.97 lies 0.03 from 30, so it goes on to
    // the 90000 scale, as about 3003/90000 s.
    if (whole > 0 && std::fabs(rate - float(whole)) < 0.01f)
        return MediaTime(1, std::int32_t(whole));
    return MediaTime::fromSeconds(1.0 / rate, 90000);
}

// An enabled track wins wherever it stands in the list; if all video tracks are disabled, the
// first is still used.
std::optional<Track> firstVideoTrack(const Asset& asset)
{
    const auto videos = asset.tracks(MediaType::video);
    for (const Track& t : videos)
        if (t.isEnabled)
            return t;
    if (!videos.empty())
        return videos.front();
    return std::nullopt;
}

// The sign is dropped before rounding, so 1919.6 by -1080 becomes 1920 by 1080.
QSize sizeOf(const QSizeF& s) { return QSize(int(std::lround(std::fabs(s.width()))), int(std::lround(std::fabs(s.height())))); }

// The filter-handler form: the handler's picture rendered into a pooled buffer.
class FilterCompositor : public VideoCompositor {
public:
    FilterCompositor(VideoComposition::FilterHandler handler, std::int32_t trackID)
        : handler_(std::move(handler))
        , trackID_(trackID)
        , render_(image::RenderContext::Options { 2, 0 })
    {
    }

    void startRequest(const std::shared_ptr<VideoCompositionRequest>& request) override
    {
        auto source = request->sourceFrame(trackID_);
        // A track with no picture at this time gives the handler an empty image instead of failing
        // the frame, so the handler still decides what is shown.
        VideoCompositionFilterRequest filter(source ? image::Image::fromPixelBuffer(source) : image::Image(),
            request->compositionTime(), request->renderContext().size());
        // The filter request is a local object, so the handler must finish it before returning and
        // must not keep a reference to it. A return without a finish ends in frameError() below.
        handler_(filter);
        if (filter.error()) {
            request->finish(*filter.error());
            return;
        }
        if (!filter.result()) {
            request->finish(frameError());
            return;
        }
        auto out = request->renderContext().newPixelBuffer();
        render_.render(*filter.result(), *out);
        request->finish(std::move(out));
    }

private:
    VideoComposition::FilterHandler handler_;
    std::int32_t trackID_;
    image::RenderContext render_;
};

} // namespace

VideoCompositionInstruction::~VideoCompositionInstruction() = default;

std::vector<std::int32_t> VideoCompositionInstruction::sourceTrackIDsAt(const MediaTime&) const
{
    return requiredSourceTrackIDs;
}

// An empty size still gets pools of 1 by 1 pixels, while size() goes on reporting the size passed
// in. The second pool exists only when the consumer's format differs from BGRA.
VideoCompositionRenderContext::VideoCompositionRenderContext(QSize size, MediaTime frameDuration,
    image::PixelFormat consumerFormat)
    : size_(size)
    , frameDuration_(frameDuration)
    , pool_(image::PixelFormat::BGRA, std::max(1, size.width()), std::max(1, size.height()))
{
    if (consumerFormat != image::PixelFormat::BGRA)
        consumerPool_ = std::make_unique<image::PixelBufferPool>(consumerFormat, std::max(1, size.width()),
            std::max(1, size.height()));
}

std::shared_ptr<image::PixelBuffer> VideoCompositionRenderContext::newConsumerPixelBuffer()
{
    if (!consumerPool_)
        return pool_.take();
    auto buffer = consumerPool_->take();
    // The matrix is set on every take, and a null buffer is passed on, so the caller has to check
    // for it.
    if (buffer)
        buffer->setMatrix(image::YCbCrMatrix::Bt709);
    return buffer;
}

// ---------------------------------------------------------------------------------------------

VideoCompositionRequest::VideoCompositionRequest(MediaTime time, std::shared_ptr<const VideoCompositionInstruction> instruction,
    std::vector<Source> sources, std::shared_ptr<VideoCompositionRenderContext> context)
    : time_(time)
    , instruction_(std::move(instruction))
    , sources_(std::move(sources))
    , context_(std::move(context))
{
}

std::vector<std::int32_t> VideoCompositionRequest::sourceTrackIDs() const
{
    std::vector<std::int32_t> ids;
    for (const Source& s : sources_)
        ids.push_back(s.trackID);
    return ids;
}

// The first source with this ID decides. Null covers both a track that is not among the sources
// and one whose frame is missing.
std::shared_ptr<const image::PixelBuffer> VideoCompositionRequest::sourceFrame(std::int32_t trackID) const
{
    for (const Source& s : sources_)
        if (s.trackID == trackID)
            return s.frame ? s.frame->picture() : nullptr;
    return nullptr;
}

void VideoCompositionRequest::finish(std::shared_ptr<const image::PixelBuffer> frame)
{
    {
        std::lock_guard lock(mutex_);
        if (done_)
            return;
        done_ = true;
        // A null frame is turned into an error, so a wait() that returns rather than throws has a
        // picture.
        if (frame)
            frame_ = std::move(frame);
        else
            error_ = frameError();
    }
    // Notified after the lock is released, so the woken thread need not block on it; done_ is
    // already set, so the wake-up can't be missed.
    finished_.notify_all();
}

void VideoCompositionRequest::finish(const MediaError& error)
{
    {
        std::lock_guard lock(mutex_);
        if (done_)
            return;
        done_ = true;
        error_ = error;
    }
    finished_.notify_all();
}

// Goes through finish(), so cancelling a request that already has its frame or error changes
// nothing.
void VideoCompositionRequest::finishCancelled()
{
    finish(MediaError(MediaError::Code::cancelled, QStringLiteral("The frame was not needed any more.")));
}

std::shared_ptr<const image::PixelBuffer> VideoCompositionRequest::wait()
{
    std::unique_lock lock(mutex_);
    // Testing done_ covers a finish that came before the wait as well as spurious wake-ups.
    finished_.wait(lock, [&] { return done_; });
    if (error_)
        throw *error_;
    return frame_;
}

// ---------------------------------------------------------------------------------------------

VideoCompositor::~VideoCompositor() = default;
// Both hooks do nothing by default; a compositor that keeps size-dependent state or queues
// requests overrides them.
void VideoCompositor::renderContextChanged(VideoCompositionRenderContext&) {}
void VideoCompositor::cancelAllPendingRequests() {}

VideoCompositionFilterRequest::VideoCompositionFilterRequest(image::Image source, MediaTime time, QSize renderSize)
    : source_(std::move(source))
    , time_(time)
    , renderSize_(renderSize)
{
}

// Either overload closes the request to both, so an image given after an error is dropped. There
// is no lock here: FilterCompositor reads the outcome on its own thread once the handler has
// returned.
void VideoCompositionFilterRequest::finish(image::Image image)
{
    if (!result_ && !error_)
        result_ = std::move(image);
}

void VideoCompositionFilterRequest::finish(const MediaError& error)
{
    if (!result_ && !error_)
        error_ = error;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<VideoComposition> VideoComposition::withFilterHandler(const Asset& asset, FilterHandler handler)
{
    const auto track = firstVideoTrack(asset);
    if (!track)
        throw MediaError(MediaError::Code::noSuchTrack, QStringLiteral("The movie has no video."));
    auto composition = std::make_shared<VideoComposition>();
    composition->renderSize = sizeOf(track->naturalSize);
    composition->frameDuration = frameDurationFor(track->nominalFrameRate);
    auto instruction = std::make_shared<VideoCompositionInstruction>();
    instruction->timeRange = MediaTimeRange(MediaTime::zero(), asset.duration());
    instruction->requiredSourceTrackIDs = { track->trackID };
    composition->instructions = { instruction };
    const std::int32_t id = track->trackID;
    // Each call copies the handler into a new compositor, so the factory can be used repeatedly.
    // Whatever the handler captures by pointer or reference is shared by all those copies.
    composition->customVideoCompositor = [handler = std::move(handler), id] {
        return std::make_shared<FilterCompositor>(handler, id);
    };
    return composition;
}

std::shared_ptr<const VideoComposition> VideoComposition::plain(const Asset& asset)
{
    const auto track = firstVideoTrack(asset);
    // An asset without video is an ordinary case here and gives null, where withFilterHandler()
    // throws.
    if (!track)
        return nullptr;
    auto composition = std::make_shared<VideoComposition>();
    composition->renderSize = sizeOf(track->naturalSize);
    composition->frameDuration = frameDurationFor(track->nominalFrameRate);
    auto instruction = std::make_shared<VideoCompositionInstruction>();
    instruction->timeRange = MediaTimeRange(MediaTime::zero(), asset.duration());
    instruction->requiredSourceTrackIDs = { track->trackID };
    // With no compositor factory set, this ID is what supplies the output picture.
    instruction->passthroughTrackID = track->trackID;
    composition->instructions = { instruction };
    return composition;
}

// Where ranges overlap, the earlier entry in the list wins; null entries are skipped.
std::shared_ptr<const VideoCompositionInstruction> VideoComposition::instructionAt(const MediaTime& t) const
{
    for (const auto& i : instructions)
        if (i && i->timeRange.containsTime(t))
            return i;
    return nullptr;
}

} // namespace kestrine::platform::media
