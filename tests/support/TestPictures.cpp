/*
 * Computes test pictures as opaque RGBA bytes and hands them to Bitmap. The results depend on the
 * arguments alone, so a test can work out the expected pixels again.
 */
#include "support/TestPictures.h"

#include <QDir>

#include <cmath>
#include <random>
#include <set>

namespace kestrine::test {

using platform::image::Bitmap;

std::array<std::uint8_t, 3> gradientColour(int width, int height, int x, int y)
{
    // Dividing by width - 1 lets the last column reach exactly 1, so red runs from 0 to 255 and
    // blue from 192 to 64. A single column would divide by zero and uses 0.
    const double fx = width > 1 ? double(x) / (width - 1) : 0;
    const double fy = height > 1 ? double(y) / (height - 1) : 0;
    return {std::uint8_t(std::lround(fx * 255)), std::uint8_t(std::lround(fy * 255)),
            std::uint8_t(std::lround(192 - fx * 128))};
}

Bitmap gradientPicture(int width, int height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto c = gradientColour(width, height, x, y);
            std::uint8_t* p = pixels.data() + (std::size_t(y) * width + x) * 4;
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    return Bitmap(width, height, std::move(pixels));
}

Bitmap palettePicture(int width, int height, int count, int cell, unsigned seed,
                      std::vector<std::array<std::uint8_t, 3>>* colours)
{
    std::mt19937 random(seed);
    std::set<std::array<std::uint8_t, 3>> seen;
    std::vector<std::array<std::uint8_t, 3>> picked;
    // Duplicates are drawn again, so `count` must not exceed the 16777216 colours there are, or
    // this never ends.
    while (int(picked.size()) < count) {
        const std::array<std::uint8_t, 3> c{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
        if (seen.insert(c).second)
            picked.push_back(c);
    }
    // Counts whole cells. With width 10 and cell 4 this is 2, so the cut-off third cell has index
    // 2, the same as the first cell of the next row. At least 1 when a cell is wider than the
    // picture.
    const int perRow = std::max(1, width / cell);
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int k = ((y / cell) * perRow + x / cell) % count;
            std::uint8_t* p = pixels.data() + (std::size_t(y) * width + x) * 4;
            p[0] = picked[k][0];
            p[1] = picked[k][1];
            p[2] = picked[k][2];
            p[3] = 255;
        }
    if (colours)
        *colours = picked;
    return Bitmap(width, height, std::move(pixels));
}

void keepPicture(const QImage& picture, const QString& name)
{
    const QString folder = qEnvironmentVariable("KESTRINE_WINDOW_PICTURES");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace kestrine::test
