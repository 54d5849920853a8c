#include "platform/image/ImageFile.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/image/Image.h"
#include "platform/image/RenderContext.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace kestrine::platform::image::ImageFile {

Bitmap readFirstPicture(const QString& path)
{
    // Pictures we are pointed at (a look's background, a project's pointer pictures and
    // backdrop) are read only from a regular file of a sane size: never a pipe or a device.
    constexpr qint64 largestFile = 256 * 1024 * 1024;
    const std::optional<QByteArray> bytes = BoundedFile::read(path, largestFile, QStringLiteral("picture"));
    if (!bytes)
        return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLatin1());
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
    writePNG(bitmap.toQImage().convertToFormat(QImage::Format_RGBA8888), path);
}

void writePNG(const QImage& image, const QString& path, PNGCompression compression)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        throw ImageFileError("no picture to write");
    // Written beside the file and moved over it whole: a full disk leaves the old file (or
    // none), never a truncated picture that looks complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ImageFileError(file.errorString().toStdString());
    QImageWriter writer(&file, "png");
    // Qt's PNG writer takes its zlib level as a compression of 0 to 100 (level = value × 9 / 100):
    // 20 is level 1, the quickest that still compresses.
    if (compression == PNGCompression::fastest)
        writer.setCompression(20);
    if (!writer.write(image)) {
        file.cancelWriting();
        throw ImageFileError(writer.errorString().toStdString());
    }
    if (!file.commit())
        throw ImageFileError(file.errorString().toStdString());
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
