#pragma once
// The recorder's source of screen pictures: a whole display, one window, or an attached
// device's screen, handed with the computer's sound (when asked) to callbacks the owner sets.
// Displays and windows run one ScreenStream with fixed settings (at most 2560 pixels wide, at
// most 30 pictures a second, 6 held at once, no pointer); an attached device runs a
// DeviceScreenCapture whose pictures and sound it forwards. Beside that, stateless operations
// for the source menus, the source preview's stills and the desktop picture.
//
// On this system a recording shows what the screen shows: the program's own windows (panels,
// the zoom picker) included, and whatever covers a recorded window. The sound is the computer's
// whole sound.
//
// The "asynchronous" operations block until done: call them off the main thread, except where
// noted.
#include "app/capture/DeviceScreen.h"
#include "app/capture/ScreenSource.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/ScreenContent.h"
#include "platform/capture/ScreenStream.h"
#include "platform/capture/SyntheticChoice.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/image/Bitmap.h"
#include "platform/image/PixelBuffer.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaTime.h"

#include <QRectF>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kestrine {

class ScreenCapture : public std::enable_shared_from_this<ScreenCapture> {
public:
    using FrameHandler = std::function<void(const std::shared_ptr<const platform::image::PixelBuffer>&,
                                            const platform::media::MediaTime&)>;
    using AudioHandler = std::function<void(const std::shared_ptr<const platform::media::AudioBuffer>&)>;
    using StopHandler = std::function<void(const std::optional<platform::capture::DeviceError>&)>;

    struct Started {
        QSize size;    // pixels of the delivered pictures
        QRectF region; // the captured area in global points; all zero for a device
    };
    struct Sources {
        std::vector<ScreenSourceOption> displays;
        std::vector<ScreenSourceOption> windows;
    };

    static constexpr double maxWidth = 2560;
    static constexpr int queueDepth = 6;
    static constexpr double deviceTimeout = 8;

    // `choice`: which sources are synthetic (SyntheticChoice).
    static std::shared_ptr<ScreenCapture> make(
        const platform::capture::SyntheticChoice& choice = platform::capture::SyntheticChoice::current());
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // Set before start(). Pictures come on "com.kestrine.screen" (a device's on its own queue),
    // sound on "com.kestrine.screen-audio" (a device's on its own), the stop report from
    // whichever thread noticed.
    // A still screen's last picture comes again about four times a second.
    FrameHandler onFrame;     // 32-bit BGRA, presentation time on the host clock
    StopHandler onStop;       // the stream ended without being asked
    bool capturesSystemAudio = false;
    AudioHandler onAudio;     // 48 kHz stereo interleaved float, at least one frame
    // The computer's sound stopped coming (the sound server went away), once per loss, from
    // the sound's own thread; it comes back by itself when it can. A display's sound only.
    std::function<void()> onAudioLost;

    // Once per object. Throws ScreenCaptureError, RecorderError (devices) or the platform's
    // DeviceError; a failed start leaves nothing running. `keepWindowNumbers`: the program's
    // own windows wanted in the picture.
    Started start(const ScreenSource& source, const std::set<int>& keepWindowNumbers);
    // Ends whatever runs; nothing is delivered once it returns. Not from the delivering queues.
    void stop();

    // The displays (the main one first, the others from left to right) and the other programs'
    // windows (by title). Throws the platform's DeviceError when the screen cannot be asked.
    static Sources availableSources(
        const platform::capture::SyntheticChoice& choice = platform::capture::SyntheticChoice::current());
    static std::vector<ScreenSourceOption> deviceSources(
        const platform::capture::SyntheticChoice& choice = platform::capture::SyntheticChoice::current());
    // One picture of the source, at most `maxWidth` pixels wide (a device's still has its own
    // limit). Throws as start() does; a device without a still gives noDisplay. From any
    // thread: a device's still is asked of the main thread.
    static platform::image::Bitmap snapshot(
        const ScreenSource& source, const std::set<int>& keepWindowNumbers, double maxWidth,
        const platform::capture::SyntheticChoice& choice = platform::capture::SyntheticChoice::current());
    // The desktop picture of the source's screen, at most `maxSide` pixels on its longer side.
    static std::optional<platform::image::Bitmap> wallpaper(
        const ScreenSource& source, int maxSide,
        const platform::capture::SyntheticChoice& choice = platform::capture::SyntheticChoice::current());

private:
    struct Plan {
        platform::capture::ScreenDisplay display;
        platform::capture::ContentFilter filter;
        std::optional<QRectF> crop; // points, local to the display
    };

    explicit ScreenCapture(const platform::capture::SyntheticChoice& choice);
    static Plan plan(const ScreenSource& source, const std::set<int>& keepWindowNumbers,
                     const platform::capture::SyntheticChoice& choice);
    static std::optional<platform::capture::ScreenInfo> screen(std::uint32_t displayID,
                                                               const platform::capture::SyntheticChoice& choice);
    // The stream's part of the display and its pixel size: at the screen's scale, at most
    // `maxWidth` wide.
    static platform::capture::StreamConfiguration sized(const Plan& plan, double maxWidth,
                                                        const platform::capture::SyntheticChoice& choice);
    Started startDevice(const QString& deviceID);
    void output(const platform::capture::ScreenSample& sample);

    const platform::capture::SyntheticChoice choice_;
    std::unique_ptr<platform::capture::ScreenStream> stream_;
    std::shared_ptr<DeviceScreenCapture> deviceCapture_;
    const std::shared_ptr<platform::dispatch::SerialQueue> queue_;
    const std::shared_ptr<platform::dispatch::SerialQueue> audioQueue_;
    // On the stream's queue: the last complete picture, and the idle samples since it was
    // handed on; after idleRepeatTicks of them (about a quarter second at 30 a second) it goes
    // again. Handing it on costs no reading or copying.
    static constexpr int idleRepeatTicks = 8;
    std::shared_ptr<const platform::image::PixelBuffer> lastPicture_;
    int idleTicks_ = 0;
};

} // namespace kestrine
