#pragma once
// Demonstration clips made without any capture hardware: a synthetic take (a movie of blank
// composed frames, a project whose screen track repeats one still picture, and a timeline fed
// by a scripted sampler) is written through the recording's own writers, then opened as a
// recording project and exported as the editor would. A desktop clip shows a given screen
// picture with a scripted pointer on a gradient; a phone clip shows a drawn lock screen on a
// photo. Everything runs on the calling thread.
#include "core/render/EditSettings.h"
#include "platform/image/PixelBuffer.h"

#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace kestrine {
class TimelineRecorder;
}

namespace kestrine::DemoClips {

// One point of the pointer script: seconds, and a position normalised to the screen picture
// (origin at the top left).
struct Keyframe {
    double time;
    QPointF point;
};

// The desktop clip's pointer: five strokes with rests between them.
inline constexpr std::array<Keyframe, 10> path{{
    {0.0, {0.42, 0.62}},
    {1.5, {0.8, 0.215}},
    {2.6, {0.8, 0.215}},
    {3.4, {0.826, 0.476}},
    {4.2, {0.826, 0.476}},
    {5.0, {0.836, 0.215}},
    {5.8, {0.836, 0.215}},
    {6.8, {0.895, 0.835}},
    {8.2, {0.895, 0.835}},
    {9.0, {0.6, 0.7}},
}};
// The desktop clip's click times, seconds, each inside a rest.
inline constexpr std::array<double, 4> clicks{1.7, 3.5, 5.1, 6.9};
// Where the pointer is before and after the script.
inline constexpr QPointF restingPoint{0.6, 0.7};

// The scripted pointer at `t` seconds: eased between keyframes with a small jitter inside the
// script, exactly the resting point outside it.
QPointF point(double t);

// Feeds the take's timeline one sample for the frame at `t` seconds.
using Sampler = std::function<void(TimelineRecorder& recorder, double t)>;
// The desktop clip's pointer: the script, the button down in the frame of each click.
void scriptedPointer(TimelineRecorder& recorder, double t);
// The phone clip: no pointer.
void noPointer(TimelineRecorder& recorder, double t);

// The longest a take waits for a writer that takes no frame, seconds.
inline constexpr double writerWait = 5;
// The longest take, seconds (an hour).
inline constexpr double longestTake = 3600;

// Writes a take at `movie` (replacing it and its project) of `seconds` × 30 frames: blank
// 1920 × 1080 composed frames, a project source movie whose screen track repeats `screen`
// (`screenSize` pixels) over a blank camera, and the timeline the sampler fills. A desktop
// take (`device` false) draws the pointer at export and keeps its pointer pictures; a device
// take marks the timeline as one. Throws the first error of a writer or of saving, after
// removing what it had written; EditorError (cannotExport) for a length it cannot write.
void take(const QString& movie, const std::shared_ptr<const platform::image::PixelBuffer>& screen, QSizeF screenSize,
          double seconds, bool device, const Sampler& sample, double waitSeconds = writerWait);

// The desktop take's screen for a picture of `picture` pixels: 2560 wide, the height in
// proportion, cut to whole pixels and down to an even number.
QSize screenSize(QSize picture);

// The phone's lock screen at `size` pixels, on the built-in photo "forest" (left out when it
// is missing). BGRA.
std::shared_ptr<platform::image::PixelBuffer> phoneScreen(QSize size);
// The same on the picture file `photo`, or on black without one.
std::shared_ptr<platform::image::PixelBuffer> phoneScreen(QSize size, const std::optional<QString>& photo);

// The export settings of the two clips: the desktop clip zooms twice and draws the pointer at
// 1.7 × on the "Violet" gradient; the phone clip has no zoom and lies on the "alpine-lake" photo.
EditSettings desktopSettings();
EditSettings phoneSettings();
// Opens the take `movie` as a recording project and exports it to `clip`; returns the clip.
// Throws EditorError (cannotExport "no studio") for a movie without a project, and what the
// export throws.
QString exportTake(const QString& movie, const QString& clip, const EditSettings& settings);

// Makes "desktop-take.mov" and the clip "desktop-full.mp4" in `folder` from the picture file
// and prints "DEMO desktop: <clip>". Throws as the take, the project and the export do.
void desktop(const QString& folder, const QString& screenPicture);
// Makes "iphone-take.mov" and "iphone-full.mp4" and prints "DEMO iphone: <clip>".
void iphone(const QString& folder);
// Makes the folder and both clips, the phone clip after the desktop clip; a failure prints
// "DEMO FAIL <error>" and stops. True when both were made.
bool make(const QString& folder, const QString& screenPicture);

} // namespace kestrine::DemoClips
