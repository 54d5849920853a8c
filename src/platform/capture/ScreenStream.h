#pragma once
// A running capture of one display: pictures at a fixed size and at most a set rate, and, when
// asked, the sound the computer plays, each handed to a handler on a serial queue of the
// owner's. A picture sample carries its status: only `complete` samples carry a new picture;
// `idle` ones say the screen has not changed since the last. The stream reports once through
// its stop handler when it cannot go on (the display or the display server went away).
//
// What the filter asks beyond the display is not honoured on X11: the display's pixels are read
// as they show, every window on them included. The sound is the computer's whole sound.
//
// The pictures come from the synthetic screen or from X11 and the sound from the synthetic
// source or PulseAudio, as SyntheticChoice says; each backend lives in its own folder and
// plugs in through ScreenFrameSource and ComputerAudioSource.
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/ScreenContent.h"
#include "platform/capture/SyntheticChoice.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/image/Bitmap.h"
#include "platform/image/PixelBuffer.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaTime.h"

#include <QRectF>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrine::platform::capture {

enum class ScreenFrameStatus { complete, idle, blank, suspended, started, stopped };

struct ScreenSample {
    // None: the sample says nothing about its frame.
    std::optional<ScreenFrameStatus> status;
    std::shared_ptr<const image::PixelBuffer> pixelBuffer; // BGRA; none without a picture
    media::MediaTime presentationTime;                     // host time
};

// Which display a stream reads and which windows the caller wanted in or out of the picture.
struct ContentFilter {
    enum class Kind { excludingApplications, includingApplications };

    ScreenDisplay display;
    Kind kind = Kind::excludingApplications;
    std::vector<RunningApplication> applications;
    std::vector<ScreenWindow> exceptingWindows;
};

struct StreamConfiguration {
    // Part of the display in points, local to it (origin at its top left); none: all of it.
    std::optional<QRectF> sourceRect;
    int width = 0;  // pixels of each delivered picture
    int height = 0;
    media::MediaTime minimumFrameInterval; // invalid: the backend's own rate
    bool showsCursor = true;               // X11 pictures never hold the pointer
    int queueDepth = 3;                    // pictures that may be held at once
    bool capturesAudio = false;
    int sampleRate = 48000;
    int channelCount = 2;
    bool excludesCurrentProcessAudio = false;
};

using ScreenSampleHandler = std::function<void(const ScreenSample&)>;
// Interleaved float sound; a buffer may hold no frames.
using ComputerAudioHandler = std::function<void(const std::shared_ptr<const media::AudioBuffer>&)>;
using ScreenStopHandler = std::function<void(const DeviceError&)>;
// The computer's sound stopped coming (the sound server went away), from any thread, once per
// loss; the sound comes back by itself when it can.
using ComputerAudioLostHandler = std::function<void()>;

// What a backend needs to deliver pictures: it calls `onSample` on `queue` only, and `onStop`
// at most once, from any thread.
struct ScreenFrameRequest {
    ContentFilter filter;
    StreamConfiguration configuration;
    ScreenSampleHandler onSample;
    std::shared_ptr<dispatch::SerialQueue> queue;
    ScreenStopHandler onStop;
};

// A backend's running pictures or sound; destroying it stops the deliveries (one under way
// may still finish on its queue).
class ScreenFrameSource {
public:
    virtual ~ScreenFrameSource() = default;
};
class ComputerAudioSource {
public:
    virtual ~ComputerAudioSource() = default;
};

class ScreenStream {
public:
    ScreenStream(ContentFilter filter, StreamConfiguration configuration, ScreenStopHandler didStop,
                 const SyntheticChoice& choice = SyntheticChoice::current());
    // Stops the capture.
    ~ScreenStream();
    ScreenStream(const ScreenStream&) = delete;
    ScreenStream& operator=(const ScreenStream&) = delete;

    // One output of each kind, before the start; throws std::logic_error otherwise.
    void addScreenOutput(ScreenSampleHandler handler, std::shared_ptr<dispatch::SerialQueue> queue);
    void addAudioOutput(ComputerAudioHandler handler, std::shared_ptr<dispatch::SerialQueue> queue,
                        ComputerAudioLostHandler lost = {});

    // Starts the pictures and, when configured, the sound. Throws DeviceError when the display
    // cannot be read; a sound server that cannot be reached only leaves the sound out.
    void startCapture();
    // Ends both; when it returns no handler runs any more. Not from the outputs' queues.
    void stopCapture();

private:
    ContentFilter filter_;
    StreamConfiguration configuration_;
    ScreenStopHandler didStop_;
    SyntheticChoice choice_;
    ScreenSampleHandler onSample_;
    std::shared_ptr<dispatch::SerialQueue> sampleQueue_;
    ComputerAudioHandler onAudio_;
    std::shared_ptr<dispatch::SerialQueue> audioQueue_;
    ComputerAudioLostHandler onAudioLost_;
    std::mutex lock_; // guards the two below
    std::unique_ptr<ScreenFrameSource> frames_;
    std::unique_ptr<ComputerAudioSource> audio_;
    bool started_ = false;
};

namespace ScreenshotManager {

// One picture as a stream of the same filter and configuration would deliver it, at the
// configuration's size. Throws DeviceError when the display cannot be read.
image::Bitmap captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                           const SyntheticChoice& choice = SyntheticChoice::current());

} // namespace ScreenshotManager

} // namespace kestrine::platform::capture
