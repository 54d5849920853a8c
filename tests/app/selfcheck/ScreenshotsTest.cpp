// The window picture writer and its demo material: the frame around a picture, the written
// file, the stand-in camera picture and the demo library.
#include "app/selfcheck/Screenshots.h"

#include "app/library/LibraryModel.h"
#include "core/project/MediaLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrine {
namespace {

int lightness(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

// The mean lightness of a square of side 2r around (x, y).
double meanLightness(const QImage& image, int x, int y, int r)
{
    double sum = 0;
    int count = 0;
    for (int j = y - r; j < y + r; ++j)
        for (int i = x - r; i < x + r; ++i, ++count)
            sum += lightness(image.pixel(i, j));
    return sum / count;
}

TEST(DemoScene, TheHeadAndShouldersStandDarkOnAWarmerUpperRight)
{
    const QImage scene = Screenshots::demoScene(1920, 1080);
    ASSERT_EQ(scene.size(), QSize(1920, 1080));
    // The head's fill at the picture's centre: (0.1, 0.09, 0.16).
    const QRgb head = scene.pixel(960, 540);
    EXPECT_NEAR(qRed(head), 26, 1);
    EXPECT_NEAR(qGreen(head), 23, 1);
    EXPECT_NEAR(qBlue(head), 41, 1);
    EXPECT_EQ(qAlpha(head), 255);
    // Its outline at the ellipse's left edge (x 960 − 140.4, y 432 + 172.8 upwards) is lighter
    // than the fill inside it and than the dark shoulders below.
    const QRgb outline = scene.pixel(820, 1080 - 605);
    EXPECT_GT(lightness(outline), lightness(head) + 40);
    EXPECT_LT(lightness(scene.pixel(960, 1060)), lightness(head) + 3);
    // The glow and the gradient's light end are at the upper right.
    EXPECT_GT(meanLightness(scene, 1630, 270, 40), meanLightness(scene, 150, 1000, 40) + 150);
}

TEST(DemoScene, TheDrawingScalesItsPositions)
{
    const QImage small = Screenshots::demoScene(640, 360);
    ASSERT_EQ(small.size(), QSize(640, 360));
    EXPECT_NEAR(qRed(small.pixel(320, 180)), 26, 1);
    // The shoulders reach the bottom edge between 0.3 w and 0.7 w, not outside.
    EXPECT_NEAR(qBlue(small.pixel(320, 359)), 41, 1);
    EXPECT_GT(lightness(small.pixel(100, 359)), lightness(small.pixel(320, 359)) + 60);
}

TEST(DemoLibrary, SixVideosOneExportAndFiveScreenshotsNamedAsTheRecorderNamesThem)
{
    const QImage scene = Screenshots::demoScene(320, 180);
    const auto library = Screenshots::demoLibrary(scene);
    ASSERT_TRUE(library->isDemo());
    ASSERT_EQ(library->items().size(), 6u);
    int exports = 0;
    for (const MediaItem& item : library->items())
        exports += item.kind() == MediaItem::Kind::export_;
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(library->items().front().url, "/tmp/Kestrine 2026-11-17 at 16.28.25.mov");

    const QRegularExpression pattern("^/tmp/Screenshot \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d\\.png$");
    ASSERT_EQ(library->screenshots().size(), 5u);
    for (const MediaItem& item : library->screenshots()) {
        EXPECT_TRUE(pattern.match(item.url).hasMatch()) << item.url.toStdString();
        EXPECT_EQ(item.kind(), MediaItem::Kind::screenshot);
        EXPECT_EQ(item.bytes, 2400000);
    }

    const auto sections = library->visibleSections();
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(sections.front().title, "Today");
    ASSERT_FALSE(sections.front().items.empty());
    EXPECT_EQ(sections.front().items.front().url, "/tmp/Kestrine 2026-11-17 at 16.28.25.mov");
}

TEST(DemoLibrary, AHueTurnOfNoneGivesThePictureBackAndAHalfTurnChangesIt)
{
    const QImage scene = Screenshots::demoScene(160, 90);
    const QImage same = Screenshots::hueTurned(scene, 0).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(same.size(), scene.size());
    int largest = 0;
    for (int y = 0; y < scene.height(); ++y)
        for (int x = 0; x < scene.width(); ++x) {
            const QRgb a = scene.pixel(x, y), b = same.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    EXPECT_LE(largest, 1);
    // Half a turn makes the warm upper right cool: more blue than red.
    const QRgb turned = Screenshots::hueTurned(scene, 1).pixel(140, 20);
    const QRgb warm = scene.pixel(140, 20);
    EXPECT_GT(qRed(warm), qBlue(warm));
    EXPECT_GT(qBlue(turned), qRed(turned));
}

TEST(Framed, APictureOnItsPlateWithAShadowBelow)
{
    QImage clear(100, 50, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    const QImage framed = Screenshots::framed(clear, 2);
    ASSERT_EQ(framed.size(), QSize(260, 210));
    for (const QPoint corner : {QPoint(0, 0), QPoint(259, 0), QPoint(0, 209), QPoint(259, 209)})
        EXPECT_EQ(qAlpha(framed.pixel(corner)), 0) << corner.x() << "," << corner.y();
    // The plate, grey 0.1, shows under a transparent picture.
    const QRgb plate = framed.pixel(130, 105);
    EXPECT_NEAR(qRed(plate), 26, 1);
    EXPECT_EQ(qAlpha(plate), 255);
    // The shadow falls 20 px down: more of it below the plate than above.
    EXPECT_GT(qAlpha(framed.pixel(130, 145)), qAlpha(framed.pixel(130, 65)) + 20);
    EXPECT_GT(qAlpha(framed.pixel(130, 145)), 40);
    // The rounded corner cuts the plate: its very corner pixel is not opaque plate.
    EXPECT_LT(qAlpha(framed.pixel(81, 81)), 255);

    QImage red(100, 50, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    const QImage onPlate = Screenshots::framed(red, 2);
    EXPECT_EQ(onPlate.pixel(130, 105), qRgb(255, 0, 0));
    // The faint outline lightens the edge a little.
    EXPECT_GT(qGreen(onPlate.pixel(80, 105)), 0);
}

// A plain widget that fills itself with one colour.
class Filled : public QWidget {
public:
    explicit Filled(QColor colour) : colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

TEST(WindowPicture, TwiceTheSizeInItsFrameAndTheLastWriteWins)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.png");
    ASSERT_TRUE(Screenshots::write(new Filled(Qt::red), QSizeF(860, 260), path));
    QImage written(path);
    ASSERT_EQ(written.size(), QSize(1880, 680));
    EXPECT_EQ(written.pixel(940, 340), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(written.pixel(0, 0)), 0);

    ASSERT_TRUE(Screenshots::write(new Filled(Qt::blue), QSizeF(860, 260), path));
    written = QImage(path);
    EXPECT_EQ(written.pixel(940, 340), qRgb(0, 0, 255));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The written file holds exactly the framed picture, shadow and all, however the writing
// shares out its work.
TEST(WindowPicture, TheFileHoldsTheFramedPictureExactly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.png");
    ASSERT_TRUE(Screenshots::write(new Filled(Qt::red), QSizeF(300, 120), path));
    QImage drawn(600, 240, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::red);
    const QImage expected = Screenshots::framed(drawn, Screenshots::pixelScale).convertToFormat(QImage::Format_RGBA8888);
    const QImage written = QImage(path).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(written.size(), expected.size());
    // Below the plate, inside the canvas: the shadow, neither empty nor solid.
    EXPECT_GT(qAlpha(written.pixel(380, 340)), 0);
    EXPECT_LT(qAlpha(written.pixel(380, 340)), 255);
    EXPECT_EQ(written, expected);
}

TEST(WindowPicture, AnUnwritablePathWritesNothing)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("taken"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = dir.filePath("taken/picture.png");
    EXPECT_FALSE(Screenshots::write(new Filled(Qt::red), QSizeF(100, 50), path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace
} // namespace kestrine
