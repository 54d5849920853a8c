#pragma once
// Renders a picture once and reads single pixels of it back by picture coordinates (origin at
// the bottom left), for tests that check a drawing by a few hand-computed probes.
#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"
#include "platform/image/RenderContext.h"

#include <QRectF>
#include <QString>

#include <array>

namespace kestrine::test {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

class ImageProbe {
public:
    ImageProbe(const platform::image::Image& image, const QRectF& rect,
               const platform::image::RenderContext& context = platform::image::RenderContext());
    // The pixel whose square starts at (x, y) in picture coordinates.
    Rgba at(int x, int y) const;
    const platform::image::Bitmap& bitmap() const { return bitmap_; }
    // Writes the picture to a PNG in the temporary folder named by KESTRINE_TEST_PICTURES, if set.
    void save(const QString& name) const;

private:
    platform::image::Bitmap bitmap_;
    int x0_ = 0, y0_ = 0;
};

// Reads pixel (x, y) of a bitmap counted from its top-left corner.
Rgba pixelOf(const platform::image::Bitmap& b, int x, int y);

} // namespace kestrine::test
