/*
 * Draws the numbered pattern and reads the number back from it. Both drawing functions lay down
 * the band and then what is below it, each part as one row copied downward, since neither changes
 * from top to bottom. readFrameNumber() relies on the same bandHeight() and numberBits as the
 * drawing, so these must change together.
 */
#include "platform/capture/synthetic/TestPattern.h"

#include <cstring>

namespace kestrine::platform::capture::TestPattern {

namespace {

void put(std::uint8_t* pixel, Colour c)
{
    pixel[0] = std::uint8_t(c.b);
    pixel[1] = std::uint8_t(c.g);
    pixel[2] = std::uint8_t(c.r);
    pixel[3] = 255;
}

// Rows [from, to) copies of row `from`, once that row is drawn.
void repeatRow(image::PixelBuffer& frame, int from, int to)
{
    const std::uint8_t* first = frame.data() + std::size_t(from) * frame.bytesPerRow();
    for (int y = from + 1; y < to; ++y)
        std::memcpy(frame.mutableData() + std::size_t(y) * frame.bytesPerRow(), first, std::size_t(frame.width()) * 4);
}

void drawBand(image::PixelBuffer& frame, int frameNumber)
{
    const int band = bandHeight(frame.height());
    if (band == 0)
        return;
    std::uint8_t* row = frame.mutableData();
    for (int x = 0; x < frame.width(); ++x) {
        // Maps the column to its block: at width 1920, x = 200 falls in block 1, which shows bit 8
        // of the number.
        const int bit = x * numberBits / frame.width();
        const bool on = (frameNumber >> (numberBits - 1 - bit)) & 1;
        put(row + x * 4, on ? white : Colour{0, 0, 0});
    }
    repeatRow(frame, 0, band);
}

template <class ColourAt>
void drawBelowBand(image::PixelBuffer& frame, ColourAt colourAt)
{
    const int band = bandHeight(frame.height());
    if (band >= frame.height())
        return;
    std::uint8_t* row = frame.mutableData() + std::size_t(band) * frame.bytesPerRow();
    for (int x = 0; x < frame.width(); ++x)
        put(row + x * 4, colourAt(x));
    repeatRow(frame, band, frame.height());
}

} // namespace

void draw(image::PixelBuffer& frame, int frameNumber)
{
    drawBand(frame, frameNumber);
    // The index stays within 0 to 3 because x is below the width; at 1920, x = 480 starts the
    // second field.
    drawBelowBand(frame, [&](int x) { return fieldColours[x * 4 / frame.width()]; });
}

void drawSolid(image::PixelBuffer& frame, int frameNumber, Colour colour)
{
    drawBand(frame, frameNumber);
    drawBelowBand(frame, [colour](int) { return colour; });
}

std::shared_ptr<image::PixelBuffer> make(int width, int height, int frameNumber)
{
    auto frame = image::PixelBuffer::create(image::PixelFormat::BGRA, width, height);
    draw(*frame, frameNumber);
    return frame;
}

int readFrameNumber(const image::PixelBuffer& frame)
{
    if (frame.format() != image::PixelFormat::BGRA)
        return -1;
    const int y = bandHeight(frame.height()) / 2;
    int n = 0;
    for (int bit = 0; bit < numberBits; ++bit) {
        // The middle of the block, away from edges that coding may blur: at width 1920, block 0 is
        // read at x = 96 and block 9 at x = 1824.
        const int x = (2 * bit + 1) * frame.width() / (2 * numberBits);
        const std::uint8_t* p = frame.data() + std::size_t(y) * frame.bytesPerRow() + std::size_t(x) * 4;
        const int level = (p[0] + p[1] + p[2]) / 3;
        // An average of 81 to 174 is neither clearly black nor clearly white, and one such block
        // voids the whole number.
        if (level > 80 && level < 175)
            return -1;
        n = (n << 1) | (level >= 175 ? 1 : 0);
    }
    return n;
}

} // namespace kestrine::platform::capture::TestPattern
