#include "platform/image/ImageFile.h"

#include "platform/image/Image.h"
#include "platform/image/RenderContext.h"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace kestrine::platform::image::ImageFile {

Bitmap readFirstPicture(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return Bitmap::fromQImage(image);
}

void writePNG(const Bitmap& bitmap, const QString& path)
{
    if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0)
        throw ImageFileError("no picture to write");
    QImageWriter writer(path, "png");
    const QImage image = bitmap.toQImage().convertToFormat(QImage::Format_RGBA8888);
    if (!writer.write(image))
        throw ImageFileError(writer.errorString().toStdString());
}

void writePNG(const std::shared_ptr<const PixelBuffer>& buffer, const QString& path)
{
    if (!buffer)
        throw ImageFileError("no picture to write");
    const Bitmap bitmap =
        RenderContext().createBitmap(Image::fromPixelBuffer(buffer), QRectF(0, 0, buffer->width(), buffer->height()));
    writePNG(bitmap, path);
}

} // namespace kestrine::platform::image::ImageFile
