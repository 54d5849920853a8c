#include "core/look/SystemCursorBook.h"

#include "core/project/RecordingProject.h"
#include "platform/foundation/FileOps.h"
#include "platform/image/ImageFile.h"
#include "support/FakeCursorSource.h"
#include "support/ImageProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrine {
namespace {

using platform::capture::SystemCursorImage;
using platform::image::Bitmap;
using test::FakeCursorSource;
using test::solidCursor;

struct BookFixture : ::testing::Test {
    std::shared_ptr<FakeCursorSource> source = std::make_shared<FakeCursorSource>();
    SystemCursorBook book{source};

    int show(std::optional<SystemCursorImage> picture)
    {
        source->set(std::move(picture));
        return book.current();
    }
};

TEST_F(BookFixture, NumbersPicturesInOrderOfFirstSightAndReturnsOldNumbersAgain)
{
    const auto arrow = solidCursor(16, 24, {2, 1}, 0, 0, 0);
    const auto beam = solidCursor(8, 20, {4, 10}, 255, 255, 255);
    const auto hand = solidCursor(18, 18, {6, 0}, 200, 0, 0);

    EXPECT_EQ(show(arrow), 0);
    EXPECT_EQ(show(beam), 1);
    EXPECT_EQ(show(arrow), 0);
    EXPECT_EQ(show(hand), 2);
    EXPECT_EQ(show(beam), 1);
    // The previous number is repeated when the system shows no pointer: `last` followed beam.
    EXPECT_EQ(show(std::nullopt), 1);

    ASSERT_EQ(book.shapes().size(), 3u);
    EXPECT_EQ(book.shapes()[1], (CursorShape{1, QSizeF(8, 20), QPointF(4, 10)}));
    EXPECT_EQ(book.shapes()[2], (CursorShape{2, QSizeF(18, 18), QPointF(6, 0)}));
    ASSERT_EQ(book.images().size(), 3u);
    EXPECT_EQ(book.images().at(2), hand.bitmap);
}

TEST_F(BookFixture, SamePictureWithAnotherHotSpotIsAnotherShape)
{
    EXPECT_EQ(show(solidCursor(16, 16, {0, 0}, 9, 9, 9)), 0);
    EXPECT_EQ(show(solidCursor(16, 16, {8, 8}, 9, 9, 9)), 1);
    // Minus zero is the same position as zero.
    EXPECT_EQ(show(solidCursor(16, 16, {-0.0, -0.0}, 9, 9, 9)), 0);
    EXPECT_EQ(book.shapes().size(), 2u);
}

TEST_F(BookFixture, NothingToRecordRepeatsThePreviousNumberAndRegistersNothing)
{
    // At the very start there is no previous number but 0, even without a shape.
    EXPECT_EQ(show(std::nullopt), 0);
    SystemCursorImage noPixels;
    noPixels.size = QSizeF(16, 16);
    EXPECT_EQ(show(noPixels), 0);
    EXPECT_TRUE(book.shapes().empty());

    EXPECT_EQ(show(solidCursor(4, 4, {0, 0}, 1, 2, 3)), 0);
    EXPECT_EQ(show(solidCursor(5, 4, {0, 0}, 1, 2, 3)), 1);
    EXPECT_EQ(show(noPixels), 1);
    EXPECT_EQ(book.shapes().size(), 2u);
}

TEST(SystemCursorBook, KeyFollowsSizeHotSpotAndEveryPixel)
{
    const auto base = solidCursor(8, 8, {1, 1}, 10, 20, 30);
    EXPECT_EQ(SystemCursorBook::key(base), SystemCursorBook::key(solidCursor(8, 8, {1, 1}, 10, 20, 30)));
    EXPECT_NE(SystemCursorBook::key(base), SystemCursorBook::key(solidCursor(8, 8, {1, 2}, 10, 20, 30)));
    EXPECT_NE(SystemCursorBook::key(base), SystemCursorBook::key(solidCursor(8, 8, {1, 1}, 10, 20, 31)));

    // One byte changed in the last pixel.
    std::vector<std::uint8_t> bytes(base.bitmap.data(), base.bitmap.data() + 8 * 8 * 4);
    bytes.back() = 254;
    SystemCursorImage changed = base;
    changed.bitmap = Bitmap(8, 8, bytes);
    EXPECT_NE(SystemCursorBook::key(base), SystemCursorBook::key(changed));
    // The point size counts even with the same pixels.
    SystemCursorImage resized = base;
    resized.size = QSizeF(4, 4);
    EXPECT_NE(SystemCursorBook::key(base), SystemCursorBook::key(resized));
}

TEST(SystemCursorBook, SaveWritesEachPictureAsItsNumberAndTheyReadBack)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Take.mp4");
    auto source = std::make_shared<FakeCursorSource>();
    SystemCursorBook book(source);
    // A picture with soft edges: alpha and colour must survive the PNG round trip.
    SystemCursorImage soft = solidCursor(20, 30, {3, 3}, 0, 0, 0);
    std::vector<std::uint8_t> pixels(20 * 30 * 4);
    for (int i = 0; i < 20 * 30; ++i) {
        const std::uint8_t a = std::uint8_t(i % 256);
        pixels[i * 4] = std::uint8_t(a / 2);
        pixels[i * 4 + 1] = std::uint8_t(a / 3);
        pixels[i * 4 + 2] = a;
        pixels[i * 4 + 3] = a;
    }
    soft.bitmap = Bitmap(20, 30, pixels);
    source->set(solidCursor(16, 24, {2, 1}, 0, 0, 0));
    book.current();
    source->set(soft);
    book.current();

    book.save(movie);
    EXPECT_EQ(QDir(RecordingProject::cursorFolder(movie)).entryList(QDir::Files),
              (QStringList{"0.png", "1.png"}));
    for (const auto& [number, bitmap] : book.images()) {
        const Bitmap back = platform::image::ImageFile::readFirstPicture(RecordingProject::cursorURL(movie, number));
        EXPECT_EQ(back, bitmap) << number;
    }
}

TEST(SystemCursorBook, SaveWithoutPicturesMakesTheFolderAndWritesNothing)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Empty.mov");
    SystemCursorBook(std::make_shared<FakeCursorSource>()).save(movie);
    EXPECT_TRUE(QFileInfo(RecordingProject::cursorFolder(movie)).isDir());
    EXPECT_TRUE(QDir(RecordingProject::cursorFolder(movie)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST(SystemCursorBook, SaveThrowsWhenTheFolderCannotBeMadeAndSkipsAPictureItCannotWrite)
{
    QTemporaryDir dir;
    auto source = std::make_shared<FakeCursorSource>();
    SystemCursorBook book(source);
    source->set(solidCursor(4, 4, {0, 0}, 1, 1, 1));
    book.current();
    source->set(solidCursor(4, 4, {0, 0}, 2, 2, 2));
    book.current();

    // A file where the project folder should be.
    const QString blocked = dir.filePath("Blocked.mov");
    QDir().mkpath(QFileInfo(RecordingProject::folder(blocked)).path());
    QFile file(RecordingProject::folder(blocked));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(book.save(blocked), platform::FileOps::FileError);

    // A folder in the way of 0.png: that picture is skipped, the other written, no error.
    const QString movie = dir.filePath("Partial.mov");
    ASSERT_TRUE(QDir().mkpath(RecordingProject::cursorURL(movie, 0)));
    EXPECT_NO_THROW(book.save(movie));
    EXPECT_FALSE(platform::image::ImageFile::readFirstPicture(RecordingProject::cursorURL(movie, 1)).isNull());
    EXPECT_TRUE(QFileInfo(RecordingProject::cursorURL(movie, 0)).isDir());
}

TEST(SystemCursorBook, ArrowIsShapeZeroWithItsTipOnTheHotSpot)
{
    const auto arrow = SystemCursorBook::arrow();
    ASSERT_TRUE(arrow);
    const auto& [shape, bitmap] = *arrow;
    EXPECT_EQ(shape.id, 0);
    ASSERT_GT(shape.size.width(), 0);
    // Drawn at eight pixels per point.
    EXPECT_EQ(bitmap.width(), int(shape.size.width() * 8));
    EXPECT_EQ(bitmap.height(), int(shape.size.height() * 8));

    const auto at = [&](double px, double py) {
        return test::pixelOf(bitmap, int(px * 8), int(py * 8));
    };
    const QPointF hot = shape.hotSpot;
    // Inside, just below and right of the tip: the black body, opaque.
    EXPECT_EQ(at(hot.x() + 1.5, hot.y() + 5), (test::Rgba{0, 0, 0, 255}));
    // Just above the tip: the white rim.
    const test::Rgba rim = at(hot.x() + 0.1, hot.y() - 0.5);
    EXPECT_GT(rim.a, 200);
    EXPECT_GT(rim.r, 200);
    // Up and to the left of the tip, and at the far top right: nothing.
    EXPECT_EQ(at(hot.x() - 1.5, hot.y() - 1.5).a, 0);
    EXPECT_EQ(at(shape.size.width() - 1, 0.5).a, 0);
    // The same picture every time.
    EXPECT_EQ(SystemCursorBook::arrow()->second, bitmap);
}

} // namespace
} // namespace kestrine
