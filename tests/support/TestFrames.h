#pragma once
// Synthetic screen and camera frames for the drawing tests: BGRA pixel buffers made at test
// time whose colours say where each pixel came from.
#include "platform/image/PixelBuffer.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kestrine::test {

// A screen whose colour follows the position (gradientColour of TestPictures.h: red grows
// to the right, green downwards, blue falls to the right), so resampled pixels still say
// which screen point they show.
std::shared_ptr<platform::image::PixelBuffer> testScreen(int width, int height);

// The same gradient with two windows on it, one of them full of fine text-like lines, for
// blur tests and for looking at.
std::shared_ptr<platform::image::PixelBuffer> desktopScreen(int width, int height);
// Where desktopScreen puts its lined window, normalised with the origin at the top left.
inline constexpr double kTextWindow[4] = {0.08, 0.1, 0.4, 0.45}; // x, y, width, height

// A camera frame: a blue-grey backdrop, a round face in the middle and a green square in
// the top-left quarter (so a mirrored picture shows it on the right).
std::shared_ptr<platform::image::PixelBuffer> testCamera(int width, int height);
inline constexpr std::array<std::uint8_t, 3> kCameraBackdrop{70, 90, 120};
inline constexpr std::array<std::uint8_t, 3> kCameraFace{230, 180, 150};
inline constexpr std::array<std::uint8_t, 3> kCameraMark{40, 200, 60};

// Pixel (x, y) of a BGRA buffer counted from its top-left corner, as (r, g, b, a).
std::array<int, 4> bufferPixel(const platform::image::PixelBuffer& buffer, int x, int y);

// Writes the buffer as NAME.png into the folder named by KESTRINE_TEST_PICTURES, when it is
// set, so a person can look at what a test drew.
void savePicture(const std::shared_ptr<const platform::image::PixelBuffer>& buffer, const char* name);

} // namespace kestrine::test
