#pragma once
// Draws caption boxes: white bold text, centred, wrapped at 84 % of the frame width, on a
// rounded translucent black box. Each (frame width, text) is drawn once and kept; one lock
// makes the lookup, drawing and keeping a single step, so video-composition threads share one
// renderer.
#include "platform/image/Image.h"

#include <QSizeF>
#include <QString>

#include <mutex>
#include <unordered_map>

namespace kestrine {

class CaptionRenderer {
public:
    CaptionRenderer() = default;
    CaptionRenderer(const CaptionRenderer&) = delete;
    CaptionRenderer& operator=(const CaptionRenderer&) = delete;

    // The caption box for a frame `frameWidth` pixels wide; extent (0, 0, box width, box
    // height). An empty picture when it cannot be drawn.
    platform::image::Image render(const QString& text, double frameWidth);
    // `frame` (of `size` pixels) with the caption centred across it, its bottom edge 20 % of
    // the height above the frame's bottom on portrait frames and 8 % otherwise. Not cropped.
    platform::image::Image composite(const QString& text, const platform::image::Image& frame, QSizeF size);

    // The font size for a frame `frameWidth` pixels wide.
    static double fontSize(double frameWidth);
    // Where the box's bottom-left corner goes on a frame of `size`, for a box `boxWidth` wide.
    static QPointF placement(QSizeF size, double boxWidth);

private:
    std::mutex lock_;
    std::unordered_map<QString, platform::image::Image> cache_;
};

} // namespace kestrine
