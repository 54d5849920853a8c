#pragma once
// The one drawing object of the program: it owns the render context (sRGB, nothing kept
// between frames) and offers the picture operations every drawing step is built from. It is
// immutable after construction and used from several threads at once; owners share it through
// std::shared_ptr. FrameProbe beside it tells whether a captured camera frame is still black.
#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/RenderContext.h"

#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrine {

struct CursorDraw;

class FrameRenderer {
public:
    FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    const platform::image::RenderContext& context() const { return context_; }

    // `source` fitted into `target` keeping its aspect, centred, black bars around it.
    void render(const std::shared_ptr<const platform::image::PixelBuffer>& source,
                platform::image::PixelBuffer& target) const;
    // `image` over (0, 0, target width, target height) as it is: no fitting, no background.
    void render(const platform::image::Image& image, platform::image::PixelBuffer& target) const;
    // `source` fitted into `size` over black; extent exactly (0, 0, size).
    platform::image::Image fitted(const std::shared_ptr<const platform::image::PixelBuffer>& source,
                                  QSizeF size) const;
    // `picture` scaled to cover `rect` and centred on it, what sticks out cropped; extent `rect`.
    // An empty picture gives opaque black.
    static platform::image::Image filling(const platform::image::Image& picture, const QRectF& rect);
    // The picture behind the screen card, made once per output size: the desktop picture
    // covered into the size and blurred, or without one the built-in diagonal gradient.
    // Nothing when the picture cannot be made.
    std::optional<platform::image::Bitmap> makeBackdrop(const std::optional<platform::image::Bitmap>& wallpaper,
                                                        QSizeF size) const;
    // The equal-weight blend of motion-blur sub-frames.
    static platform::image::Image average(const std::vector<platform::image::Image>& pictures);

private:
    platform::image::RenderContext context_;

public:
    // ---- Pointer drawing (CursorDrawing.cpp) ----

    // A disk of `radius` pixels around `center` in `color`, its edge a soft ramp 1.5 px wide
    // centred on the radius; extent the square 4 px wider than the diameter.
    static platform::image::Image disk(QPointF center, double radius, const platform::image::Color& color);
    // `base` with the click effects of `draw` and then its pointer on top, the hot spot at
    // `at` (output pixels, origin bottom left). `scale` is output pixels per recorded-screen
    // pixel at this frame. `base` itself when nothing is to be drawn: no sprite, a pointer
    // faded out, or one drawn under 2 px high.
    static platform::image::Image drawCursor(const CursorDraw& draw, QPointF at, double scale,
                                             const platform::image::Image& base);
};

namespace FrameProbe {

// True when every pixel of a 12 × 12 grid spread over the frame (corners included) has red,
// green and blue at or below `threshold`. Only BGRA frames can be black; others give false.
bool isNearlyBlack(const platform::image::PixelBuffer& buffer, std::uint8_t threshold);

} // namespace FrameProbe

} // namespace kestrine
