#include "app/looks/BackgroundFill.h"
#include "app/looks/SplashView.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"

#include <QLinearGradient>

#include <cmath>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrine {
namespace {

QColor at(const QBrush& brush, double t)
{
    // The brush painted over a 101-point diagonal, read at fraction t.
    QImage image(101, 101, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.fillRect(image.rect(), brush);
    p.end();
    const int i = int(std::lround(t * 100));
    return image.pixelColor(i, i);
}

bool close(const QColor& a, const RGB& b)
{
    return std::abs(a.redF() - b.r) < 0.02 && std::abs(a.greenF() - b.g) < 0.02 && std::abs(a.blueF() - b.b) < 0.02;
}

TEST(BackgroundFill, StylesOfEveryKind)
{
    const QRectF rect(0, 0, 101, 101);
    const auto& gradients = GradientPreset::all();
    const struct {
        BackgroundKind kind;
        RGB from, to;
    } table[] = {
        { BackgroundKind::gradient(2), gradients[2].from, gradients[2].to },
        { BackgroundKind::gradient(-4), gradients.front().from, gradients.front().to },
        { BackgroundKind::gradient(99), gradients.back().from, gradients.back().to },
        { BackgroundKind::customGradient(RGB{ 1, 0, 0 }, RGB{ 0, 0, 1 }), RGB{ 1, 0, 0 }, RGB{ 0, 0, 1 } },
        { BackgroundKind::color(RGB{ 0.95, 0.95, 0.97 }), RGB{ 0.95, 0.95, 0.97 }, RGB{ 0.95, 0.95, 0.97 } },
        { BackgroundKind::recorded(), RGB{ 0.3, 0.32, 0.4 }, RGB{ 0.5, 0.45, 0.5 } },
        { BackgroundKind::none(), RGB{ 0, 0, 0 }, RGB{ 0, 0, 0 } },
        { BackgroundKind::wallpaper(), RGB{ 0.2, 0.45, 0.75 }, RGB{ 0.65, 0.4, 0.6 } },
    };
    for (const auto& row : table) {
        const QBrush brush = BackgroundFill::style(row.kind, rect);
        EXPECT_TRUE(close(at(brush, 0), row.from)) << row.kind.label().toStdString();
        EXPECT_TRUE(close(at(brush, 1), row.to)) << row.kind.label().toStdString();
    }
    // Pictures: the grey placeholder at 35 %.
    for (const auto& kind : { BackgroundKind::image("/nowhere.png"), BackgroundKind::photo("dunes") }) {
        const QBrush brush = BackgroundFill::style(kind, rect);
        EXPECT_NEAR(brush.color().alphaF(), 0.35, 0.01);
        EXPECT_EQ(brush.color().red(), brush.color().green());
    }
}

// The shadow drawn in nine pieces matches the whole shadow blurred at the card's own size, for
// sizes inside and across the steps the pieces are kept by, square and steep cards, both scales.
// The small cards, whose blur is only a few pixels, sit on whole pixels as the pieces do.
TEST(CardShadow, PiecesMatchTheWholeBlurredShadow)
{
    struct Case {
        QSizeF card;
        double radius;
        double shadow;
        double dpr;
    };
    const Case cases[] = {
        { { 400, 225 }, 0.025, 0.55, 1 }, { { 407, 229 }, 0.025, 0.55, 1 }, { { 300, 300 }, 0.08, 1.0, 1 },
        { { 120, 500 }, 0, 0.3, 1 },      { { 400, 225 }, 0.08, 0.55, 2 },  { { 100, 50 }, 0.08, 1.0, 2 },
        { { 1600, 900 }, 0.025, 0.55, 1 },
    };
    for (const Case& c : cases) {
        CardStyle style;
        style.radius = c.radius;
        style.shadow = c.shadow;
        const QImage whole = cardShadow(c.card, style, c.dpr);
        const double margin = cardShadowMargin(c.card);
        // The card placed so that the whole shadow starts on a pixel; the pieces move it down.
        const QRectF card(margin, margin - std::min(c.card.width(), c.card.height()) * 0.012, c.card.width(),
                          c.card.height());
        QImage pieces(whole.size(), QImage::Format_ARGB32_Premultiplied);
        pieces.setDevicePixelRatio(c.dpr);
        pieces.fill(Qt::transparent);
        {
            QPainter p(&pieces);
            paintCardShadow(p, card, style, c.dpr);
        }
        int worst = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                worst = std::max(worst, std::abs(qAlpha(whole.pixel(x, y)) - qAlpha(pieces.pixel(x, y))));
        // Within a few levels of 255 everywhere: the step's scaling and whole-pixel placement.
        EXPECT_LE(worst, 12) << c.card.width() << "x" << c.card.height() << " radius " << c.radius << " at " << c.dpr;
        EXPECT_GT(qAlpha(pieces.pixel(pieces.width() / 2, pieces.height() / 2)), 0);
    }
    // No shadow at strength 0, and a degenerate card draws nothing rather than failing.
    CardStyle none;
    none.shadow = 0;
    QImage blank(200, 200, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    {
        QPainter p(&blank);
        paintCardShadow(p, QRectF(20, 20, 100, 80), none, 1);
        paintCardShadow(p, QRectF(20, 20, 0, 80), CardStyle(), 1);
        paintCardShadow(p, QRectF(20, 20, std::nan(""), 80), CardStyle(), 1);
    }
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x)
            ASSERT_EQ(qAlpha(blank.pixel(x, y)), 0);
}

TEST(PhotoThumbs, OneEntryPerPhotoAndSize)
{
    const int before = PhotoThumbs::cachedCount();
    const auto small = PhotoThumbs::image("dunes", 120);
    ASSERT_TRUE(small) << "the built-in photos sit beside the test program";
    EXPECT_LE(std::max(small->width(), small->height()), 120);
    const auto large = PhotoThumbs::image("dunes", 1400);
    ASSERT_TRUE(large);
    EXPECT_LE(std::max(large->width(), large->height()), 1400);
    EXPECT_GT(large->width(), small->width());
    EXPECT_EQ(PhotoThumbs::cachedCount(), before + 2);
    // Asked again: the same picture from the cache.
    EXPECT_EQ(PhotoThumbs::image("dunes", 120)->cacheKey(), small->cacheKey());
    EXPECT_EQ(PhotoThumbs::cachedCount(), before + 2);
    // No such photo: nothing, and nothing kept.
    EXPECT_FALSE(PhotoThumbs::image("no-such-photo", 120));
    EXPECT_EQ(PhotoThumbs::cachedCount(), before + 2);
}

TEST(BackgroundPreview, WallpaperBlurredOffTheMainThreadOncePerSize)
{
    QImage wallpaper(400, 200, QImage::Format_RGB32);
    wallpaper.fill(Qt::blue);
    QPainter(&wallpaper).fillRect(0, 0, 200, 200, Qt::yellow);
    BackgroundPreview preview;
    int changes = 0;
    QObject::connect(&preview, &BackgroundPreview::changed, [&] { ++changes; });
    preview.set(BackgroundKind::wallpaper(), wallpaper, 8);
    EXPECT_EQ(changes, 1);
    QImage target(200, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    preview.paint(p, QRectF(0, 0, 200, 100), 1);
    EXPECT_FALSE(preview.showedPicture());
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 2; }, 5000));
    preview.paint(p, QRectF(0, 0, 200, 100), 1);
    p.end();
    EXPECT_TRUE(preview.showedPicture());
    // Blurred: the middle mixes yellow and blue; the far edges keep their colours.
    const QColor middle = target.pixelColor(100, 50);
    EXPECT_GT(middle.blue(), 40);
    EXPECT_GT(middle.red(), 40);
    EXPECT_GT(target.pixelColor(5, 50).red(), 200);
    // The same again: no new work.
    preview.set(BackgroundKind::wallpaper(), wallpaper, 8);
    EXPECT_EQ(changes, 2);
    // No wallpaper: the flat paint.
    preview.set(BackgroundKind::wallpaper(), std::nullopt, 8);
    QImage flat(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter f(&flat);
    preview.paint(f, QRectF(0, 0, 10, 10), 1);
    EXPECT_FALSE(preview.showedPicture());
}

TEST(SplashView, ReduceMotionOnlyFades)
{
    Animations::setEnabled(false);
    for (bool reduce : { false, true }) {
        SplashView splash;
        splash.setReduceMotion(reduce);
        EXPECT_FALSE(splash.shown());
        splash.resize(800, 600);
        splash.show();
        EXPECT_TRUE(splash.shown());
        EXPECT_EQ(splash.progress(), 1);
        const QImage picture = splash.grab().toImage();
        // The canvas at the corner, the icon in the middle above the texts.
        EXPECT_EQ(picture.pixelColor(2, 2).rgb(), Theme::canvas().rgb());
        EXPECT_NE(picture.pixelColor(400, 300 - 60).rgb(), Theme::canvas().rgb());
        EXPECT_EQ(splash.accessibleName(), "Kestrine");
    }
    Animations::setEnabled(true);
}

} // namespace
} // namespace kestrine
