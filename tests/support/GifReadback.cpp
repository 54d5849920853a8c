/*
 * Decodes a whole GIF with giflib and copies what tests need into plain structures that outlive
 * the library's handle. Each image becomes one frame with its own offset, timing, palette and
 * colour indices; frames are not composed onto the canvas. The loop count is gathered from the
 * extension blocks along the way.
 */
#include "support/GifReadback.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrine::test {

std::optional<std::array<std::uint8_t, 3>> GifReadback::Frame::colour(int x, int y) const
{
    const int index = indices.at(std::size_t(y) * width + x);
    if (transparentIndex && index == *transparentIndex)
        return std::nullopt;
    // A checked access: an index beyond the palette throws instead of reading past it.
    return palette.at(index);
}

GifReadback readGif(const QString& path)
{
    int error = 0;
    GifFileType* raw = DGifOpenFileName(path.toLocal8Bit().constData(), &error);
    if (!raw)
        throw std::runtime_error("cannot open GIF: " + std::string(GifErrorString(error)));
    const auto close = [](GifFileType* g) { int e = 0; DGifCloseFile(g, &e); };
    // Closes the file on every way out, including the throw below and one from a failed
    // allocation.
    std::unique_ptr<GifFileType, decltype(close)> gif(raw, close);
    if (DGifSlurp(gif.get()) != GIF_OK)
        throw std::runtime_error("cannot read GIF: " + std::string(GifErrorString(gif->Error)));

    GifReadback result;
    result.width = gif->SWidth;
    result.height = gif->SHeight;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GifReadback::Frame frame;
        frame.left = image.ImageDesc.Left;
        frame.top = image.ImageDesc.Top;
        frame.width = image.ImageDesc.Width;
        frame.height = image.ImageDesc.Height;
        GraphicsControlBlock control{};
        // Without a graphics control block the frame keeps its defaults: no delay, disposal 0 and
        // no transparent index.
        if (DGifSavedExtensionToGCB(gif.get(), i, &control) == GIF_OK) {
            frame.delay = control.DelayTime;
            frame.disposal = control.DisposalMode;
            if (control.TransparentColor != NO_TRANSPARENT_COLOR)
                frame.transparentIndex = control.TransparentColor;
        }
        // A frame's own colour map takes precedence over the global one; with neither, the palette
        // stays empty.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        frame.localPalette = image.ImageDesc.ColorMap != nullptr;
        if (map)
            for (int k = 0; k < map->ColorCount; ++k)
                frame.palette.push_back({map->Colors[k].Red, map->Colors[k].Green, map->Colors[k].Blue});
        // Copied, because giflib frees the raster when the handle is closed.
        frame.indices.assign(image.RasterBits, image.RasterBits + std::size_t(frame.width) * frame.height);

        // The loop count travels as an application block "NETSCAPE2.0" followed by a
        // sub-block {1, count low byte, count high byte}.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& app = image.ExtensionBlocks[e];
            const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
            if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11
                && std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && sub.ByteCount >= 3 && sub.Bytes[0] == 1)
                result.loopCount = sub.Bytes[1] | (sub.Bytes[2] << 8);
        }
        result.frames.push_back(std::move(frame));
    }
    return result;
}

} // namespace kestrine::test
