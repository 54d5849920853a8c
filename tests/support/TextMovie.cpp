/*
 * Draws timed texts into pictures and encodes those pictures as a movie. The texts visible at a
 * moment form a bit mask, bit i for texts[i]: shownAt() computes it and frameShowing() draws it,
 * for a single picture as for the movie's loop. The ink boxes are measured from the layout's font
 * and positions, not found in the pixels, so they stand even when the writer fails to start.
 */
#include "support/TextMovie.h"

#include "platform/image/PixelBuffer.h"
#include "platform/media/AssetWriter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

namespace kestrine::test {

using namespace platform::media;
using platform::image::PixelBuffer;
using platform::image::PixelFormat;

namespace {

// Drawing and measuring share this font; a change made for one alone would move the ink away from
// its box.
QFont textFont(int pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// The frame that shows exactly the texts whose bits are set in `shown`.
std::shared_ptr<const PixelBuffer> frameShowing(const TextMovieSpec& layout, unsigned shown)
{
    QImage image(layout.width, layout.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(textFont(layout.pixelSize));
    painter.setPen(Qt::black);
    for (std::size_t i = 0; i < layout.texts.size(); ++i) {
        if (shown & (1u << i))
            painter.drawText(QPointF(layout.texts[i].x, layout.texts[i].baseline), layout.texts[i].text);
    }
    // The painter has to finish with the image before its pixels are copied out.
    painter.end();
    // ARGB32 in memory is B, G, R, A on this little-endian machine: the buffer's BGRA.
    auto buffer = PixelBuffer::create(PixelFormat::BGRA, layout.width, layout.height);
    // Copied row by row because the buffer's rows may be longer than width * 4 bytes.
    for (int y = 0; y < layout.height; ++y)
        std::memcpy(buffer->mutableData() + std::size_t(y) * buffer->bytesPerRow(), image.constScanLine(y),
                    std::size_t(layout.width) * 4);
    return buffer;
}

// The bit of every text shown at `t`.
unsigned shownAt(const TextMovieSpec& layout, double t)
{
    unsigned shown = 0;
    for (std::size_t i = 0; i < layout.texts.size(); ++i) {
        // At 10 fps a text from 1 to 2 is in frames 10 to 19; one that starts at 2 takes over at
        // frame 20 with no shared frame. A mask of 32 bits has room for 32 texts.
        if (layout.texts[i].from <= t && t < layout.texts[i].to)
            shown |= 1u << i;
    }
    return shown;
}

} // namespace

std::vector<QRectF> inkBoxes(const TextMovieSpec& layout)
{
    std::vector<QRectF> boxes;
    const QFontMetricsF metrics(textFont(layout.pixelSize));
    for (const ShownText& t : layout.texts) {
        // The font's rectangle is relative to the start of the baseline, with negative y above it,
        // hence the move to the text's position.
        const QRectF ink = metrics.tightBoundingRect(t.text).translated(t.x, t.baseline);
        boxes.push_back(QRectF(ink.x() / layout.width, ink.y() / layout.height, ink.width() / layout.width,
                               ink.height() / layout.height));
    }
    return boxes;
}

std::shared_ptr<const PixelBuffer> textPicture(const TextMovieSpec& layout, double seconds)
{
    return frameShowing(layout, shownAt(layout, seconds));
}

std::vector<QRectF> writeTextMovie(const QString& path, const TextMovieSpec& layout)
{
    std::vector<QRectF> boxes = inkBoxes(layout);

    AssetWriter writer(path, FileType::quickTimeMovie);
    VideoSettings video;
    video.width = layout.width;
    video.height = layout.height;
    video.expectedFrameRate = layout.fps;
    video.averageBitRate = 4'000'000;
    video.maxKeyFrameInterval = 2 * layout.fps;
    auto& input = writer.addVideoInput(video);
    input.setExpectsMediaDataInRealTime(false);
    EXPECT_TRUE(writer.startWriting()) << (writer.error() ? writer.error()->what() : "");
    // EXPECT_TRUE records the failure but does not return.
    if (writer.status() != AssetWriter::Status::writing)
        return boxes;
    writer.startSession(MediaTime::zero());

    // Each combination of shown texts is drawn once and appended as often as it shows.
    std::map<unsigned, std::shared_ptr<const PixelBuffer>> frames;
    // Rounded, since a product can fall just short: 0.29 * 100 gives 28.999… and would be cut to
    // 28.
    const int count = int(std::lround(layout.seconds * layout.fps));
    for (int f = 0; f < count; ++f) {
        const unsigned shown = shownAt(layout, double(f) / layout.fps);
        // A new mask gets a null entry here, filled through the reference. Two overlapping texts
        // need at most four pictures.
        auto& frame = frames[shown];
        if (!frame)
            frame = frameShowing(layout, shown);
        EXPECT_TRUE(input.waitUntilReady(std::chrono::seconds(30)));
        EXPECT_TRUE(input.append(frame, MediaTime(f, layout.fps)));
    }
    // Ends one frame after the last picture's start, so that picture keeps its full time: 100
    // frames at 10 fps start at up to 9.9 s and end at 10 s.
    writer.endSession(MediaTime(count, layout.fps));
    EXPECT_TRUE(writer.finishWriting()) << (writer.error() ? writer.error()->what() : "");
    return boxes;
}

} // namespace kestrine::test
