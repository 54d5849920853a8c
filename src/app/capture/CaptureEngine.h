#pragma once
// The one object that owns the camera and microphone capture session and records from it.
// The session side chooses the camera (and its best format), the microphone, the boost and the
// rotation, and answers the watchdog's and level meter's health readings. The recording side
// writes a plain take (camera frames and microphone as they come) or a composed one: a 30 Hz
// timer draws the newest screen frame as a card on a background with the camera bubble, a
// live zoom and the program's own pointer, beside a source movie and a timeline of the take.
//
// Threads: the session is configured on the session queue ("com.kestrine.session"); every
// sample, the frame timer and all recording state live on the media queue
// ("com.kestrine.media"), reached only through asynchronous hand-off; the synchronous readers
// run one job there. Operations that wait (session changes, stopping a take) take a
// completion and never block their caller; each has a blocking form for tests and self-checks,
// which must not be called from the engine's queues. The engine may be released on any
// thread, its own queues included.
#include "core/capture/CaptureError.h"
#include "core/capture/MovieWriter.h"
#include "core/capture/RecorderError.h"
#include "core/capture/SourceWriter.h"
#include "core/look/Cursor.h"
#include "core/look/CursorMotion.h"
#include "core/look/CursorWatcher.h"
#include "core/look/Look.h"
#include "core/look/SystemCursorBook.h"
#include "core/project/RecordingTimeline.h"
#include "core/project/TimelineRecorder.h"
#include "core/project/ZoomTracker.h"
#include "core/render/FrameRenderer.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureOutput.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/PointerSource.h"
#include "platform/capture/SessionClock.h"
#include "platform/capture/SyntheticChoice.h"
#include "platform/capture/SystemCursorSource.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/image/Bitmap.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace kestrine {

class CaptureEngine : public std::enable_shared_from_this<CaptureEngine> {
public:
    // What a composed take shows now.
    enum class Scene { camera, screen };

    // How a composed take is drawn.
    struct Composition {
        // What lies behind the card.
        struct Background {
            struct Wallpaper {
                platform::image::Bitmap picture; // the desktop picture
            };
            struct Look {
                BackgroundKind kind;
            };
            struct None {};
            struct Gradient {};
            std::variant<Wallpaper, Look, None, Gradient> value = Gradient{};

            static Background wallpaper(platform::image::Bitmap picture) { return {Wallpaper{std::move(picture)}}; }
            static Background look(BackgroundKind kind) { return {Look{std::move(kind)}}; }
            static Background none() { return {None{}}; }
            static Background gradient() { return {Gradient{}}; }
            bool isNone() const { return std::holds_alternative<None>(value); }
        };
        // Where the take's source movie goes, and the raw screen frames' pixel size.
        struct Project {
            QString sourceURL;
            QSizeF screenSize;
        };

        Scene scene = Scene::screen;       // what the take shows first
        std::optional<double> zoomLevel;   // the click zoom's level; none: no click zoom
        Background background;
        CardStyle card;
        std::optional<Project> project;    // none: no source movie and no timeline
        CursorStyle cursor;
    };

    // What a composed take with a project leaves behind.
    struct FinishedProject {
        RecordingTimeline timeline;
        std::optional<platform::image::Bitmap> backdrop; // the last background picture shown
        std::shared_ptr<SystemCursorBook> cursors;       // the pointer shapes seen; may be none
    };

    // A running take at one of its movie fragments: what a crash from now on must not lose.
    struct Checkpoint {
        QString movie;                           // the take's movie
        double seconds = 0;                      // the movie's length so far
        std::optional<RecordingTimeline> timeline; // a composed take with a project: its timeline so far
        // With the timeline, when the take watches the pointer: every pointer shape seen so far
        // with its picture, which the timeline may name.
        std::shared_ptr<const CursorWatcher::Seen> cursors;
    };

    // Statistics of the running take.
    struct Progress {
        double seconds = 0;
        int frames = 0;
        int droppedFrames = 0;
        int skippedWarmupFrames = 0;
        int audioBuffersReceived = 0;
        int audioBuffersWritten = 0;
        int audioBuffersDropped = 0;
        QString audioFormat;
        float audioPeakDB = -160;
        std::optional<double> audioOffset;
        int systemAudioWritten = 0;
        int systemAudioDropped = 0;
        // Frames the movie lacks against 30 a second over its length so far: every frame that
        // was never written, whether the writer refused it, the screen frame came too late or
        // the tick came too late to draw. `droppedFrames` counts the writer's refusals only.
        int lackingFrames = 0;
        // Whether the movie's encoder has room for another frame now: a frame handed over while
        // it has none is refused.
        bool readyForVideo = false;
        // The movie time of the latest camera frame written to the source movie: none before
        // the first, or when the take keeps no source movie.
        std::optional<double> sourceCameraSeconds;
    };

    // Seconds since the last camera frame, and since the later of the start of running and
    // the last camera switch (0 while not running).
    struct CameraHealth {
        double sinceFrame = 0;
        double sinceSwitch = 0;
    };

    // What the engine reads from the system besides its session.
    struct Backend {
        // The pointer's position and left button; none: no pointer is drawn or recorded.
        std::shared_ptr<platform::capture::PointerSource> pointer;
        // The pointer's pictures, for the pointer watcher of a composed take.
        std::shared_ptr<platform::capture::SystemCursorSource> cursors;
        // Host seconds for the health readings, the level meter and the camera's warm-up
        // window; the host clock unless a test sets its own.
        std::function<double()> hostSeconds;
        // The frame timer of a composed take: handed the media queue and the step that draws
        // the newest screen frame for a host time (true when it began a frame), it runs the
        // steps on that queue and returns their timer. None: every 1/30 s at the host clock's
        // time. Tests step the frames by a clock of their own.
        using FrameStep = std::function<bool(const platform::media::MediaTime& hostTime)>;
        std::function<platform::dispatch::TimerHandle(std::shared_ptr<platform::dispatch::SerialQueue>, FrameStep)>
            frameTimer;
        // Runs on the render queue before each output frame is drawn; tests slow the drawing
        // with it. None in the program.
        std::function<void()> beforeDrawing;

        // The backend of this system for a choice of synthetic devices: the scripted pointer
        // and its arrow when the screen is synthetic, else the display's pointer and its
        // pictures (no pointer without a display).
        static Backend system(const platform::capture::SyntheticChoice& choice =
                                  platform::capture::SyntheticChoice::current());
    };

    // The URL of the finished movie, or the error that ended the take.
    using StopResult = std::variant<QString, CaptureError, RecorderError>;
    // None on success, else the error (CaptureError, or the capture layer's DeviceError).
    using DeviceCompletion = std::function<void(std::exception_ptr)>;

    static std::shared_ptr<CaptureEngine> make(Backend backend = Backend::system());
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // ---- Session side ----
    // Completions run on one of the engine's queues: hand the result to your own thread.

    // Attaches the video and audio data outputs, delivering to the media queue.
    void configureOutputs(std::function<void()> completion);
    void configureOutputs();
    void startRunning(std::function<void()> completion);
    void startRunning();
    void stopRunning(std::function<void()> completion);
    void stopRunning();
    // Installs `device` as the camera in its best format; cannotUseDevice keeps the old camera.
    void setCamera(std::shared_ptr<platform::capture::CaptureDevice> device, DeviceCompletion completion);
    void setCamera(std::shared_ptr<platform::capture::CaptureDevice> device);
    void removeCamera(std::function<void()> completion);
    void removeCamera();
    // None removes the microphone; cannotUseDevice leaves the session without one.
    void setMicrophone(std::shared_ptr<platform::capture::CaptureDevice> device, DeviceCompletion completion);
    void setMicrophone(std::shared_ptr<platform::capture::CaptureDevice> device);
    // The microphone's boost in decibels, from the next buffer on.
    void setMicGain(float decibels);
    // Degrees, clockwise; an angle the connection cannot take is ignored.
    void setCaptureRotation(double degrees);
    CameraHealth cameraHealth();
    // dBFS of the newest microphone buffer; -160 when none came for 0.5 s.
    float microphonePeak();
    // A preview widget's output into the session, and out again, on the session queue (the
    // session is configured there alone).
    void addPreviewOutput(std::shared_ptr<platform::capture::PreviewOutput> output);
    void removePreviewOutput(std::shared_ptr<platform::capture::PreviewOutput> output);
    // The engine's session, for observers (runtime errors, the clock, a preview output).
    // Change its inputs and running state only through the engine.
    const std::shared_ptr<platform::capture::CaptureSession>& session() const { return session_; }

    // ---- Recording side ----

    // Starts a take into a new movie at `url`. `size`: the movie's pixel size (fractions cut
    // off, made even); none keeps the default. Throws RecorderError: the movie writer's, or
    // cannotCreateWriter when a take is already recording (which goes on untouched).
    void startRecording(const QString& url, bool includeAudio, bool includeSystemAudio, std::optional<QSizeF> size,
                        std::optional<Composition> composition);
    // Ends the take; `completion` gets the movie's URL or the error, on the media queue.
    void stopRecording(std::function<void(StopResult)> completion);
    // The same, waiting: the URL, or the error thrown.
    QString stopRecording();
    // The project the last composed take left, once.
    std::optional<FinishedProject> takeFinishedProject();
    void setPaused(bool paused);
    void setScene(Scene scene);
    void setBackground(Composition::Background background);
    // The camera bubble in global screen points (origin top left); none: no bubble.
    void setBubbleFrame(std::optional<QRectF> frame);
    // The captured region in global screen points; none for an attached device's screen.
    void setScreenRegion(std::optional<QRectF> region);
    // A box in global screen points to zoom to; none zooms out.
    void setManualZoom(std::optional<QRectF> box);
    // A screen frame from the screen capture (its time is not used: the timer times frames).
    void appendScreenFrame(std::shared_ptr<const platform::image::PixelBuffer> frame,
                           const platform::media::MediaTime& time);
    // The computer's sound, at its own times.
    void appendSystemAudio(std::shared_ptr<const platform::media::AudioBuffer> buffer);
    // The newest picture for a screenshot or the live preview.
    std::shared_ptr<const platform::image::PixelBuffer> currentFrame();
    std::optional<Progress> progress();
    // Called once per take, on the media queue, with the movie writer's error when it fails.
    void setOnWriterFailure(std::function<void(const platform::media::MediaError&)> handler);
    // Called on the media queue each time a take's movie passes a fragment (after its first
    // second, then every fragment interval): the owner saves what the checkpoint holds and checks
    // where the take goes. It must hand any slow work to a thread of its own.
    void setOnCheckpoint(std::function<void(const Checkpoint&)> handler);

    // ---- Figures for benchmarks and checks ----

    // Output buffers the running take's pool holds (0 without a composed take).
    int outputBuffersMade();
    // Buffers each of the running take's pools holds, made and not given back: composed frames,
    // the source movie's screen in NV12 and its scaled camera (0 for a pool the take does not
    // have).
    struct PoolCounts {
        int output = 0;
        int sourceScreen = 0;
        int sourceCamera = 0;
    };
    PoolCounts poolBuffersMade();
    // Pictures under the card the takes' drawing has made so far (FrameRenderer::cardPicturesMade).
    std::size_t cardPicturesMade();
    // Called on the media queue with the seconds from a screen frame's time stamp to the
    // append of the first composed frame drawn from it.
    void setScreenLatencyObserver(std::function<void(double seconds)> observer);

private:
    explicit CaptureEngine(Backend backend);

    // ---- Session side ----
    void applyBestFormat(platform::capture::CaptureDevice& device);
    double now() const { return backend_.hostSeconds(); }

    // ---- Platform entry points, on the media queue ----
    void didOutputVideo(const platform::capture::VideoDataOutput::Sample& sample);
    void didDropVideo();
    void didOutputAudio(const std::shared_ptr<const platform::media::AudioBuffer>& buffer);

    // ---- Recording side ----
    struct Take;
    // One output frame on its way: drawn on the render queue, then appended on the media queue.
    struct Drawing {
        std::uint64_t take = 0; // the take it belongs to
        std::shared_ptr<platform::image::PixelBuffer> output;
        platform::media::MediaTime time;
        // A composed screen frame: the raw screen and what the timeline gets with it.
        std::shared_ptr<const platform::image::PixelBuffer> screen;
        std::optional<QPointF> raw;
        bool mouseDown = false;
        std::optional<QRectF> bubbleRect;
        int shape = 0;
        bool firstOfScreen = false; // the first frame drawn from this screen frame
        platform::media::MediaTime screenStamp;
        // The screen in NV12 for the source movie (none: the raw screen goes in), converted by
        // this drawing when `convertsScreen`, else by an earlier one.
        std::shared_ptr<platform::image::PixelBuffer> sourceScreen;
        bool convertsScreen = false;
        bool sourceScreenNeeded = false; // the source track takes this screen only in NV12
    };
    void startFrameTimer();
    void renderScreenFrame(const platform::media::MediaTime& T);
    void draw(std::function<void(platform::image::PixelBuffer&)> paint, Drawing drawing);
    void appendDrawing(const Drawing& drawing);
    void recordCamera(const std::shared_ptr<const platform::image::PixelBuffer>& frame,
                      const platform::media::MediaTime& time);
    void appendSourceCamera(const std::shared_ptr<const platform::image::PixelBuffer>& frame, double seconds);
    void recordMicrophone(std::shared_ptr<const platform::media::AudioBuffer> buffer);
    void reportFailureIfNeeded(const MovieWriter& writer);
    // Hands a checkpoint to its handler once the movie has passed the next fragment.
    void checkpointIfDue();
    // Steps that wind a take down on the media queue: the writers taken out of the engine.
    Take windDown();
    void finishTake(std::function<void(StopResult)> completion);
    void finishSource(std::shared_ptr<SourceWriter> source, StopResult movie, std::function<void(StopResult)> completion);
    static std::optional<platform::image::Bitmap> backgroundPicture(const FrameRenderer& composer,
                                                                    const Composition::Background& background,
                                                                    QSizeF size);
    static std::unique_ptr<platform::image::PixelBufferPool> makePool(QSizeF size);

    const Backend backend_;

    // Session side: changed on the session queue only.
    std::shared_ptr<platform::capture::CaptureSession> session_;
    std::unique_ptr<platform::dispatch::SerialQueue> sessionQueue_;
    std::shared_ptr<platform::dispatch::SerialQueue> mediaQueue_;
    // Draws output frames off the media queue, one at a time, in order.
    std::unique_ptr<platform::dispatch::SerialQueue> renderQueue_;
    // Scales camera frames for the source movie, in order, beside the drawing: a camera frame
    // (8 MB at 1920 × 1080) goes back to the camera once scaled, not after the frames queued
    // for drawing ahead of it.
    std::unique_ptr<platform::dispatch::SerialQueue> cameraQueue_;
    std::shared_ptr<platform::capture::VideoDataOutput> videoOutput_;
    std::shared_ptr<platform::capture::AudioDataOutput> audioOutput_;
    std::shared_ptr<platform::capture::CaptureDeviceInput> videoInput_;
    std::shared_ptr<platform::capture::CaptureDeviceInput> audioInput_;

    // Everything below lives on the media queue.
    std::shared_ptr<MovieWriter> writer_;
    bool composed_ = false;
    Scene scene_ = Scene::camera;
    std::optional<double> zoomLevel_;
    std::optional<ZoomTracker> zoomTracker_;
    std::optional<platform::image::Bitmap> backdrop_;
    std::optional<QSizeF> outputSize_;
    std::shared_ptr<SourceWriter> sourceWriter_;
    std::optional<TimelineRecorder> timelineRecorder_;
    std::optional<platform::image::Bitmap> projectBackdrop_;
    double lastFileTime_ = 0;
    std::optional<FinishedProject> finishedProject_;
    CursorStyle cursorStyle_;
    CardStyle cardStyle_;
    std::unique_ptr<CursorWatcher> cursorWatcher_;
    std::optional<CursorStateTracker> cursorTracker_;
    bool cursorTimelineReady_ = false;
    std::optional<QRectF> screenRegion_;
    std::shared_ptr<const platform::image::PixelBuffer> lastScreenFrame_;
    std::shared_ptr<const platform::image::PixelBuffer> latestCamera_;
    platform::dispatch::TimerHandle frameTimer_;
    std::shared_ptr<const FrameRenderer> composer_;
    std::unique_ptr<platform::image::PixelBufferPool> framePool_;
    std::unique_ptr<platform::image::PixelBufferPool> cameraPool_; // camera frames scaled for the source movie
    std::unique_ptr<platform::image::PixelBufferPool> sourceScreenPool_; // screen frames in NV12 for the source movie
    std::optional<QRectF> bubbleFrame_;
    bool reportedFailure_ = false;
    int cameraDroppedFrames_ = 0;
    std::optional<double> switchedAt_;
    int skippedWarmupFrames_ = 0;
    QString audioFormat_ = QStringLiteral("none yet");
    int audioBuffersReceived_ = 0;
    float recordingPeakDB_ = -160;
    platform::media::MediaTime firstAudioPTS_;
    platform::media::MediaTime firstVideoPTS_;
    float latestPeakDB_ = -160;
    double lastAudioAt_ = 0;
    float micGainDB_ = 0;
    double lastVideoAt_ = 0;
    double lastSwitchAt_ = 0;
    std::optional<double> runningSince_;
    std::function<void(const platform::media::MediaError&)> onWriterFailure_;
    std::function<void(const Checkpoint&)> onCheckpoint_;
    double nextCheckpoint_ = 0; // movie seconds of the running take's next checkpoint

    // Media-queue state of this implementation.
    platform::capture::SessionClock takeClock_;       // the session's clock, read at the take's start
    std::uint64_t backgroundRequests_ = 0;            // counts background changes and takes
    platform::media::MediaTime lastScreenStamp_;      // the newest screen frame's own time
    bool screenFrameDrawn_ = true;                    // a composed frame showed the newest screen frame
    std::uint64_t screenFrames_ = 0;                  // screen frames taken in; numbers `lastScreenFrame_`
    std::uint64_t sourceScreenOf_ = 0;                // the screen frame `sourceScreen_` holds
    std::shared_ptr<platform::image::PixelBuffer> sourceScreen_; // the newest screen frame in NV12
    std::function<void(double)> latencyObserver_;
    int drawsInFlight_ = 0;
    int cameraConversions_ = 0; // camera frames handed to the camera queue for the source movie
    // Host seconds (now()) at which the movie's length reaches its last frame's end: a frame's
    // append time plus a frame, or the resume. Later time, unpaused, is movie without frames.
    double movieEndAt_ = 0;
    bool drawingStopped_ = false; // the take is stopping: its last frames are being appended
    std::uint64_t takes_ = 0; // takes started
    // The take whose last press went with a frame the writer did not take: the next frame it
    // takes carries the press into the timeline.
    std::optional<std::uint64_t> pressCarried_;
    bool starting_ = false;   // a start is making its files

    // Hand-offs waiting for the media queue, so a late queue drops instead of piling up.
    std::atomic<int> pendingScreenFrames_{0};
    std::atomic<int> pendingSystemAudio_{0};
};

} // namespace kestrine
