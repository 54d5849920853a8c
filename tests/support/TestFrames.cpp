/*
 * Draws synthetic frames straight into BGRA memory through put and fillRect. Later rectangles
 * cover earlier ones, so the order of the calls decides what shows.
 */
#include "support/TestFrames.h"

#include "support/TestPictures.h"

#include "platform/image/ImageFile.h"

#include <QDir>

#include <cmath>
#include <cstdlib>

namespace kestrine::test {

using platform::image::PixelBuffer;
using platform::image::PixelFormat;

namespace {

// Takes RGB and stores BGRA, opaque. There is no range check, so x and y must lie inside the
// buffer; fillRect clips before it calls this.
void put(PixelBuffer& b, int x, int y, std::array<std::uint8_t, 3> c)
{
    std::uint8_t* p = b.mutableData() + b.bytesPerRow() * std::size_t(y) + std::size_t(x) * 4;
    p[0] = c[2];
    p[1] = c[1];
    p[2] = c[0];
    p[3] = 255;
}

// x1 and y1 are exclusive, and an empty or reversed rectangle draws nothing.
void fillRect(PixelBuffer& b, int x0, int y0, int x1, int y1, std::array<std::uint8_t, 3> c)
{
    for (int y = std::max(y0, 0); y < std::min(y1, b.height()); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, b.width()); ++x)
            put(b, x, y, c);
}

} // namespace

std::shared_ptr<PixelBuffer> testScreen(int width, int height)
{
    auto b = PixelBuffer::create(PixelFormat::BGRA, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            put(*b, x, y, gradientColour(width, height, x, y));
    return b;
}

std::shared_ptr<PixelBuffer> desktopScreen(int width, int height)
{
    auto b = testScreen(width, height);
    const int W = width, H = height;
    // The unit for title bars and line spacing: 27 for a height of 1080. The floor of 4 keeps bar
    // / 2 and the loop step below above zero on small screens.
    const int bar = std::max(H / 40, 4);
    // A dark window at the lower right with a title bar.
    fillRect(*b, W * 50 / 100, H * 48 / 100, W * 93 / 100, H * 90 / 100, {38, 40, 46});
    fillRect(*b, W * 50 / 100, H * 48 / 100, W * 93 / 100, H * 48 / 100 + bar, {70, 72, 80});
    for (int k = 0; k < 6; ++k)
        fillRect(*b, W * 53 / 100, H * 55 / 100 + k * bar * 2, W * (70 + 3 * (k % 3)) / 100,
                 H * 55 / 100 + k * bar * 2 + bar / 2, {120, 200, 140});
    // A white window with lines of dark "text": one-pixel detail that any blur removes.
    const int x0 = int(W * kTextWindow[0]), y0 = int(H * kTextWindow[1]);
    const int x1 = int(W * (kTextWindow[0] + kTextWindow[2])), y1 = int(H * (kTextWindow[1] + kTextWindow[3]));
    fillRect(*b, x0, y0, x1, y1, {250, 250, 250});
    fillRect(*b, x0, y0, x1, y0 + bar, {210, 212, 218});
    // One text line per bar, bar / 3 high but at least 2 pixels. The first test leaves a gap of 3
    // pixels in every 15, shifted as y grows; the second adds wider-spaced gaps that scale with
    // bar.
    for (int y = y0 + bar * 2; y + 4 < y1; y += bar)
        for (int x = x0 + bar; x < x1 - bar; ++x)
            if ((x / 3 + y / 7) % 5 != 0 && ((x * 7) / bar) % 9 != 0)
                fillRect(*b, x, y, x + 1, y + std::max(bar / 3, 2), {30, 30, 36});
    return b;
}

std::shared_ptr<PixelBuffer> testCamera(int width, int height)
{
    auto b = PixelBuffer::create(PixelFormat::BGRA, width, height);
    // The radius is 0.3 of the shorter side, so the face stays round: 640 × 480 gives 144. The 0.5
    // below measures from pixel centres.
    const double cx = width / 2.0, cy = height / 2.0, r = std::min(width, height) * 0.3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            put(*b, x, y, std::sqrt(dx * dx + dy * dy) < r ? kCameraFace : kCameraBackdrop);
        }
    // Drawn last because it overlaps the face: at 640 × 480 it covers x 80 to 239 and y 60 to 179.
    fillRect(*b, width / 8, height / 8, width * 3 / 8, height * 3 / 8, kCameraMark);
    return b;
}

std::array<int, 4> bufferPixel(const PixelBuffer& b, int x, int y)
{
    const std::uint8_t* p = b.data() + b.bytesPerRow() * std::size_t(y) + std::size_t(x) * 4;
    return {p[2], p[1], p[0], p[3]};
}

void savePicture(const std::shared_ptr<const PixelBuffer>& buffer, const char* name)
{
    const char* dir = std::getenv("KESTRINE_TEST_PICTURES");
    if (!dir || !*dir)
        return;
    const QDir folder(QString::fromLocal8Bit(dir));
    QDir().mkpath(folder.path());
    platform::image::ImageFile::writePNG(buffer, folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png")));
}

} // namespace kestrine::test
