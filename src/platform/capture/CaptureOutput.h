#pragma once
// What a capture session delivers to. A video data output hands BGRA frames with their time
// in session time to a delegate on a serial queue; an audio data output hands 48 kHz stereo
// interleaved sound the same way (16-bit unless told float); a preview output keeps the latest camera picture for
// a preview widget. Outputs receive on the producer's thread and hand over to the queue
// asynchronously, so only the queue touches the delegate's state.
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CapturePools.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/image/PixelBuffer.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaTime.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrine::platform::capture {

class CaptureOutput {
public:
    virtual ~CaptureOutput();
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    virtual MediaType mediaType() const = 0;

protected:
    CaptureOutput() = default;
    bool isInSession() const { return inSession_; }

    // From the session, on the producer's thread.
    virtual void receiveVideo(const std::shared_ptr<const image::PixelBuffer>& frame, const media::MediaTime& time);
    virtual void receiveVideoDrop();
    virtual void receiveAudio(const std::shared_ptr<const media::AudioBuffer>& buffer);

private:
    friend class CaptureSession;
    std::atomic<bool> inSession_{false};
};

// The path from a video output to its frames: its rotation, clockwise in degrees.
class CaptureConnection {
public:
    // 0, 90, 180 and 270 degrees.
    bool isVideoRotationAngleSupported(double angle) const;
    double videoRotationAngle() const { return angle_; }
    // Throws std::invalid_argument for an angle that is not supported.
    void setVideoRotationAngle(double angle);

private:
    std::atomic<double> angle_{0};
};

class VideoDataOutput final : public CaptureOutput {
public:
    struct Sample {
        std::shared_ptr<const image::PixelBuffer> pixelBuffer; // BGRA
        media::MediaTime presentationTime;                     // session time
    };
    using OutputHandler = std::function<void(const Sample&)>;
    using DropHandler = std::function<void()>;

    VideoDataOutput();
    MediaType mediaType() const override { return MediaType::video; }

    // `didOutput` gets each frame and `didDrop` is called once for each frame lost, both on
    // `queue`. A handler that runs after its owner has gone must not reach the owner: owners
    // capture themselves weakly, or clear the delegate and drain the queue before they go.
    // Without a delegate (or without a queue) frames are not kept.
    void setSampleBufferDelegate(OutputHandler didOutput, DropHandler didDrop,
                                 std::shared_ptr<dispatch::SerialQueue> queue);
    void clearSampleBufferDelegate();

    // True (the default): a frame that comes while the queue has not yet finished with the
    // previous one is dropped, so a late queue loses frames instead of piling them up. False:
    // frames wait in the queue, as many as the camera has buffers for.
    bool alwaysDiscardsLateVideoFrames() const { return discardsLate_; }
    void setAlwaysDiscardsLateVideoFrames(bool discards) { discardsLate_ = discards; }

    // The connection to the session's video; none while the output is in no session.
    std::shared_ptr<CaptureConnection> connection() const;

private:
    struct Delegate {
        OutputHandler didOutput;
        DropHandler didDrop;
        std::shared_ptr<dispatch::SerialQueue> queue;
    };
    // Counts shared with the work queued on the delegate's queue.
    struct Flow {
        std::atomic<int> pending{0}; // frames queued or being handled
        std::atomic<int> drops{0};   // drops not yet reported
    };

    void receiveVideo(const std::shared_ptr<const image::PixelBuffer>& frame, const media::MediaTime& time) override;
    void receiveVideoDrop() override;
    void drop(const std::shared_ptr<const Delegate>& delegate);
    std::shared_ptr<const image::PixelBuffer> rotated(const std::shared_ptr<const image::PixelBuffer>& frame,
                                                      int quarterTurns);

    mutable std::mutex lock_; // guards delegate_ and rotationPool_
    std::shared_ptr<const Delegate> delegate_;
    std::unique_ptr<FramePool> rotationPool_;
    const std::shared_ptr<Flow> flow_ = std::make_shared<Flow>();
    const std::shared_ptr<CaptureConnection> connection_ = std::make_shared<CaptureConnection>();
    std::atomic<bool> discardsLate_{true};
};

class AudioDataOutput final : public CaptureOutput {
public:
    using OutputHandler = std::function<void(const std::shared_ptr<const media::AudioBuffer>&)>;

    // The format of every buffer delivered unless the settings say otherwise.
    static constexpr media::AudioFormat format{48000, 2, media::SampleFormat::int16};

    MediaType mediaType() const override { return MediaType::audio; }
    // The sample format delivered (48 kHz stereo either way); set it before the session runs.
    // Sound of another sample format is converted, which costs a buffer each time.
    media::SampleFormat sampleFormat() const { return sampleFormat_; }
    void setSampleFormat(media::SampleFormat sampleFormat) { sampleFormat_ = sampleFormat; }
    // `didOutput` gets each buffer, with its time in session time, on `queue`; the same
    // caution about owners as for the video output.
    void setSampleBufferDelegate(OutputHandler didOutput, std::shared_ptr<dispatch::SerialQueue> queue);
    void clearSampleBufferDelegate();

private:
    struct Delegate {
        OutputHandler didOutput;
        std::shared_ptr<dispatch::SerialQueue> queue;
    };
    void receiveAudio(const std::shared_ptr<const media::AudioBuffer>& buffer) override;

    mutable std::mutex lock_;
    std::shared_ptr<const Delegate> delegate_;
    std::atomic<media::SampleFormat> sampleFormat_{media::SampleFormat::int16};
};

// The latest camera picture, for a preview widget that draws it when it repaints.
class PreviewOutput final : public CaptureOutput {
public:
    MediaType mediaType() const override { return MediaType::video; }
    // None before the first frame.
    std::optional<VideoDataOutput::Sample> latest() const;

private:
    void receiveVideo(const std::shared_ptr<const image::PixelBuffer>& frame, const media::MediaTime& time) override;

    mutable std::mutex lock_;
    std::optional<VideoDataOutput::Sample> latest_;
};

} // namespace kestrine::platform::capture
