#pragma once
// A recorded take with its project, made at test time: the recorded movie (its own picture and
// sound tracks), the project's two-track source movie ("Screen" and "Camera"), a timeline with
// scene changes, clicks, pointer and bubble samples, a backdrop picture and pointer pictures.
// Every picture carries its frame number in the band readFrameNumber() reads, and each of the
// three picture sources has colours of its own, so a drawn frame tells which source and which
// source time it was made from.
#include "core/project/RecordingTimeline.h"

#include "platform/image/Bitmap.h"

#include "support/MediaFixtures.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrine::test {

// The colours of the three sources below their frame-number band (the screen is the usual
// four-field test pattern).
inline constexpr PatternColour cameraColour{200, 40, 200};
inline constexpr PatternColour mainColour{250, 160, 20};
inline constexpr PatternColour backdropColour{20, 30, 120};
inline constexpr PatternColour pointerColour{0, 255, 0};

// A frame whose top quarter holds `frameNumber` as readFrameNumber() reads it and whose rest
// is one colour.
std::shared_ptr<image::PixelBuffer> numberedSolid(int width, int height, int frameNumber, PatternColour colour);

// The same picture as a BGRA pixel buffer, and the frame number it shows (readFrameNumber).
std::shared_ptr<image::PixelBuffer> toPixelBuffer(const image::Bitmap& bitmap);
int frameNumberOf(const image::Bitmap& bitmap);

struct StudioTake {
    int width = 640;       // screen, recorded movie
    int height = 360;
    int cameraWidth = 320;
    int cameraHeight = 240;
    int fps = 30;
    int frames = 60;
    bool mainSound = true; // a "Microphone" track and a disabled "Computer audio" track
    bool cameraTrack = true; // false: a source movie with the screen alone
    bool backdrop = true;
    bool backdropShown = true; // false: the timeline never switches the backdrop on
    bool pointerPictures = true;
    bool cursorDrawn = true; // false: the pointer was recorded in the picture (the timeline says so)
    // The screen's picture of each frame; the frame-numbered test pattern when empty.
    std::function<std::shared_ptr<const image::PixelBuffer>(int frame)> screenPicture;
};

// The timeline written by makeStudioTake: screen from 0, the camera alone from 1.0 s, the
// screen again from 1.4 s; the backdrop on from 0 (off throughout without backdropShown); the bubble in the lower right until 1.0 s;
// a click at 0.3 s; the pointer moving from (0.2, 0.5) to the right by 0.01 per frame,
// drawn apart with shape 0 (16 × 24 points, hot spot (1, 1)) at 2 pixels per point, and no
// pointer over the picture from 1.8 s on.
RecordingTimeline studioTimeline(const StudioTake& take);

// Writes the recorded movie at `movie` (a .mov path) and its project folder; fails the
// current test on any error.
void makeStudioTake(const QString& movie, const StudioTake& take = {});

// A test suite whose tests share one take made by makeStudioTake (writing it takes a moment).
class SharedStudioTake : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // The take's movie.
    static const QString& movie();

private:
    static std::unique_ptr<QTemporaryDir> dir_;
    static QString movie_;
};

} // namespace kestrine::test
