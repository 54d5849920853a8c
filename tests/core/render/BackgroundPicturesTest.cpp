#include "core/render/FrameRenderer.h"

#include "platform/image/ImageFile.h"

#include "support/ImageProbe.h"
#include "support/TestPictures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::platform::image;
using kestrine::test::pixelOf;
using kestrine::test::Rgba;

namespace {

void expectColour(const Rgba& p, const RGB& c, int tolerance = 2)
{
    EXPECT_NEAR(p.r, c.r * 255, tolerance);
    EXPECT_NEAR(p.g, c.g * 255, tolerance);
    EXPECT_NEAR(p.b, c.b * 255, tolerance);
    EXPECT_EQ(p.a, 255);
}

// A portrait picture in three bands: red on top, green in the middle, blue at the bottom.
Bitmap bands(int w, int h)
{
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
            const int band = y * 3 / h;
            p[0] = band == 0 ? 255 : 0;
            p[1] = band == 1 ? 255 : 0;
            p[2] = band == 2 ? 255 : 0;
            p[3] = 255;
        }
    return Bitmap(w, h, std::move(px));
}

} // namespace

TEST(BackgroundPictures, GradientsRunFromTopLeftToBottomRight)
{
    const FrameRenderer renderer;
    const QSizeF size(1920, 1080);
    const auto& table = GradientPreset::all();
    struct Case { std::int64_t index; std::size_t row; };
    for (const Case c : {Case{1, 1}, Case{12, 7}, Case{-4, 0}, Case{3, 3}}) {
        SCOPED_TRACE(c.index);
        const auto b = renderer.makeBackground(BackgroundKind::gradient(c.index), size, std::nullopt);
        ASSERT_TRUE(b.has_value());
        ASSERT_EQ(b->width(), 1920);
        ASSERT_EQ(b->height(), 1080);
        expectColour(pixelOf(*b, 0, 0), table[c.row].from);
        expectColour(pixelOf(*b, 1919, 1079), table[c.row].to);
        // Lines of equal colour cross the diagonal at right angles, so the top-right corner
        // lies W² / (W² + H²) of the way from `from` to `to`.
        const double W = 1920, H = 1080;
        const double tTopRight = (W * W) / (W * W + H * H);
        const Rgba tr = pixelOf(*b, 1919, 0);
        EXPECT_NEAR(tr.r, (table[c.row].from.r + (table[c.row].to.r - table[c.row].from.r) * tTopRight) * 255, 2);
    }
    // Violet, as the look controls show it.
    const auto violet = renderer.makeBackground(BackgroundKind::gradient(1), size, std::nullopt);
    expectColour(pixelOf(*violet, 0, 0), RGB{0.36, 0.2, 0.85});
    expectColour(pixelOf(*violet, 1919, 1079), RGB{0.85, 0.35, 0.8});

    // Equal ends give a plain picture; a colour at 1 × 1 is one pixel of it.
    const RGB teal{0.1, 0.5, 0.5};
    const auto flat = renderer.makeBackground(BackgroundKind::customGradient(teal, teal), QSizeF(64, 36), std::nullopt);
    expectColour(pixelOf(*flat, 0, 0), teal);
    expectColour(pixelOf(*flat, 40, 20), teal);
    const auto dot = renderer.makeBackground(BackgroundKind::color(RGB{1, 0.5, 0}), QSizeF(1, 1), std::nullopt);
    ASSERT_TRUE(dot.has_value());
    EXPECT_EQ(dot->width(), 1);
    expectColour(pixelOf(*dot, 0, 0), RGB{1, 0.5, 0}, 1);
}

TEST(BackgroundPictures, PictureFilesCoverTheFrameOrFallBack)
{
    const FrameRenderer renderer;
    QTemporaryDir dir;
    const QString portrait = dir.filePath("portrait.png");
    ImageFile::writePNG(bands(90, 300), portrait);
    const QSizeF size(400, 200);

    // Scaled to the full width (300 → 1333.3 high), centred, cropped above and below: only
    // the middle of the green band shows.
    const auto b = renderer.makeBackground(BackgroundKind::image(portrait), size, std::nullopt);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->width(), 400);
    EXPECT_EQ(pixelOf(*b, 0, 0), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixelOf(*b, 399, 199), (Rgba{0, 255, 0, 255}));

    // Unusable files and unknown photos give the fallback backdrop, even with a desktop picture.
    const QString text = dir.filePath("notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    const Bitmap desktop = kestrine::test::gradientPicture(64, 40);
    const auto fallback = renderer.makeBackdrop(std::nullopt, size);
    ASSERT_TRUE(fallback.has_value());
    for (const BackgroundKind& kind : {BackgroundKind::image(text), BackgroundKind::image(dir.filePath("missing.png")),
                                       BackgroundKind::photo("Ocean"), BackgroundKind::photo("lake")}) {
        const auto got = renderer.makeBackground(kind, size, desktop);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, *fallback) << kind.label().toStdString();
    }

    // A built-in photo is read from the resources and covers the frame.
    const auto photo = renderer.makeBackground(BackgroundKind::photo("ocean"), size, std::nullopt);
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->width(), 400);
    EXPECT_EQ(photo->height(), 200);
    EXPECT_NE(*photo, *fallback);
    EXPECT_EQ(pixelOf(*photo, 0, 0).a, 255);
}

TEST(BackgroundPictures, WallpaperRecordedAndNone)
{
    const FrameRenderer renderer;
    const QSizeF size(320, 180);
    const Bitmap desktop = kestrine::test::gradientPicture(64, 36);
    EXPECT_EQ(*renderer.makeBackground(BackgroundKind::wallpaper(), size, std::nullopt),
              *renderer.makeBackdrop(std::nullopt, size));
    EXPECT_EQ(*renderer.makeBackground(BackgroundKind::wallpaper(), size, desktop),
              *renderer.makeBackdrop(desktop, size));
    EXPECT_NE(*renderer.makeBackground(BackgroundKind::wallpaper(), size, desktop),
              *renderer.makeBackdrop(std::nullopt, size));
    for (const QSizeF s : {size, QSizeF(1, 1), QSizeF(3840, 2160)}) {
        EXPECT_FALSE(renderer.makeBackground(BackgroundKind::recorded(), s, desktop).has_value());
        EXPECT_FALSE(renderer.makeBackground(BackgroundKind::none(), s, desktop).has_value());
    }
}
