#include "platform/image/ImageFile.h"

#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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
