#pragma once
// Movies that show text, made at test time for the sensitive-text scan: lines drawn with Qt's
// text engine in a large clear font, black on white, each for a stretch of time, written as
// H.264 with the movie layer's writer.
#include "platform/image/PixelBuffer.h"

#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

namespace kestrine::test {

struct ShownText {
    QString text;
    double x = 0;        // left edge of the text, pixels
    double baseline = 0; // pixels from the top
    double from = 0;     // shown while from <= t < to, seconds
    double to = 0;
};

struct TextMovieSpec {
    int width = 1280;
    int height = 720;
    int fps = 10;
    double seconds = 10;
    int pixelSize = 40;
    std::vector<ShownText> texts;
};

// Writes the movie; fails the running test on a writer error. Returns each text's ink box,
// normalised to the picture with the origin at the top left, in the order given.
std::vector<QRectF> writeTextMovie(const QString& path, const TextMovieSpec& layout);

// Each text's ink box, as writeTextMovie() returns them.
std::vector<QRectF> inkBoxes(const TextMovieSpec& layout);
// The movie's picture at `seconds` (BGRA), for movies written another way.
std::shared_ptr<const platform::image::PixelBuffer> textPicture(const TextMovieSpec& layout, double seconds);

} // namespace kestrine::test
