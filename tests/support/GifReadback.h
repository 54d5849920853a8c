#pragma once
// Reads a GIF back with giflib's own reader (DGifSlurp), so tests check what we write with
// code no one here wrote.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrine::test {

struct GifReadback {
    struct Frame {
        int left = 0, top = 0, width = 0, height = 0;
        int delay = 0;                      // hundredths of a second
        int disposal = 0;                   // DISPOSE_* of giflib
        std::optional<int> transparentIndex;
        bool localPalette = false;
        std::vector<std::array<std::uint8_t, 3>> palette;
        std::vector<std::uint8_t> indices;  // width × height, rows top to bottom

        // The colour at (x, y) of the frame, or none where the pixel is transparent.
        std::optional<std::array<std::uint8_t, 3>> colour(int x, int y) const;
    };

    int width = 0;
    int height = 0;
    std::optional<int> loopCount;           // from the NETSCAPE2.0 extension, when present
    std::vector<Frame> frames;
};

// Throws std::runtime_error with giflib's message when the file cannot be read.
GifReadback readGif(const QString& path);

} // namespace kestrine::test
