#pragma once
// Writes an animated GIF one frame at a time: every frame the same size, each with its own
// palette of up to 256 colours (ColorQuantizer), its own delay in hundredths of a second, and
// an optional loop count. The file appears at its path only when finish() succeeds: until then
// the frames go to a temporary file beside it, so a failed or cancelled write leaves whatever
// was at the path untouched and no partial file behind.
#include "platform/image/Bitmap.h"
#include "platform/image/ColorQuantizer.h"

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrine::platform::image {

// A GIF could not be written. cannotCreate: the output could not be started (nothing was
// written); cannotSave: writing or completing it failed (nothing was left at the path).
class GifWriteError : public std::runtime_error {
public:
    enum class Kind { cannotCreate, cannotSave };
    GifWriteError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class GifWriter {
public:
    using Dither = ColorQuantizer::Dither;

    GifWriter();
    // An unfinished file is cancelled.
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Starts a GIF of width × height pixels (1 to 65535 each) at `path`. `loopCount`: 0
    // repeats forever, n > 0 repeats n more times, none plays once. Throws GifWriteError
    // (cannotCreate) when the file cannot be started, std::invalid_argument for bad sizes
    // or counts, std::logic_error when already open.
    void open(const QString& path, int width, int height, std::optional<int> loopCount,
              Dither dither = Dither::ordered);

    // Quantises and appends one frame (not null, the GIF's size) shown for `delaySeconds`,
    // stored as delayHundredths(delaySeconds). Bad arguments throw std::invalid_argument and
    // change nothing; a failed write throws GifWriteError (cannotSave) and ends the writing.
    void addFrame(const Bitmap& frame, double delaySeconds);

    // Completes the file and moves it to the path, replacing what was there. Throws
    // GifWriteError (cannotSave) when that fails, and std::logic_error when no frame was
    // added; the writing ends either way.
    void finish();

    // Drops the file being written; the path keeps whatever it held before. Safe to call
    // at any time.
    void cancel();

    bool isOpen() const;
    int frameCount() const;

    // Seconds to whole hundredths, rounded to the nearest (1/15 s → 7), at most 65535.
    // Negative or not finite seconds throw std::invalid_argument.
    static int delayHundredths(double seconds);

private:
    struct Output;
    std::unique_ptr<Output> out_;
    ColorQuantizer quantizer_;
};

} // namespace kestrine::platform::image
