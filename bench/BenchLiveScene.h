#pragma once
// The live recording's picture as the benchmarks draw it: a 2560 × 1600 screen with detail
// everywhere, zoomed by 1.5, the camera bubble and the pointer just clicked.
#include "core/look/SystemCursorBook.h"
#include "core/render/FrameRenderer.h"
#include "platform/image/PixelBuffer.h"

#include <memory>
#include <optional>

namespace kestrine::bench {

// A screen with detail everywhere: a gradient crossed by thin lines, as text would be.
inline std::shared_ptr<platform::image::PixelBuffer> liveScreen(int w, int h)
{
    auto b = platform::image::PixelBuffer::create(platform::image::PixelFormat::BGRA, w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b->mutableData() + b->bytesPerRow() * std::size_t(y);
        for (int x = 0; x < w; ++x) {
            const bool ink = (y % 24) < 3 && (x / 7) % 6 != 0;
            row[x * 4 + 0] = ink ? 30 : std::uint8_t(192 - 128 * x / w);
            row[x * 4 + 1] = ink ? 30 : std::uint8_t(255 * y / h);
            row[x * 4 + 2] = ink ? 30 : std::uint8_t(255 * x / w);
            row[x * 4 + 3] = 255;
        }
    }
    return b;
}

inline std::shared_ptr<platform::image::PixelBuffer> liveCamera(int w, int h)
{
    auto b = platform::image::PixelBuffer::create(platform::image::PixelFormat::BGRA, w, h);
    b->fill(150, 120, 100, 255);
    return b;
}

// The drawn standard arrow at 1.5 times its size, just clicked (a ring around it).
inline CursorDraw livePointer()
{
    const auto arrow = SystemCursorBook::arrow();
    CursorDraw draw;
    draw.sprites = CursorSprites({arrow->first}, {{0, arrow->second}});
    draw.style = CursorStyle();
    draw.pixelsPerPoint = 2;
    draw.frame.point = QPointF(0.55, 0.6);
    draw.frame.clickAges = {0.1};
    draw.frame.press = 0.9;
    return draw;
}

struct LiveScene {
    std::shared_ptr<platform::image::PixelBuffer> screenFrame = liveScreen(2560, 1600);
    FrameRenderer::Bubble bubble{liveCamera(1280, 720), QRectF(0.8, 0.72, 0.16, 0.24)};
    QRectF crop{0.2, 0.25, 1 / 1.5, 1 / 1.5};
    std::optional<CursorDraw> cursor = livePointer();
};

} // namespace kestrine::bench
