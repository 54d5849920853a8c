/*
 * Checks how a pointer picture becomes a row of halved levels, which shape is drawn for a given
 * number, and how both come back from disk. The first tests build sprites in memory from shape
 * records and plain pictures. The fixture's tests go through files: a cursor book fed by a fake
 * source saves its pictures for a movie path, and loading takes that path together with the shape
 * records. When no picture can be read, the built-in arrow takes the place of the recorded shapes.
 */
#include "core/render/CursorSprites.h"

#include "core/look/SystemCursorBook.h"
#include "core/project/RecordingProject.h"
#include "support/FakeCursorSource.h"
#include "support/ImageProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrine {
namespace {

using platform::image::Bitmap;

// Four bytes per pixel in the order r, g, b, a. Widening w first keeps the product out of int
// arithmetic; 16 x 24 gives 1536 bytes.
Bitmap solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
{
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
    return Bitmap(w, h, std::move(pixels));
}

// Another level follows as long as the last one is at least 32 high, so halving never yields one
// under 16: 96 gives 48 and then 24, where it stops, while 31 stays alone. Odd sizes round down,
// as 27 x 40 to 13 x 20.
TEST(CursorSprites, LevelsHalveDownToALevelMadeFromOneUnder64High)
{
    struct Case {
        int width, height;
        std::vector<std::pair<int, int>> levels;
    };
    const Case cases[] = {
        {128, 128, {{128, 128}, {64, 64}, {32, 32}, {16, 16}}},
        {72, 96, {{72, 96}, {36, 48}, {18, 24}}},
        {27, 40, {{27, 40}, {13, 20}}},
        {32, 32, {{32, 32}, {16, 16}}},
        {40, 31, {{40, 31}}},
        {1, 10, {{1, 10}}},
        // The width never falls below one pixel.
        {1, 128, {{1, 128}, {1, 64}, {1, 32}, {1, 16}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> sizes;
        for (const Bitmap& level : CursorSprites::levels(solid(c.width, c.height, 0, 0, 0)))
            sizes.emplace_back(level.width(), level.height());
        EXPECT_EQ(sizes, c.levels) << c.width << " x " << c.height;
    }
}

TEST(CursorSprites, EachLevelAveragesThePictureItWasMadeFrom)
{
    // Opaque red and transparent pixels in a checkerboard: the halved levels are red at half
    // opacity (premultiplied), not a darkened or haloed red.
    std::vector<std::uint8_t> pixels(64 * 64 * 4, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if ((x + y) % 2 == 0) {
                pixels[(y * 64 + x) * 4] = 255;
                pixels[(y * 64 + x) * 4 + 3] = 255;
            }
    const auto levels = CursorSprites::levels(Bitmap(64, 64, pixels));
    ASSERT_EQ(levels.size(), 3u);
    // Level 0 is the checkerboard itself, so the check starts at 1. Each 2 x 2 block holds two
    // opaque and two transparent pixels, so alpha averages 2 × 255 / 4 = 127.5, and premultiplied
    // red comes out the same.
    for (std::size_t i = 1; i < levels.size(); ++i) {
        const test::Rgba p = test::pixelOf(levels[i], levels[i].width() / 2, levels[i].height() / 2);
        EXPECT_NEAR(p.a, 128, 2) << i;
        EXPECT_NEAR(p.r, 128, 2) << i;
        EXPECT_EQ(p.g, 0);
    }
}

TEST(CursorSprites, SpriteFallsBackToTheLowestShapeWhenThatHasPictures)
{
    const CursorShape s0{0, QSizeF(16, 24), QPointF(2, 1)};
    const CursorShape s1{1, QSizeF(8, 20), QPointF(4, 10)};
    const CursorShape s2{2, QSizeF(10, 10), QPointF(5, 5)};
    const CursorSprites sprites({s0, s1, s2}, {{0, solid(16, 24, 0, 0, 0)}, {2, solid(10, 10, 9, 9, 9)}});

    ASSERT_TRUE(sprites.sprite(2));
    EXPECT_EQ(sprites.sprite(2)->shape, s2);
    // A picture 10 high is too low to be halved, so it is its own only level.
    EXPECT_EQ(sprites.sprite(2)->levels.size(), 1u);
    // No picture for 1, no record for 7: both drawn as shape 0.
    ASSERT_TRUE(sprites.sprite(1));
    EXPECT_EQ(sprites.sprite(1)->shape, s0);
    ASSERT_TRUE(sprites.sprite(7));
    EXPECT_EQ(sprites.sprite(7)->shape, s0);

    // The lowest shape without a picture: nothing to draw for an unknown number.
    const CursorSprites gap({s0, s1}, {{1, solid(8, 20, 1, 1, 1)}});
    // Shape 0 is still the lowest on record, so it stays the fallback although only shape 1 has a
    // picture. The search does not move on to the next shape that could be drawn: 5 gives nothing
    // rather than shape 1.
    EXPECT_FALSE(gap.sprite(0));
    EXPECT_FALSE(gap.sprite(5));
    EXPECT_TRUE(gap.sprite(1));
    EXPECT_FALSE(CursorSprites().sprite(0));
    // A picture whose number has no record is never drawn on its own.
    EXPECT_FALSE(CursorSprites({}, {{0, solid(4, 4, 0, 0, 0)}}).sprite(0));
}

// A later record with a number already taken is dropped instead of replacing the earlier one; the
// 99 x 99 size would show up if it did.
TEST(CursorSprites, TheFirstOfTwoShapesWithOneNumberWins)
{
    const CursorShape first{3, QSizeF(16, 24), QPointF(2, 1)};
    const CursorShape second{3, QSizeF(99, 99), QPointF(0, 0)};
    const CursorSprites sprites({first, second}, {{3, solid(16, 24, 0, 0, 0)}});
    EXPECT_EQ(sprites.shapes().size(), 1u);
    EXPECT_EQ(sprites.sprite(3)->shape, first);
}

// Members are initialised in the order they are declared, so dir has to come before movie, which
// asks it for a path. The directory and the files in it go away with the fixture, and each test
// gets a new one.
struct LoadFixture : ::testing::Test {
    QTemporaryDir dir;
    QString movie = dir.filePath("Take.mov");
    std::vector<CursorShape> shapes;

    // A book of three pointer pictures saved for the movie.
    void saveThree()
    {
        auto source = std::make_shared<test::FakeCursorSource>();
        SystemCursorBook book(source);
        // Each set() needs its own current() before the next, since that call is where the book
        // takes in the source's pointer. The order gives the numbers 0, 1 and 2, which the tests
        // use in file names and lookups.
        source->set(test::solidCursor(32, 48, {4, 2}, 0, 0, 0));
        book.current();
        source->set(test::solidCursor(16, 32, {8, 16}, 255, 255, 255));
        book.current();
        source->set(test::solidCursor(24, 24, {6, 1}, 200, 40, 40));
        book.current();
        book.save(movie);
        shapes = book.shapes();
    }
};

TEST_F(LoadFixture, ReadsBackEverySavedPictureWithItsLevels)
{
    saveThree();
    const CursorSprites sprites = CursorSprites::load(movie, shapes);
    EXPECT_EQ(sprites.shapes().size(), 3u);
    ASSERT_EQ(sprites.images().size(), 3u);
    EXPECT_EQ(sprites.images().at(0).size(), 2u); // 48 high: 48, 24
    EXPECT_EQ(sprites.images().at(0).front().extent(), QRectF(0, 0, 32, 48));
    EXPECT_EQ(sprites.sprite(2)->shape, shapes[2]);
}

TEST_F(LoadFixture, AMissingOrDamagedFileLeavesItsShapeWithoutPictures)
{
    saveThree();
    // Shape 1 loses its file altogether, while shape 2 keeps a file whose content is no picture.
    // Both must end the same way, without failing the load of shape 0.
    QFile::remove(RecordingProject::cursorURL(movie, 1));
    QFile damaged(RecordingProject::cursorURL(movie, 2));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("\x89PNG not really");
    // Closing writes out the buffered bytes, so the load below reads the damaged content.
    damaged.close();

    const CursorSprites sprites = CursorSprites::load(movie, shapes);
    EXPECT_EQ(sprites.shapes().size(), 3u);
    EXPECT_EQ(sprites.images().size(), 1u);
    // Shapes 1 and 2 draw as shape 0.
    EXPECT_EQ(sprites.sprite(1)->shape, shapes[0]);
    EXPECT_EQ(sprites.sprite(2)->shape, shapes[0]);
}

TEST_F(LoadFixture, WithoutAnyReadablePictureTheArrowIsShapeZero)
{
    // Nothing is saved in this test, so these records have no files behind them. They must not
    // survive beside the arrow: both this list and an empty one end with one shape, and number 1
    // falls back to it.
    const std::vector<CursorShape> recorded{{0, QSizeF(32, 48), QPointF(4, 2)}, {1, QSizeF(16, 32), QPointF(8, 16)}};
    const auto arrow = SystemCursorBook::arrow();
    ASSERT_TRUE(arrow);
    for (const auto& list : {recorded, std::vector<CursorShape>{}}) {
        const CursorSprites sprites = CursorSprites::load(movie, list);
        ASSERT_EQ(sprites.shapes().size(), 1u);
        EXPECT_EQ(sprites.shapes().at(0), arrow->first);
        ASSERT_EQ(sprites.images().size(), 1u);
        EXPECT_EQ(sprites.images().at(0).front().extent(),
                  QRectF(0, 0, arrow->second.width(), arrow->second.height()));
        EXPECT_EQ(sprites.sprite(1)->shape, arrow->first);
    }
}

} // namespace
} // namespace kestrine
