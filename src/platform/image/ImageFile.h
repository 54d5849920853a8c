#pragma once
// Picture files: the first picture of a PNG or JPEG (or any format Qt reads) as a Bitmap, and
// bitmaps and pixel buffers written as PNG.
#include "platform/image/Bitmap.h"
#include "platform/image/PixelBuffer.h"

#include <QString>

#include <memory>
#include <stdexcept>

namespace kestrine::platform::image {

class ImageFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace ImageFile {

// The file's first picture, turned upright as its orientation tag says; a null bitmap when the
// file is missing, unreadable or not a picture.
Bitmap readFirstPicture(const QString& path);

// How hard the PNG writer squeezes: `smallest` is zlib's default effort; `fastest` spends about
// a third less time for files about half as large again, with the same pixels.
enum class PNGCompression { smallest, fastest };

// Writes an 8-bit RGBA PNG (sRGB, straight alpha as PNG stores it), atomically: the file is
// replaced only by a complete picture. Throws ImageFileError with the writer's message when the
// file cannot be written.
void writePNG(const Bitmap& bitmap, const QString& path);
void writePNG(const std::shared_ptr<const PixelBuffer>& buffer, const QString& path);
// A QImage of any 8-bit RGB(A) format as it stands, premultiplied or not: no copy is made of it
// before the writer turns its rows to straight alpha.
void writePNG(const QImage& image, const QString& path, PNGCompression compression = PNGCompression::smallest);

} // namespace ImageFile

} // namespace kestrine::platform::image
