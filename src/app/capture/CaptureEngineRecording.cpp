// The recording half of the capture engine: takes, the frame timer, drawing and appending frames,
// the writers and the stop. The session half (devices, outputs, the session queue) is in
// CaptureEngine.cpp.
#include "app/capture/CaptureEngine.h"

#include "core/audio/AudioGain.h"
#include "core/audio/AudioMeter.h"
#include "core/capture/Devices.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/synthetic/SyntheticPointer.h"
#include "platform/capture/x11/X11CursorSource.h"
#include "platform/capture/x11/X11PointerSource.h"
#include "platform/image/Nv12Conversion.h"
#include "platform/log/SystemLog.h"
#include "platform/media/LiveVideo.h"
#include "app/capture/AwaitCompletion.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <stdexcept>

namespace kestrine {

using platform::dispatch::SerialQueue;
using platform::image::Bitmap;
using platform::image::PixelBuffer;
using platform::image::PixelBufferPool;
using platform::image::PixelFormat;
using platform::media::AudioBuffer;
using platform::media::MediaError;
using platform::media::MediaTime;
namespace HostClock = platform::capture::HostClock;
namespace syslog = platform::log;
using capture_detail::await;

namespace {

constexpr double kFrameInterval = 1.0 / 30;
constexpr auto kTimerLeeway = std::chrono::milliseconds(2);
// Frames a live encoder queues (the movie's, the source movie's screen and camera tracks).
constexpr int kEncoderQueue = platform::media::liveVideoQueue;
// Frames handed to the renderer and not yet appended. The media queue draws nothing itself, so
// camera and sound samples never wait behind a frame being drawn.
constexpr int kDrawsInFlight = 2;
// Output buffers out at once: the movie's encoder queue, the frame it encodes and the frames
// being drawn. A late encoder leaves the pool empty and the tick draws nothing.
constexpr int kOutputBuffers = kEncoderQueue + 1 + kDrawsInFlight;
// Camera frames waiting on the render queue to be scaled for the source movie. Each holds the
// camera's own frame (8 MB at 1920 × 1080) until it is scaled; these cover the camera frames that
// come while the frames ahead of them are drawn on a busy machine. More would only hold memory
// behind a renderer that is late: the source movie loses the frame instead.
constexpr int kCameraConversions = 4;
// Camera frames scaled for the source movie: being scaled, in the source writer's camera queue
// and one being encoded.
constexpr int kScaledCameraBuffers = kCameraConversions + kEncoderQueue + 1;
// Screen frames in NV12 for the source movie: in its screen track's encoder queue, being
// encoded, and the newest one, being converted or kept for the ticks that draw it again.
constexpr int kSourceScreenBuffers = kEncoderQueue + 2;
// Frames after which a pool gives back a buffer none of them needed: fifteen seconds. A pool
// grows while an encoder catches up (at a take's start, or when other work holds up the
// machine) and then needs only a few of its buffers again; on a machine that stays busy the
// buffers stay, rather than being made again at each burst.
constexpr int kIdleFrames = 450;
// Screen frames handed over and not yet taken by the media queue; a later one is dropped.
constexpr int kPendingScreenFrames = 2;
// Computer-audio buffers (10 ms each) handed over and not yet written.
constexpr int kPendingSystemAudio = 64;
// A whole 2560 × 1600 frame is 16 MB; no output is larger than this on a side.
constexpr double kLargestSide = 16384;
const QSizeF kCameraSize(1280, 720);
const QString kAlreadyRecording = QStringLiteral("a take is already recording");

// A rectangle anything can be placed in: finite, with a width and a height.
bool usable(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height())
        && r.width() > 0 && r.height() > 0;
}

// `r` with its origin and size divided by `region`'s, its origin measured from the region's.
QRectF normalised(const QRectF& r, const QRectF& region)
{
    return QRectF((r.x() - region.x()) / region.width(), (r.y() - region.y()) / region.height(),
                  r.width() / region.width(), r.height() / region.height());
}

// A movie side in whole pixels, even as 4:2:0 H.264 needs; 0 for nothing usable, which the
// writer refuses.
int movieSide(double pixels)
{
    if (!std::isfinite(pixels) || pixels < 2)
        return 0;
    return int(std::min(pixels, kLargestSide)) & ~1;
}


} // namespace

// ---- Recording side ----

struct CaptureEngine::Take {
    std::shared_ptr<MovieWriter> writer;
    std::shared_ptr<SourceWriter> source;
};

std::optional<Bitmap> CaptureEngine::backgroundPicture(const FrameRenderer& composer,
                                                       const Composition::Background& background, QSizeF size)
{
    using B = Composition::Background;
    return std::visit(
        [&](const auto& kind) -> std::optional<Bitmap> {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, B::Wallpaper>) {
                return composer.makeBackdrop(kind.picture, size);
            } else if constexpr (std::is_same_v<K, B::Look>) {
                if (auto picture = composer.makeBackground(kind.kind, size, std::nullopt))
                    return picture;
                return composer.makeBackdrop(std::nullopt, size);
            } else if constexpr (std::is_same_v<K, B::None>) {
                return std::nullopt;
            } else {
                return composer.makeBackdrop(std::nullopt, size);
            }
        },
        background.value);
}

// Output frames are drawn in NV12, the encoder's own format, so the movie's encoder thread
// does not convert each frame before it encodes it.
std::unique_ptr<PixelBufferPool> CaptureEngine::makePool(QSizeF size)
{
    auto pool = std::make_unique<PixelBufferPool>(PixelFormat::NV12, int(size.width()), int(size.height()), kOutputBuffers);
    pool->releaseIdleAfter(kIdleFrames);
    return pool;
}

void CaptureEngine::startRecording(const QString& url, bool includeAudio, bool includeSystemAudio,
                                   std::optional<QSizeF> size, std::optional<Composition> composition)
{
    // A take over a live one would lose it: refused before anything is made, and again when
    // the new writer is installed. A start under way counts as a take, so two starts at once
    // never both make their files.
    if (!mediaQueue_->sync([this] { return !writer_ && !std::exchange(starting_, true); }))
        throw RecorderError::cannotCreateWriter(kAlreadyRecording);
    struct Starting {
        CaptureEngine& engine;
        ~Starting()
        {
            engine.mediaQueue_->sync([this] { engine.starting_ = false; });
        }
    } starting{*this};

    MovieWriter::Settings settings;
    settings.includeAudio = includeAudio;
    settings.includeSystemAudio = includeSystemAudio;
    if (size) {
        settings.width = movieSide(size->width());
        settings.height = movieSide(size->height());
    }
    if (composition)
        settings.videoBitRate = 14'000'000;
    const auto writer = std::make_shared<MovieWriter>(url, settings, std::make_shared<const FrameRenderer>());
    const QSizeF outputSize(settings.width, settings.height);

    // Everything that takes a while is made here, off the media queue, which keeps taking
    // samples meanwhile: the drawing objects, the background picture, the source movie.
    std::shared_ptr<const FrameRenderer> composer;
    std::optional<Bitmap> backdrop;
    std::unique_ptr<PixelBufferPool> pool;
    std::unique_ptr<PixelBufferPool> cameraPool;
    std::unique_ptr<PixelBufferPool> sourceScreenPool;
    std::unique_ptr<CursorWatcher> watcher;
    std::shared_ptr<SourceWriter> source;
    if (composition) {
        composer = mediaQueue_->sync([this] {
            if (!composer_)
                composer_ = std::make_shared<const FrameRenderer>();
            return composer_;
        });
        backdrop = backgroundPicture(*composer, composition->background, outputSize);
        pool = makePool(outputSize);
        // The picture under the card is flattened and converted here rather than by the first
        // frame of the screen, whose drawing would otherwise hold up the frames behind it for a
        // good part of a second.
        if (composition->project)
            if (const auto buffer = pool->take())
                composer->prepareZoomed(composition->project->screenSize, backdrop, composition->card, *buffer);
        watcher = std::make_unique<CursorWatcher>(backend_.cursors);
        if (const auto& project = composition->project) {
            try {
                source = std::make_shared<SourceWriter>(project->sourceURL, project->screenSize, kCameraSize, true,
                                                        std::make_shared<const FrameRenderer>());
                cameraPool = std::make_unique<PixelBufferPool>(PixelFormat::NV12, int(kCameraSize.width()),
                                                               int(kCameraSize.height()), kScaledCameraBuffers);
                const QSize track = source->screenTrackSize();
                sourceScreenPool = std::make_unique<PixelBufferPool>(PixelFormat::NV12, track.width(), track.height(),
                                                                     kSourceScreenBuffers);
                cameraPool->releaseIdleAfter(kIdleFrames);
                sourceScreenPool->releaseIdleAfter(kIdleFrames);
            } catch (const RecorderError& e) {
                syslog::system(QStringLiteral("editor source file: %1").arg(e.message()), syslog::Level::error);
            } catch (const MediaError& e) {
                syslog::system(QStringLiteral("editor source file: %1").arg(e.message()), syslog::Level::error);
            } catch (const std::exception& e) {
                syslog::system(QStringLiteral("editor source file: %1").arg(QString::fromUtf8(e.what())),
                               syslog::Level::error);
            }
        }
    }

    const bool installed = mediaQueue_->sync([&] {
        if (writer_)
            return false;
        writer_ = writer;
        ++takes_;
        drawingStopped_ = false;
        composed_ = composition.has_value();
        scene_ = composition ? composition->scene : Scene::camera;
        zoomLevel_ = composition ? composition->zoomLevel : std::nullopt;
        zoomTracker_.emplace(zoomLevel_.value_or(1), 2);
        latestCamera_.reset();
        // A background still being drawn belongs to the take before.
        ++backgroundRequests_;
        takeClock_ = session_->synchronizationClock();
        if (composition) {
            framePool_ = std::move(pool);
            outputSize_ = outputSize;
            backdrop_ = backdrop;
            projectBackdrop_ = backdrop;
            finishedProject_.reset();
            lastFileTime_ = 0;
            cursorStyle_ = composition->cursor;
            cardStyle_ = composition->card;
            cursorWatcher_ = std::move(watcher);
            cursorTracker_.emplace(cursorStyle_);
            cursorTimelineReady_ = false;
            if (source) {
                sourceWriter_ = source;
                cameraPool_ = std::move(cameraPool);
                sourceScreenPool_ = std::move(sourceScreenPool);
                sourceScreen_.reset();
                sourceScreenOf_ = 0;
                TimelineRecorder& timeline =
                    timelineRecorder_.emplace(outputSize, composition->project->screenSize, kCameraSize, zoomLevel_);
                timeline.scene(scene_ == Scene::screen, 0);
                if (cardStyle_.device)
                    timeline.recordsDevice();
                timeline.background(backdrop_.has_value(), 0);
            }
            startFrameTimer();
        }
        reportedFailure_ = false;
        nextCheckpoint_ = settings.initialFragmentInterval;
        cameraDroppedFrames_ = 0;
        skippedWarmupFrames_ = 0;
        audioBuffersReceived_ = 0;
        recordingPeakDB_ = AudioMeter::floorDB;
        firstAudioPTS_ = MediaTime::invalid();
        firstVideoPTS_ = MediaTime::invalid();
        lastScreenStamp_ = MediaTime::invalid();
        screenFrameDrawn_ = true;
        movieEndAt_ = now();
        return true;
    });
    if (!installed) {
        // Its files are new: the movie's empty, the source movie's at the new project's place.
        writer->cancel();
        if (source)
            source->cancel();
        throw RecorderError::cannotCreateWriter(kAlreadyRecording);
    }
}

void CaptureEngine::startFrameTimer()
{
    const std::weak_ptr<CaptureEngine> weak = weak_from_this();
    if (backend_.frameTimer) {
        frameTimer_ = backend_.frameTimer(mediaQueue_, [weak](const MediaTime& T) {
            const auto self = weak.lock();
            if (!self)
                return false;
            const int before = self->drawsInFlight_;
            self->renderScreenFrame(T);
            return self->drawsInFlight_ > before;
        });
        return;
    }
    frameTimer_ = mediaQueue_->scheduleTimer(SerialQueue::Seconds(0), SerialQueue::Seconds(kFrameInterval),
                                             kTimerLeeway, [weak] {
                                                 if (const auto self = weak.lock())
                                                     self->renderScreenFrame(HostClock::now());
                                             });
}

void CaptureEngine::renderScreenFrame(const MediaTime& T)
{
    if (!writer_ || !composed_ || scene_ != Scene::screen || !lastScreenFrame_ || !composer_ || !framePool_)
        return;
    // While paused, or while the movie's encoder has no room, the frame would be refused; a
    // renderer still busy with the frames before loses this tick instead of falling further
    // behind. Either way the processor time goes to the frames that can be written.
    if (drawingStopped_ || writer_->isPaused() || !writer_->isReadyForVideo() || drawsInFlight_ >= kDrawsInFlight)
        return;
    auto output = framePool_->take();
    if (!output)
        return;
    const double t = T.seconds();

    Drawing drawing;
    drawing.take = takes_;
    drawing.output = std::move(output);
    drawing.time = T;
    drawing.screen = lastScreenFrame_;
    QRectF crop = ZoomTracker::fullFrame;
    std::optional<CursorDraw> cursor;
    if (screenRegion_) {
        const QRectF region = *screenRegion_;
        // A region that is empty or not a number places nothing: no pointer, no bubble.
        const bool placeable = usable(region);
        if (backend_.pointer) {
            const auto at = backend_.pointer->location();
            if (placeable && at && std::isfinite(at->x()) && std::isfinite(at->y()) && region.contains(*at))
                drawing.raw = QPointF((at->x() - region.x()) / region.width(), (at->y() - region.y()) / region.height());
            drawing.mouseDown = backend_.pointer->isLeftButtonDown();
        }
        if (zoomTracker_)
            crop = zoomTracker_->update(t, drawing.raw, drawing.mouseDown);
        if (placeable && bubbleFrame_ && usable(*bubbleFrame_) && bubbleFrame_->intersects(region))
            drawing.bubbleRect = normalised(*bubbleFrame_, region);
        if (cursorWatcher_ && placeable) {
            auto current = cursorWatcher_->current();
            drawing.shape = current.shape;
            const double pixelsPerPoint = drawing.screen->width() / region.width();
            if (!cursorTimelineReady_) {
                if (timelineRecorder_)
                    timelineRecorder_->drawsCursor(cursorStyle_, pixelsPerPoint);
                cursorTimelineReady_ = true;
            }
            if (cursorTracker_) {
                auto frame = cursorTracker_->frame(t, drawing.raw, drawing.mouseDown, false, drawing.shape);
                if (frame && current.sprites)
                    cursor = CursorDraw{std::move(*frame), std::move(*current.sprites), cursorStyle_, pixelsPerPoint};
            }
        }
    } else if (cardStyle_.device && outputSize_ && outputSize_->height() > 0 && outputSize_->width() > 0) {
        // An attached device's screen in its frame: the bubble sits in the output's lower
        // right corner, a square 0.26 of its height across.
        const double across = 0.26 * outputSize_->height() / outputSize_->width();
        drawing.bubbleRect = QRectF(0.965 - across, 0.68, across, 0.26);
    }
    std::optional<FrameRenderer::Bubble> bubble;
    if (drawing.bubbleRect && latestCamera_)
        bubble = FrameRenderer::Bubble{latestCamera_, *drawing.bubbleRect};
    else
        drawing.bubbleRect.reset();
    drawing.firstOfScreen = !screenFrameDrawn_;
    drawing.screenStamp = lastScreenStamp_;
    screenFrameDrawn_ = true;
    // The source movie's encoder takes the screen in NV12: converted once per screen frame,
    // beside the drawing, and used again while the screen does not change. While the source
    // track's encoder has no room the frame would be refused: nothing is converted, and the
    // pool does not grow for frames that cannot be written.
    if (sourceScreenPool_ && drawing.screen->format() == PixelFormat::BGRA
        && drawing.screen->width() == sourceScreenPool_->width() && drawing.screen->height() == sourceScreenPool_->height()) {
        drawing.sourceScreenNeeded = true;
        if ((sourceScreenOf_ != screenFrames_ || !sourceScreen_) && sourceWriter_->isReadyForScreen()) {
            sourceScreen_ = sourceScreenPool_->take();
            if (sourceScreen_)
                sourceScreen_->setMatrix(sourceWriter_->screenTrackMatrix());
            sourceScreenOf_ = screenFrames_;
            drawing.convertsScreen = sourceScreen_ != nullptr;
        }
        if (sourceScreenOf_ == screenFrames_)
            drawing.sourceScreen = sourceScreen_;
    }
    auto paint = [composer = composer_, screen = drawing.screen, crop, bubble = std::move(bubble),
                  backdrop = backdrop_, cursor = std::move(cursor), card = cardStyle_](PixelBuffer& target) {
        composer->renderZoomed(screen, crop, bubble, backdrop, cursor, card, card.device, target);
    };
    draw(std::move(paint), std::move(drawing));
}

void CaptureEngine::draw(std::function<void(PixelBuffer&)> paint, Drawing drawing)
{
    ++drawsInFlight_;
    renderQueue_->async([weak = weak_from_this(), hold = backend_.beforeDrawing, paint = std::move(paint),
                         drawing = std::move(drawing)]() mutable {
        if (hold)
            hold();
        paint(*drawing.output);
        if (drawing.convertsScreen)
            platform::image::convertToNv12(*drawing.screen, *drawing.sourceScreen);
        auto self = weak.lock();
        if (!self)
            return;
        const auto media = self->mediaQueue_;
        media->async([self = std::move(self), drawing = std::move(drawing)] { self->appendDrawing(drawing); });
    });
}

void CaptureEngine::appendDrawing(const Drawing& drawing)
{
    --drawsInFlight_;
    // Drawn for a take that has ended since.
    if (!writer_ || drawing.take != takes_)
        return;
    // A press read for a frame the writer skips (too soon after the one before, or refused)
    // goes with the next frame it takes: a tap is not lost with its frame.
    const bool carried = pressCarried_ == drawing.take;
    pressCarried_.reset();
    bool sampled = false;
    if (writer_->appendVideo(drawing.output, drawing.time)) {
        movieEndAt_ = now() + kFrameInterval;
        if (const auto m = writer_->fileTime(drawing.time)) {
            lastFileTime_ = *m;
            // A screen the source track takes in NV12 goes in converted or not at all (its
            // track had no room when it was drawn); any other goes in as it is.
            if (drawing.screen && sourceWriter_) {
                if (drawing.sourceScreen)
                    sourceWriter_->appendScreen(drawing.sourceScreen, *m);
                else if (!drawing.sourceScreenNeeded)
                    sourceWriter_->appendScreen(drawing.screen, *m);
            }
            if (drawing.screen && timelineRecorder_) {
                timelineRecorder_->sample(*m, drawing.raw, drawing.mouseDown || carried, drawing.bubbleRect,
                                          drawing.shape);
                sampled = true;
            }
        }
        if (drawing.firstOfScreen && latencyObserver_ && drawing.screenStamp.isNumeric())
            latencyObserver_((HostClock::now() - drawing.screenStamp).seconds());
    }
    if (!sampled && drawing.screen && (drawing.mouseDown || carried))
        pressCarried_ = drawing.take;
    checkpointIfDue();
    reportFailureIfNeeded(*writer_);
}

void CaptureEngine::recordCamera(const std::shared_ptr<const PixelBuffer>& frame, const MediaTime& time)
{
    if (!writer_)
        return;
    if (!firstVideoPTS_.isValid())
        firstVideoPTS_ = time;
    if (!frame || !time.isNumeric())
        return;
    // A newly opened camera's first dark frames are not recorded, for at most 5 s after the
    // switch. Outside that window a dark picture is what the camera sees, and is kept.
    if (switchedAt_) {
        if (now() - *switchedAt_ > 5)
            switchedAt_.reset();
        else if (FrameProbe::isNearlyBlack(*frame, 12)) {
            ++skippedWarmupFrames_;
            return;
        }
    }
    if (!composed_) {
        if (writer_->appendVideo(frame, time))
            movieEndAt_ = now() + kFrameInterval;
        checkpointIfDue();
    } else {
        latestCamera_ = frame;
        const MediaTime P = takeClock_.toHostTime(time);
        if ((scene_ != Scene::screen || !lastScreenFrame_) && composer_ && framePool_ && !drawingStopped_
            && !writer_->isPaused() && drawsInFlight_ < kDrawsInFlight) {
            if (auto output = framePool_->take()) {
                Drawing drawing;
                drawing.take = takes_;
                drawing.output = std::move(output);
                drawing.time = P;
                draw([composer = composer_, frame](PixelBuffer& target) { composer->render(frame, target); },
                     std::move(drawing));
            }
        }
        if (sourceWriter_)
            if (const auto m = writer_->fileTime(P))
                appendSourceCamera(frame, *m);
    }
    reportFailureIfNeeded(*writer_);
}

// A camera frame of another size than the source movie's camera track is scaled on the camera
// queue (into NV12, the encoder's format), not by the source writer on the media queue, and
// appended when it comes back.
void CaptureEngine::appendSourceCamera(const std::shared_ptr<const PixelBuffer>& frame, double seconds)
{
    const bool sameSize = frame->width() == int(kCameraSize.width()) && frame->height() == int(kCameraSize.height());
    if (sameSize && frame->format() == PixelFormat::NV12) {
        sourceWriter_->appendCamera(frame, seconds);
        return;
    }
    if (!cameraPool_ || !composer_ || cameraConversions_ >= kCameraConversions)
        return; // the scaling is behind: this frame is lost to the source movie
    auto scaled = cameraPool_->take();
    if (!scaled)
        return; // the source track's encoder is behind
    ++cameraConversions_;
    cameraQueue_->async([weak = weak_from_this(), composer = composer_, frame = frame, scaled = std::move(scaled), seconds,
                         take = takes_, sameSize]() mutable {
        if (!sameSize || !platform::image::convertToNv12(*frame, *scaled))
            composer->render(frame, *scaled);
        // The camera's frame goes back to the camera now, not when the media queue comes to it.
        frame.reset();
        auto self = weak.lock();
        if (!self)
            return;
        const auto media = self->mediaQueue_;
        media->async([self = std::move(self), scaled = std::move(scaled), seconds, take] {
            --self->cameraConversions_;
            if (take == self->takes_ && self->sourceWriter_)
                self->sourceWriter_->appendCamera(scaled, seconds);
        });
    });
}

void CaptureEngine::recordMicrophone(std::shared_ptr<const AudioBuffer> buffer)
{
    if (!writer_)
        return;
    // In a composed take the frames are on the host clock: a microphone on a clock of its own
    // is moved onto it when the two differ by more than a millisecond.
    std::optional<AudioBuffer> moved;
    if (composed_ && !takeClock_.isHostClock() && buffer->time.isNumeric()) {
        const MediaTime P = buffer->time;
        const MediaTime d = P - takeClock_.toHostTime(P);
        if (std::abs(d.seconds()) > 0.001)
            moved = MovieWriter::retimed(*buffer, d);
    }
    const AudioBuffer& b = moved ? *moved : *buffer;
    ++audioBuffersReceived_;
    recordingPeakDB_ = std::max(recordingPeakDB_, latestPeakDB_);
    if (!firstAudioPTS_.isValid())
        firstAudioPTS_ = b.time;
    writer_->appendAudio(b);
    reportFailureIfNeeded(*writer_);
}

void CaptureEngine::reportFailureIfNeeded(const MovieWriter& writer)
{
    if (reportedFailure_)
        return;
    const auto failure = writer.failure();
    if (!failure)
        return;
    reportedFailure_ = true;
    syslog::system(QStringLiteral("writer failed: %1").arg(failure->message()), syslog::Level::error);
    if (onWriterFailure_)
        onWriterFailure_(*failure);
}

void CaptureEngine::appendScreenFrame(std::shared_ptr<const PixelBuffer> frame, const MediaTime& time)
{
    if (!frame)
        return;
    if (pendingScreenFrames_.fetch_add(1) >= kPendingScreenFrames) {
        pendingScreenFrames_.fetch_sub(1);
        return;
    }
    mediaQueue_->async([self = shared_from_this(), frame = std::move(frame), time] {
        self->pendingScreenFrames_.fetch_sub(1);
        if (!self->writer_ || !self->composed_)
            return;
        self->lastScreenFrame_ = frame;
        ++self->screenFrames_;
        self->lastScreenStamp_ = time;
        self->screenFrameDrawn_ = false;
    });
}

void CaptureEngine::appendSystemAudio(std::shared_ptr<const AudioBuffer> buffer)
{
    if (!buffer)
        return;
    if (pendingSystemAudio_.fetch_add(1) >= kPendingSystemAudio) {
        pendingSystemAudio_.fetch_sub(1);
        return;
    }
    mediaQueue_->async([self = shared_from_this(), buffer = std::move(buffer)] {
        self->pendingSystemAudio_.fetch_sub(1);
        if (self->writer_)
            self->writer_->appendSystemAudio(*buffer);
    });
}

void CaptureEngine::setPaused(bool paused)
{
    mediaQueue_->async([self = shared_from_this(), paused] {
        if (!self->writer_)
            return;
        if (paused) {
            self->writer_->pause();
        } else {
            // The movie goes on from its last frame's end: the pause is no time lacking frames.
            self->writer_->resume();
            self->movieEndAt_ = self->now();
        }
    });
}

void CaptureEngine::setScene(Scene scene)
{
    mediaQueue_->async([self = shared_from_this(), scene] {
        self->scene_ = scene;
        if (self->timelineRecorder_)
            self->timelineRecorder_->scene(scene == Scene::screen, self->lastFileTime_);
    });
}

void CaptureEngine::setBubbleFrame(std::optional<QRectF> frame)
{
    mediaQueue_->async([self = shared_from_this(), frame] { self->bubbleFrame_ = frame; });
}

void CaptureEngine::setScreenRegion(std::optional<QRectF> region)
{
    mediaQueue_->async([self = shared_from_this(), region] {
        // The newest screen picture belongs to the region it was taken in. A region first given
        // (the capture reports it only once started, after its first picture may have come) or
        // given again keeps the picture: an X display sends no other while nothing on it moves,
        // and forgetting it would leave a still screen out of the take.
        if (self->screenRegion_ && self->screenRegion_ != region)
            self->lastScreenFrame_.reset();
        self->screenRegion_ = region;
        self->zoomTracker_.emplace(self->zoomLevel_.value_or(1), 2);
    });
}

void CaptureEngine::setManualZoom(std::optional<QRectF> box)
{
    mediaQueue_->async([self = shared_from_this(), box] {
        if (!self->zoomTracker_)
            return;
        std::optional<QRectF> normal;
        if (box && self->screenRegion_) {
            const QRectF region = *self->screenRegion_;
            if (!usable(*box) || !usable(region))
                return;
            const QRectF inside = box->intersected(region);
            if (!usable(inside))
                return;
            normal = normalised(inside, region);
        }
        self->zoomTracker_->setManual(normal);
        if (self->timelineRecorder_)
            self->timelineRecorder_->manualZoom(normal, self->lastFileTime_);
    });
}

void CaptureEngine::setBackground(Composition::Background background)
{
    mediaQueue_->async([self = shared_from_this(), background = std::move(background)] {
        if (!self->outputSize_ || !self->composer_)
            return;
        // Only the newest request of the take may land: a render finishing after a later
        // change, or after the take ended, is thrown away.
        const std::uint64_t request = ++self->backgroundRequests_;
        if (background.isNone()) {
            self->backdrop_.reset();
            if (self->timelineRecorder_)
                self->timelineRecorder_->background(false, self->lastFileTime_);
            return;
        }
        const QSizeF size = *self->outputSize_;
        const std::weak_ptr<CaptureEngine> weak = self;
        const QSizeF screen = self->lastScreenFrame_
            ? QSizeF(self->lastScreenFrame_->width(), self->lastScreenFrame_->height())
            : QSizeF();
        QThreadPool::globalInstance()->start([weak, composer = self->composer_, background, size, request, screen,
                                              card = self->cardStyle_] {
            auto picture = backgroundPicture(*composer, background, size);
            // As at the take's start: the next frame finds the picture under the card made.
            if (picture && !screen.isEmpty())
                if (const auto scratch = PixelBuffer::create(PixelFormat::NV12, int(size.width()), int(size.height())))
                    composer->prepareZoomed(screen, picture, card, *scratch);
            auto engine = weak.lock();
            if (!engine)
                return;
            const auto media = engine->mediaQueue_;
            media->async([self = std::move(engine), picture = std::move(picture), size, request] {
                if (request != self->backgroundRequests_ || self->outputSize_ != size)
                    return;
                self->backdrop_ = picture;
                if (picture)
                    self->projectBackdrop_ = picture;
                if (self->timelineRecorder_)
                    self->timelineRecorder_->background(picture.has_value(), self->lastFileTime_);
            });
        });
    });
}

std::shared_ptr<const PixelBuffer> CaptureEngine::currentFrame()
{
    return mediaQueue_->sync([this]() -> std::shared_ptr<const PixelBuffer> {
        if (!writer_)
            return nullptr;
        if (composed_ && scene_ == Scene::screen)
            return lastScreenFrame_;
        return latestCamera_;
    });
}

std::optional<CaptureEngine::Progress> CaptureEngine::progress()
{
    return mediaQueue_->sync([this]() -> std::optional<Progress> {
        if (!writer_)
            return std::nullopt;
        const MovieWriter::Stats& stats = writer_->stats();
        Progress p;
        p.seconds = writer_->duration();
        p.frames = stats.videoFrames;
        p.droppedFrames = stats.droppedVideoFrames + cameraDroppedFrames_;
        p.readyForVideo = writer_->isReadyForVideo();
        if (sourceWriter_ && sourceWriter_->cameraFrames() > 0)
            p.sourceCameraSeconds = sourceWriter_->lastCameraSeconds();
        p.skippedWarmupFrames = skippedWarmupFrames_;
        p.audioBuffersReceived = audioBuffersReceived_;
        p.audioBuffersWritten = stats.audioBuffers;
        p.audioBuffersDropped = stats.droppedAudioBuffers;
        p.audioFormat = audioFormat_;
        p.audioPeakDB = recordingPeakDB_;
        if (firstAudioPTS_.isNumeric() && firstVideoPTS_.isNumeric())
            p.audioOffset = (firstAudioPTS_ - firstVideoPTS_).seconds();
        p.systemAudioWritten = stats.systemAudioBuffers;
        p.systemAudioDropped = stats.droppedSystemAudioBuffers;
        if (stats.videoFrames > 0) {
            // The movie's length: its frames' span and the last one's frame, and while it runs,
            // the time since that frame's end went by without a frame.
            double length = p.seconds + kFrameInterval;
            if (!writer_->isPaused())
                length += std::max(0.0, now() - movieEndAt_);
            p.lackingFrames = std::max(0, int(std::lround(length / kFrameInterval)) - stats.videoFrames);
        }
        return p;
    });
}

std::optional<CaptureEngine::FinishedProject> CaptureEngine::takeFinishedProject()
{
    return mediaQueue_->sync([this] { return std::exchange(finishedProject_, std::nullopt); });
}

void CaptureEngine::setOnWriterFailure(std::function<void(const MediaError&)> handler)
{
    mediaQueue_->async([self = shared_from_this(), handler = std::move(handler)] { self->onWriterFailure_ = handler; });
}

int CaptureEngine::outputBuffersMade()
{
    return mediaQueue_->sync([this] { return framePool_ ? framePool_->allocatedCount() : 0; });
}

std::size_t CaptureEngine::cardPicturesMade()
{
    return mediaQueue_->sync([this] { return composer_ ? composer_->cardPicturesMade() : std::size_t(0); });
}

CaptureEngine::PoolCounts CaptureEngine::poolBuffersMade()
{
    return mediaQueue_->sync([this] {
        auto made = [](const std::unique_ptr<PixelBufferPool>& pool) { return pool ? pool->allocatedCount() : 0; };
        return PoolCounts{made(framePool_), made(sourceScreenPool_), made(cameraPool_)};
    });
}

void CaptureEngine::setScreenLatencyObserver(std::function<void(double)> observer)
{
    mediaQueue_->async([self = shared_from_this(), observer = std::move(observer)] { self->latencyObserver_ = observer; });
}

// ---- Stop ----

CaptureEngine::Take CaptureEngine::windDown()
{
    Take take{writer_, nullptr};
    if (writer_ && timelineRecorder_) {
        const double duration = writer_->duration() + kFrameInterval;
        std::shared_ptr<SystemCursorBook> book;
        if (cursorWatcher_) {
            book = cursorWatcher_->stop();
            timelineRecorder_->setCursorShapes(book->shapes());
        }
        finishedProject_ = FinishedProject{timelineRecorder_->finish(duration), projectBackdrop_, book};
    }
    writer_.reset();
    frameTimer_.cancel();
    composed_ = false;
    lastScreenFrame_.reset();
    latestCamera_.reset();
    screenRegion_.reset();
    zoomTracker_.reset();
    backdrop_.reset();
    outputSize_.reset();
    framePool_.reset();
    cameraPool_.reset();
    sourceScreen_.reset();
    sourceScreenPool_.reset();
    timelineRecorder_.reset();
    projectBackdrop_.reset();
    if (cursorWatcher_) {
        cursorWatcher_->stop();
        cursorWatcher_.reset();
    }
    cursorTracker_.reset();
    ++backgroundRequests_;
    take.source = std::exchange(sourceWriter_, nullptr);
    return take;
}

void CaptureEngine::stopRecording(std::function<void(StopResult)> completion)
{
    mediaQueue_->async([self = shared_from_this(), completion = std::move(completion)]() mutable {
        if (!self->writer_) {
            completion(CaptureError::notRecording());
            return;
        }
        // No new frame is drawn; the ones being drawn, and the camera frames being scaled for
        // the source movie, are appended first, so the take keeps its last frames: once the
        // render and camera queues have passed this point, their appends wait on the media
        // queue ahead of the wind-down.
        self->drawingStopped_ = true;
        const auto render = self->renderQueue_.get();
        render->async([self = std::move(self), completion = std::move(completion)]() mutable {
            const auto camera = self->cameraQueue_.get();
            camera->async([self = std::move(self), completion = std::move(completion)]() mutable {
                const auto media = self->mediaQueue_;
                media->async([self = std::move(self), completion = std::move(completion)]() mutable {
                    self->finishTake(std::move(completion));
                });
            });
        });
    });
}

void CaptureEngine::finishTake(std::function<void(StopResult)> completion)
{
    Take take = windDown();
    if (!take.writer) {
        completion(CaptureError::notRecording());
        return;
    }
    MovieWriter& writer = *take.writer;
    // The completion runs on a thread of the writer, whose destruction waits for that
    // thread: everything it holds moves back to the media queue and is let go there.
    writer.finish([self = shared_from_this(), take = std::move(take),
                   completion = std::move(completion)](FinishResult result) mutable {
        const auto media = self->mediaQueue_;
        media->async([self = std::move(self), take = std::move(take), completion = std::move(completion),
                      result = std::move(result)]() mutable {
            StopResult movie = std::holds_alternative<QString>(result) ? StopResult(std::get<QString>(result))
                                                                       : StopResult(std::get<RecorderError>(result));
            take.writer.reset();
            self->finishSource(std::move(take.source), std::move(movie), std::move(completion));
        });
    });
}

// Closes the source movie after the movie. It is finished whatever became of the movie, so a
// failed take keeps its pictures for recovery; only beside a finished movie does a failed
// source movie lose its file and the project.
void CaptureEngine::finishSource(std::shared_ptr<SourceWriter> source, StopResult movie,
                                 std::function<void(StopResult)> completion)
{
    if (!source) {
        completion(std::move(movie));
        return;
    }
    const double duration = finishedProject_ ? finishedProject_->timeline.duration : 0;
    SourceWriter& writer = *source;
    writer.finish(duration, [self = shared_from_this(), source = std::move(source), movie = std::move(movie),
                             completion = std::move(completion)](FinishResult result) mutable {
        const auto media = self->mediaQueue_;
        media->async([self = std::move(self), source = std::move(source), movie = std::move(movie),
                      completion = std::move(completion), result = std::move(result)]() mutable {
            if (const auto* error = std::get_if<RecorderError>(&result)) {
                syslog::system(QStringLiteral("editor source file failed: %1").arg(error->message()),
                               syslog::Level::error);
                if (std::holds_alternative<QString>(movie)) {
                    self->finishedProject_.reset();
                    source->cancel();
                }
            }
            source.reset();
            completion(std::move(movie));
        });
    });
}

QString CaptureEngine::stopRecording()
{
    if (mediaQueue_->isCurrent() || sessionQueue_->isCurrent())
        throw std::logic_error("stopRecording() waits for the media queue: not on the engine's queues");
    StopResult result =
        await<StopResult>([this](std::function<void(StopResult)> done) { stopRecording(std::move(done)); });
    if (auto* url = std::get_if<QString>(&result))
        return *url;
    if (auto* error = std::get_if<CaptureError>(&result))
        throw *error;
    throw std::get<RecorderError>(result);
}

} // namespace kestrine
