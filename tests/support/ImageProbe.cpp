/*
 * Renders a rectangle of an image into a bitmap once, then answers pixel queries from it. The
 * floored left and top of the rectangle are its lowest coordinates and serve as the origin for
 * later lookups.
 */
#include "support/ImageProbe.h"

#include <QDir>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace kestrine::test {

ImageProbe::ImageProbe(const platform::image::Image& image, const QRectF& rect,
                       const platform::image::RenderContext& context)
    : bitmap_(context.createBitmap(image, rect)), x0_(int(std::floor(rect.left()))), y0_(int(std::floor(rect.top())))
{
}

Rgba ImageProbe::at(int x, int y) const
{
    const int col = x - x0_;
    // Bitmap rows run downwards while y runs upwards: with height 10 and y0_ 0, y = 0 is row 9 and
    // y = 9 is row 0.
    const int row = bitmap_.height() - 1 - (y - y0_);
    if (col < 0 || row < 0 || col >= bitmap_.width() || row >= bitmap_.height())
        throw std::out_of_range("probe outside the rendered rectangle");
    return pixelOf(bitmap_, col, row);
}

void ImageProbe::save(const QString& name) const
{
    const char* dir = std::getenv("KESTRINE_TEST_PICTURES");
    // An empty variable counts as unset.
    if (!dir || !*dir)
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    bitmap_.toQImage().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png"));
}

Rgba pixelOf(const platform::image::Bitmap& b, int x, int y)
{
    const std::uint8_t* p = b.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

} // namespace kestrine::test
