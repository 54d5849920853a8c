#include "platform/image/ImageFile.h"

#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using namespace kestrine::platform::image;

TEST(ImageFile, PngRoundTripAndUnreadableFiles)
{
    QTemporaryDir dir;
    std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 0, 128, 128, 10, 20, 30, 255, 0, 0, 0, 0};
    const Bitmap b(2, 2, px);
    const QString path = dir.filePath("b.png");
    ImageFile::writePNG(b, path);
    // Another reader sees straight alpha: the half-transparent blue is full blue at alpha 128.
    const QImage q(path);
    ASSERT_FALSE(q.isNull());
    EXPECT_EQ(qAlpha(q.pixel(1, 0)), 128);
    EXPECT_EQ(qBlue(q.pixel(1, 0)), 255);
    EXPECT_EQ(ImageFile::readFirstPicture(path), b);

    QFile text(dir.filePath("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    EXPECT_TRUE(ImageFile::readFirstPicture(text.fileName()).isNull());
    EXPECT_TRUE(ImageFile::readFirstPicture(dir.filePath("missing.jpg")).isNull());
    EXPECT_THROW(ImageFile::writePNG(b, dir.filePath("no/such/folder/b.png")), ImageFileError);
}

TEST(ImageFile, JpegFirstPictureAndPixelBufferPng)
{
    QTemporaryDir dir;
    QImage q(8, 4, QImage::Format_RGB32);
    q.fill(QColor(200, 100, 50));
    ASSERT_TRUE(q.save(dir.filePath("p.jpg"), "jpg", 95));
    const Bitmap b = ImageFile::readFirstPicture(dir.filePath("p.jpg"));
    ASSERT_EQ(b.width(), 8);
    ASSERT_EQ(b.height(), 4);
    EXPECT_NEAR(b.pixel(3, 2)[0], 200, 3);
    EXPECT_NEAR(b.pixel(3, 2)[2], 50, 3);

    const auto buffer = PixelBuffer::create(PixelFormat::BGRA, 3, 2);
    buffer->fill(10, 20, 30, 255);
    ImageFile::writePNG(buffer, dir.filePath("frame.png"));
    const QImage frame(dir.filePath("frame.png"));
    ASSERT_EQ(frame.size(), QSize(3, 2));
    EXPECT_EQ(frame.pixel(2, 1), qRgba(10, 20, 30, 255));
}

TEST(ImageFile, AFullDiskLeavesTheOldPictureOrNoneNeverAPartOne)
{
    QTemporaryDir dir;
    // Noise does not compress: its PNG is far larger than the limit below.
    std::vector<std::uint8_t> px(256 * 256 * 4);
    std::uint32_t seed = 7;
    for (auto& byte : px) {
        seed = seed * 1664525u + 1013904223u;
        byte = std::uint8_t(seed >> 24);
    }
    const Bitmap noise(256, 256, px);
    const Bitmap small(2, 2, std::vector<std::uint8_t>(16, 200));
    const QString kept = dir.filePath("kept.png");
    ImageFile::writePNG(small, kept);
    const QString fresh = dir.filePath("fresh.png");

    kestrine::test::withFileSizeLimit(64 * 1024, [&] {
        EXPECT_THROW(ImageFile::writePNG(noise, kept), ImageFileError);
        EXPECT_THROW(ImageFile::writePNG(noise, fresh), ImageFileError);
    });
    EXPECT_EQ(ImageFile::readFirstPicture(kept), small);
    EXPECT_FALSE(QFile::exists(fresh));
    // Nothing half-written is left beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.png"});
}

// A premultiplied picture of every alpha over soft colour bands, as the framed documentation
// pictures are: written straight from the QImage at the quickest squeeze, it decodes to the
// pixels the bitmap path writes at the default one, and is still compressed.
TEST(ImageFile, QuickPngOfAQImageHasTheSamePixels)
{
    QTemporaryDir dir;
    QImage picture(300, 256, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(x % 256, (x + y) % 256, (3 * y) % 256, y));
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    const QString before = dir.filePath("before.png");
    const QString quick = dir.filePath("quick.png");
    ImageFile::writePNG(Bitmap::fromQImage(picture), before);
    ImageFile::writePNG(picture, quick, ImageFile::PNGCompression::fastest);

    const QImage a = QImage(before).convertToFormat(QImage::Format_RGBA8888);
    const QImage b = QImage(quick).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(a, b);
    EXPECT_EQ(b, picture.convertToFormat(QImage::Format_RGBA8888));
    // The quick squeeze reached the writer (its file differs from the default's), and it still
    // squeezes: far under the raw pixels' size.
    EXPECT_NE(QFileInfo(quick).size(), QFileInfo(before).size());
    EXPECT_LT(QFileInfo(quick).size(), qint64(picture.sizeInBytes()) / 2);

    EXPECT_THROW(ImageFile::writePNG(QImage(), quick), ImageFileError);
    EXPECT_THROW(ImageFile::writePNG(picture, dir.filePath("no/such/folder/q.png")), ImageFileError);
}
