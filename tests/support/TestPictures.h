#pragma once
// Pictures made at test time for the image tests.
#include "platform/image/Bitmap.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace kestrine::test {

// A smooth opaque gradient in which all three channels vary (far more than 256 colours):
// red follows x, green follows y, blue falls from 192 to 64 along x.
platform::image::Bitmap gradientPicture(int width, int height);

// The colour of gradientPicture at (x, y).
std::array<std::uint8_t, 3> gradientColour(int width, int height, int x, int y);

// `count` distinct opaque colours (picked pseudo-randomly from `seed`), laid out in
// `cell` × `cell` squares row by row and repeated to fill the picture; `colours` receives them.
platform::image::Bitmap palettePicture(int width, int height, int count, int cell, unsigned seed,
                                       std::vector<std::array<std::uint8_t, 3>>* colours = nullptr);

// Writes a picture of a window to KESTRINE_WINDOW_PICTURES/<name>.png when that folder is set,
// for a person to look at.
void keepPicture(const QImage& picture, const QString& name);

} // namespace kestrine::test
