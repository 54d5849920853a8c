#pragma once
// Writes a recording project's source movie: the raw screen pictures and the raw camera
// pictures of a composed take, each on a video track of its own ("Screen", "Camera"), in a
// fragmented QuickTime movie, at the movie times the recorded movie's writer gives, so both
// files share one time line. The editor redraws the recording from it.
//
// Not safe for concurrent use: every call comes from one serial queue. A busy track refuses a
// frame at once; refused frames are not counted.
#include "core/capture/WriterFinish.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/MediaError.h"

#include <QSize>
#include <QSizeF>
#include <QString>

#include <limits>
#include <memory>
#include <optional>

namespace kestrine {

class FrameRenderer;

class SourceWriter {
public:
    // Replaces whatever lies at `url`, creating its folder as needed, and starts writing. Each
    // track is its size in whole pixels, made even as H.264 needs; frames of another size are
    // fitted into it. Throws the platform's MediaError when the folder or the file can't be
    // made, and RecorderError (cannotCreateWriter) when the tracks are rejected or writing
    // can't start.
    SourceWriter(QString url, QSizeF screenSize, QSizeF cameraSize, bool realTime,
                 std::shared_ptr<const FrameRenderer> renderer);
    ~SourceWriter();
    SourceWriter(const SourceWriter&) = delete;
    SourceWriter& operator=(const SourceWriter&) = delete;

    const QString& url() const { return url_; }
    QSizeF screenSize() const { return screenSize_; }
    QSizeF cameraSize() const { return cameraSize_; }
    // The screen track's pixel size: frames of this size go in without being redrawn.
    QSize screenTrackSize() const { return QSize(screen_.width, screen_.height); }
    // Whether the screen track's encoder has room for a frame now.
    bool isReadyForScreen() const { return screen_.input && screen_.input->isReadyForMoreMediaData(); }
    // The NV12 matrix the screen track takes as it is.
    platform::image::YCbCrMatrix screenTrackMatrix() const { return screen_.matrix; }
    int screenFrames() const { return screen_.frames; }
    int cameraFrames() const { return camera_.frames; }
    // The movie time of the camera track's latest frame (meaningless before its first).
    double lastCameraSeconds() const { return camera_.last; }

    // A frame at movie time `seconds`; true when appended. Frames at negative times, or less
    // than 0.8/30 s after the track's last one, are refused. A BGRA or NV12 frame of the
    // track's size is written as it is; others are first fitted into the track.
    bool appendScreen(const std::shared_ptr<const platform::image::PixelBuffer>& frame, double seconds);
    bool appendCamera(const std::shared_ptr<const platform::image::PixelBuffer>& frame, double seconds);

    // The platform writer's error once it has failed; a failed writer refuses every frame.
    std::optional<platform::media::MediaError> failure() const;

    // Closes the movie at `duration` seconds. `completion` gets the URL, or noVideoFrames (the
    // file deleted) or writerFailed, on a writer thread: see WriterFinish.h. Call once.
    void finish(double duration, FinishCompletion completion);
    // The same, waiting: the URL, or the RecorderError thrown.
    QString finish(double duration);
    // Abandons the movie and deletes its file.
    void cancel();

private:
    struct Track {
        platform::media::AssetWriterInput* input = nullptr;
        std::unique_ptr<platform::image::PixelBufferPool> pool;
        int width = 0;
        int height = 0;
        platform::image::YCbCrMatrix matrix = platform::image::YCbCrMatrix::Bt709;
        double last = -std::numeric_limits<double>::infinity();
        int frames = 0;
    };
    bool append(Track& track, const std::shared_ptr<const platform::image::PixelBuffer>& frame, double seconds);

    QString url_;
    QSizeF screenSize_;
    QSizeF cameraSize_;
    std::unique_ptr<platform::media::AssetWriter> writer_;
    Track screen_;
    Track camera_;
    std::shared_ptr<const FrameRenderer> renderer_;
    bool started_ = false;
};

} // namespace kestrine
