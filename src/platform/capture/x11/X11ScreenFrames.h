#pragma once
// Pictures of an X display for a ScreenStream: at most 30 a second (fewer when the
// configuration asks), each read with MIT-SHM (a plain GetImage without it) on the stream's
// queue, converted to opaque BGRA of the configured size into a pool as deep as the
// configuration's queue; with every picture of the pool still held, the tick passes without one.
// XDamage says when the part read has not changed: such ticks give an idle sample and read
// nothing. The stream's stop handler hears once when the display (looked for every second: a
// deleted RandR monitor sends no event) or the connection to the server goes.
// Also one picture for the screenshot of the same filter and configuration.
#include "platform/capture/ScreenStream.h"

namespace kestrine::platform::capture::X11ScreenFrames {

inline constexpr int maxFramesPerSecond = 30;

// `display`: DISPLAY when null. Throws DeviceError when the display cannot be reached or read.
std::unique_ptr<ScreenFrameSource> start(ScreenFrameRequest request, const char* display = nullptr);

image::Bitmap captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                           const char* display = nullptr);

} // namespace kestrine::platform::capture::X11ScreenFrames
