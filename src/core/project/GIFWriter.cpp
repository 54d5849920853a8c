#include "core/project/GIFWriter.h"

#include "core/render/EditorError.h"
#include "platform/image/GifWriter.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/MediaError.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace kestrine::GIFWriter {

namespace image = platform::image;
namespace media = platform::media;

std::vector<double> frameTimes(const media::MediaTimeRange& range, int frameRate)
{
    if (frameRate < 1)
        throw std::invalid_argument("GIF frame rate below 1");
    const double step = 1.0 / frameRate;
    const double start = range.start.seconds();
    const double end = range.end().seconds();
    const double n = std::floor((end - start) / step);
    const std::size_t count = n >= 2 ? std::size_t(n) : 1;
    std::vector<double> times;
    times.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        times.push_back(start + double(i) * step);
    return times;
}

int frameDelayHundredths(std::size_t index, int frameRate)
{
    if (frameRate < 1)
        throw std::invalid_argument("GIF frame rate below 1");
    // round(n × 100 / rate) in whole numbers, halves upwards.
    const auto startOf = [frameRate](std::uint64_t n) {
        return (200 * n + std::uint64_t(frameRate)) / (2 * std::uint64_t(frameRate));
    };
    return int(startOf(index + 1) - startOf(index));
}

QSizeF maximumSize(const GIFOptions& options)
{
    return QSizeF(options.width, 4.0 * options.width);
}

namespace {

void writeFrames(const FrameSource& frames, const std::vector<double>& times, const GIFOptions& options,
                 const QString& path, const Progress& progress, const std::stop_token& stop)
{
    // The platform writer puts the frames into a temporary file beside `path` and moves it
    // there only once complete, so an earlier file at the path survives until then and a
    // failure or a cancel leaves no partial GIF behind. That is why nothing is removed here.
    image::GifWriter writer;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (stop.stop_requested())
            throw media::MediaError(media::MediaError::Code::cancelled, QStringLiteral("The GIF export was cancelled."));
        const image::Bitmap frame = frames(media::MediaTime::fromSeconds(times[i], media::secondsTimescale));
        if (!writer.isOpen()) {
            try {
                writer.open(path, frame.width(), frame.height(), options.loops ? 0 : 1);
            } catch (const std::exception&) {
                throw EditorError::cannotExport(QStringLiteral("can't create the GIF file"));
            }
        }
        try {
            writer.addFrame(frame, frameDelayHundredths(i, options.frameRate) / 100.0);
        } catch (const std::exception&) {
            // A write failure ends the file; a frame of another size cannot be stored either.
            throw EditorError::cannotExport(QStringLiteral("the GIF couldn't be saved"));
        }
        if (progress)
            progress(double(i + 1) / double(times.size()));
    }
    try {
        writer.finish();
    } catch (const std::exception&) {
        throw EditorError::cannotExport(QStringLiteral("the GIF couldn't be saved"));
    }
}

} // namespace

void write(const FrameSource& frames, const media::MediaTimeRange& range, const GIFOptions& options,
           const QString& path, const Progress& progress, std::stop_token stop)
{
    if (options.width < 1)
        throw std::invalid_argument("GIF width below 1");
    const std::vector<double> times = frameTimes(range, options.frameRate);
    try {
        writeFrames(frames, times, options, path, progress, stop);
    } catch (const EditorError&) {
        throw;
    } catch (const media::MediaError&) {
        throw; // a frame that could not be made, or the cancellation
    } catch (...) {
        // Anything else (memory running out while a frame is made or quantised, ...) is a
        // failed export like any other; the writer has already dropped its temporary file.
        throw EditorError::cannotExport(QStringLiteral("the GIF couldn't be saved"));
    }
}

void write(const std::shared_ptr<const media::Asset>& asset,
           const std::shared_ptr<const media::VideoComposition>& videoComposition, const media::MediaTimeRange& range,
           const GIFOptions& options, const QString& path, const Progress& progress, std::stop_token stop)
{
    media::ImageGenerator generator(asset);
    if (videoComposition)
        generator.setVideoComposition(videoComposition);
    generator.setAppliesPreferredTrackTransform(true);
    generator.setMaximumSize(maximumSize(options));
    generator.setRequestedTimeToleranceBefore(media::MediaTime(1, 120));
    generator.setRequestedTimeToleranceAfter(media::MediaTime(1, 120));
    write([&](const media::MediaTime& t) { return generator.image(t); }, range, options, path, progress,
          std::move(stop));
}

} // namespace kestrine::GIFWriter
