#pragma once
// The picture of synthetic cameras and screens, which tests read back: a band at the top
// quarter holds the frame number as 10 black or white blocks (bit 9 first, so numbers count
// modulo 1024); below it four fields of fieldColours, left to right. A flash frame keeps the
// band and is white below it.
#include "platform/image/PixelBuffer.h"

#include <memory>

namespace kestrine::platform::capture::TestPattern {

// Opaque colours, 0…255.
struct Colour {
    int r, g, b;
};
inline constexpr Colour fieldColours[4] = {{230, 40, 40}, {40, 200, 60}, {50, 70, 220}, {235, 235, 235}};
inline constexpr Colour white{255, 255, 255};
inline constexpr int numberBits = 10;

inline constexpr int bandHeight(int frameHeight)
{
    return frameHeight / 4;
}

// Draws the pattern into a BGRA frame.
void draw(image::PixelBuffer& frame, int frameNumber);
// The band over one colour instead of the fields (white: the flash frame).
void drawSolid(image::PixelBuffer& frame, int frameNumber, Colour colour);
// A new BGRA frame with the pattern.
std::shared_ptr<image::PixelBuffer> make(int width, int height, int frameNumber);
// The frame number an upright, unscaled (or decoded) pattern shows; -1 when the band cannot be read.
int readFrameNumber(const image::PixelBuffer& frame);

} // namespace kestrine::platform::capture::TestPattern
