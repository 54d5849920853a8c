#pragma once
// The synthetic screen: displays, windows and screens of a layout that tests set, streams of
// the numbered test pattern at the asked size, and the computer's sound as a tone. Hooks make
// it behave as real screens do now and then: a still screen (idle samples in place of
// pictures), empty sound buffers, a display that goes away while it is recorded.
//
// The layout at first (and after restore()): one 1920 × 1080-point display 1, "Synthetic
// Display" at scale 1 and main, with two windows of other programs on it.
#include "platform/capture/ScreenContent.h"
#include "platform/capture/ScreenStream.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kestrine::platform::capture {

namespace SyntheticDisplays {

struct Layout {
    std::vector<ScreenDisplay> displays;
    std::vector<ScreenInfo> screens; // a display without one is a display the toolkit does not know
    std::vector<ScreenWindow> windows;
    std::uint32_t mainDisplayID = 0;
};

// The tone of the synthetic computer sound: 48 kHz stereo float in 10 ms buffers.
inline constexpr int audioSampleRate = 48000;
inline constexpr int audioFramesPerBuffer = 480;
inline constexpr double audioFrequency = 440;
inline constexpr double audioAmplitude = 0.25;

Layout defaultLayout();
Layout layout();
void setLayout(Layout layout);

// Each running stream sends this many idle samples in place of its next pictures.
void sendIdleFrames(int count);
// Each running sound source sends this many buffers without frames before its next ones.
void sendEmptyAudioBuffers(int count);
// Streams of this display report that it went away, and stop.
void removeDisplay(std::uint32_t displayID);
// The first layout, no hook.
void restore();

ShareableContent content(ShareableContent::Options options);
// Pictures of the stream's configured size at its rate (30 a second without one), on its queue.
std::unique_ptr<ScreenFrameSource> startFrames(ScreenFrameRequest request);
std::unique_ptr<ComputerAudioSource> startAudio(ComputerAudioHandler handler,
                                                std::shared_ptr<dispatch::SerialQueue> queue);
// The test pattern's frame 0 at the configured size.
image::Bitmap captureImage(const ContentFilter& filter, const StreamConfiguration& configuration);

} // namespace SyntheticDisplays

} // namespace kestrine::platform::capture
