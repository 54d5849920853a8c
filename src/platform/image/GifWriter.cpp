#include "platform/image/GifWriter.h"

#include "platform/foundation/FileOps.h"

#include <gif_lib.h>

#include <cmath>

namespace kestrine::platform::image {

namespace {

std::string giflibError(int code)
{
    const char* text = GifErrorString(code);
    return text ? std::string(text) : "GIF error " + std::to_string(code);
}

} // namespace

// The file being written: the temporary beside the path (FileOps::Replacement, whose name the
// sweep of leftovers knows) and giflib's encoder writing to it through a buffer.
struct GifWriter::Output {
    FileOps::Replacement file;
    QByteArray buffer;
    std::string writeError; // the first failed write's reason; nothing is written after it
    GifFileType* gif = nullptr;
    int width = 0;
    int height = 0;
    int frames = 0;
    Dither dither = Dither::ordered;
    ColorMapObject colourMap{};
    GifColorType colours[256]{};

    explicit Output(const QString& path) : file(path) {}

    // Hands the buffered bytes to the file; false once a write has failed.
    bool flush()
    {
        if (!writeError.empty())
            return false;
        try {
            file.write(buffer);
        } catch (const FileOps::FileError& e) {
            writeError = e.what();
        }
        buffer.clear();
        return writeError.empty();
    }

    // giflib hands its output here; it must not throw through giflib, so a failure is kept.
    static int receive(GifFileType* gif, const GifByteType* bytes, int length)
    {
        auto* out = static_cast<Output*>(gif->UserData);
        try {
            out->buffer.append(reinterpret_cast<const char*>(bytes), length);
        } catch (const std::bad_alloc&) {
            out->writeError = "out of memory";
        }
        if (!out->writeError.empty() || (out->buffer.size() >= (1 << 16) && !out->flush()))
            return 0;
        return length;
    }

    // Ends the encoder; false (with `error` set) when it could not write the trailer.
    bool closeEncoder(int& error)
    {
        if (!gif)
            return true;
        const int result = EGifCloseFile(gif, &error);
        gif = nullptr;
        return result == GIF_OK;
    }

    ~Output()
    {
        int ignored = 0;
        closeEncoder(ignored); // the file's temporary goes with it
    }
};

GifWriter::GifWriter() = default;

GifWriter::~GifWriter()
{
    cancel();
}

bool GifWriter::isOpen() const
{
    return out_ != nullptr;
}

int GifWriter::frameCount() const
{
    return out_ ? out_->frames : 0;
}

int GifWriter::delayHundredths(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        throw std::invalid_argument("a GIF frame delay must be a finite number of seconds, not negative");
    const double hundredths = std::round(seconds * 100);
    return hundredths > 65535 ? 65535 : int(hundredths);
}

void GifWriter::open(const QString& path, int width, int height, std::optional<int> loopCount, Dither dither)
{
    if (out_)
        throw std::logic_error("the GIF writer is already writing a file");
    if (width < 1 || width > 65535 || height < 1 || height > 65535)
        throw std::invalid_argument("a GIF must be 1 to 65535 pixels wide and high");
    if (loopCount && (*loopCount < 0 || *loopCount > 65535))
        throw std::invalid_argument("a GIF loop count must be 0 to 65535");

    const auto fail = [&](const std::string& why) {
        throw GifWriteError(GifWriteError::Kind::cannotCreate,
                            "can't create the GIF file " + path.toStdString() + ": " + why);
    };
    std::unique_ptr<Output> out;
    try {
        out = std::make_unique<Output>(path);
    } catch (const FileOps::FileError& e) {
        fail(e.what());
    }
    out->width = width;
    out->height = height;
    out->dither = dither;

    int error = 0;
    out->gif = EGifOpen(out.get(), Output::receive, &error);
    if (!out->gif)
        fail(giflibError(error));
    EGifSetGifVersion(out->gif, true);
    // No global palette: every frame carries its own.
    if (EGifPutScreenDesc(out->gif, width, height, 8, 0, nullptr) != GIF_OK)
        fail(giflibError(out->gif->Error));
    if (loopCount) {
        // The application extension browsers read as the repeat count.
        const GifByteType repeat[3] = {1, GifByteType(*loopCount & 0xff), GifByteType((*loopCount >> 8) & 0xff)};
        if (EGifPutExtensionLeader(out->gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK
            || EGifPutExtensionBlock(out->gif, 11, "NETSCAPE2.0") != GIF_OK
            || EGifPutExtensionBlock(out->gif, 3, repeat) != GIF_OK
            || EGifPutExtensionTrailer(out->gif) != GIF_OK)
            fail(giflibError(out->gif->Error));
    }
    out->colourMap.Colors = out->colours;
    out_ = std::move(out);
}

void GifWriter::addFrame(const Bitmap& frame, double delaySeconds)
{
    if (!out_)
        throw std::logic_error("the GIF writer has no open file");
    Output& out = *out_;
    if (frame.isNull() || frame.width() != out.width || frame.height() != out.height)
        throw std::invalid_argument("a GIF frame must be " + std::to_string(out.width) + " × "
                                    + std::to_string(out.height) + " pixels");
    const int delay = delayHundredths(delaySeconds);

    quantizer_.quantize(frame, out.dither);

    // Palettes come in powers of two; entries past the used ones stay black.
    const int used = quantizer_.paletteSize();
    int bits = 1;
    while ((1 << bits) < used)
        ++bits;
    for (int k = 0; k < (1 << bits); ++k) {
        const ColorQuantizer::Rgb c = k < used ? quantizer_.palette()[k] : ColorQuantizer::Rgb{};
        out.colours[k] = GifColorType{c.r, c.g, c.b};
    }
    out.colourMap.ColorCount = 1 << bits;
    out.colourMap.BitsPerPixel = bits;
    out.colourMap.SortFlag = false;

    // Every frame covers the whole picture; clearing to the background before the next one
    // keeps earlier frames from showing through its transparent pixels.
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_BACKGROUND;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = quantizer_.transparentIndex().value_or(NO_TRANSPARENT_COLOR);
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);

    bool written = EGifPutExtension(out.gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK
                && EGifPutImageDesc(out.gif, 0, 0, out.width, out.height, false, &out.colourMap) == GIF_OK;
    std::uint8_t* row = quantizer_.indices();
    for (int y = 0; written && y < out.height; ++y, row += out.width)
        written = EGifPutLine(out.gif, row, out.width) == GIF_OK;
    if (!written) {
        const std::string why = out.writeError.empty() ? giflibError(out.gif->Error) : out.writeError;
        cancel();
        throw GifWriteError(GifWriteError::Kind::cannotSave, "the GIF couldn't be saved: " + why);
    }
    ++out.frames;
}

void GifWriter::finish()
{
    if (!out_)
        throw std::logic_error("the GIF writer has no open file");
    if (out_->frames == 0) {
        cancel();
        throw std::logic_error("a GIF needs at least one frame");
    }
    std::unique_ptr<Output> out = std::move(out_);
    int error = 0;
    if (!out->closeEncoder(error))
        throw GifWriteError(GifWriteError::Kind::cannotSave,
                            "the GIF couldn't be saved: " + (out->writeError.empty() ? giflibError(error) : out->writeError));
    if (!out->flush())
        throw GifWriteError(GifWriteError::Kind::cannotSave, "the GIF couldn't be saved: " + out->writeError);
    try {
        out->file.replace();
    } catch (const FileOps::FileError& e) {
        throw GifWriteError(GifWriteError::Kind::cannotSave, std::string("the GIF couldn't be saved: ") + e.what());
    }
}

void GifWriter::cancel()
{
    out_.reset();
}

} // namespace kestrine::platform::image
