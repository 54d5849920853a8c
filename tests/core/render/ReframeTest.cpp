#include "core/render/OutputFormat.h"
#include "core/render/Reframe.h"

#include "platform/image/Image.h"

#include "support/ImageProbe.h"

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::platform::image;
using kestrine::test::ImageProbe;
using kestrine::test::Rgba;

namespace {

// A w × h picture, red left of x = split and blue from it on, placed at (x0, y0).
Image halves(int w, int h, int split, double x0 = 0, double y0 = 0)
{
    const Image red = Image::constantColor(Color{1, 0, 0, 1}).cropped(QRectF(0, 0, split, h));
    const Image blue = Image::constantColor(Color{0, 0, 1, 1}).cropped(QRectF(split, 0, w - split, h));
    return red.composited(blue).translated(x0, y0);
}

void expectTransform(const QTransform& t, double a, double d, double tx, double ty)
{
    EXPECT_DOUBLE_EQ(t.m11(), a);
    EXPECT_DOUBLE_EQ(t.m22(), d);
    EXPECT_NEAR(t.m31(), tx, 1e-9);
    EXPECT_NEAR(t.m32(), ty, 1e-9);
    EXPECT_EQ(t.m12(), 0);
    EXPECT_EQ(t.m21(), 0);
}

} // namespace

TEST(OutputFormat, CasesTextsAndSizes)
{
    const struct {
        OutputFormat format;
        const char* raw;
        const char* label;
        const char* hint;
        std::optional<QSizeF> size;
    } rows[] = {
        {OutputFormat::original, "original", "Original", "Same shape as the recording", std::nullopt},
        {OutputFormat::portrait, "portrait", "Portrait 9:16", "Reels, TikTok, Shorts, Status", QSizeF(1080, 1920)},
        {OutputFormat::square, "square", "Square 1:1", "Feed posts", QSizeF(1080, 1080)},
    };
    ASSERT_EQ(allOutputFormats.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        EXPECT_EQ(allOutputFormats[i], r.format);
        EXPECT_EQ(rawValue(r.format), r.raw);
        EXPECT_EQ(label(r.format), r.label);
        EXPECT_EQ(hint(r.format), r.hint);
        EXPECT_EQ(renderSize(r.format), r.size);
        EXPECT_EQ(fromRaw<OutputFormat>(QString::fromLatin1(r.raw)), r.format);
    }
    EXPECT_EQ(allReframeStyles[0], ReframeStyle::crop);
    EXPECT_EQ(allReframeStyles[1], ReframeStyle::blurFit);
    EXPECT_EQ(label(ReframeStyle::crop), "Fill (crop)");
    EXPECT_EQ(label(ReframeStyle::blurFit), "Fit (blur background)");
    EXPECT_EQ(fromRaw<ReframeStyle>(u"blurFit"), ReframeStyle::blurFit);
    EXPECT_EQ(fromRaw<ReframeStyle>(u"crop"), ReframeStyle::crop);

    // Only the exact raw texts make a case.
    for (const char16_t* text : {u"Portrait", u"PORTRAIT", u" portrait", u"Original", u"", u"Portrait 9:16"})
        EXPECT_EQ(fromRaw<OutputFormat>(text), std::nullopt) << QString::fromUtf16(text).toStdString();
    for (const char16_t* text : {u"blurfit", u"Crop", u"Fill (crop)", u""})
        EXPECT_EQ(fromRaw<ReframeStyle>(text), std::nullopt);
}

TEST(Reframe, FillCoversWithAMovableWindow)
{
    const QSizeF wide(1920, 1080), tall(1080, 1920);
    const double s = 16.0 / 9.0;
    const double overhang = 1920 * s - 1080;

    // Landscape into portrait: 0 shows the left edge, 1 the right edge, 0.5 centres; no
    // vertical move; positions outside 0…1 behave as the nearest end.
    expectTransform(Reframe::fill(wide, tall, 0.5), s, s, -overhang / 2, 0);
    expectTransform(Reframe::fill(wide, tall, 0), s, s, 0, 0);
    expectTransform(Reframe::fill(wide, tall, 1), s, s, -overhang, 0);
    expectTransform(Reframe::fill(wide, tall, -3), s, s, 0, 0);
    expectTransform(Reframe::fill(wide, tall, 7), s, s, -overhang, 0);

    // Portrait into landscape: 0 puts the picture's top at the canvas top, 1 its bottom at
    // the canvas bottom.
    expectTransform(Reframe::fill(tall, wide, 0), s, s, 0, 1080 - 1920 * s);
    expectTransform(Reframe::fill(tall, wide, 1), s, s, 0, 0);
    expectTransform(Reframe::fill(tall, wide, 0.5), s, s, 0, (1080 - 1920 * s) / 2);

    // A square into a square is a plain scale, whatever the position; so is fit.
    expectTransform(Reframe::fill(QSizeF(500, 500), QSizeF(1080, 1080), 0.2), 2.16, 2.16, 0, 0);
    expectTransform(Reframe::fit(QSizeF(500, 500), QSizeF(1080, 1080)), 2.16, 2.16, 0, 0);

    // A picture without area is left alone rather than scaled without end.
    EXPECT_TRUE(Reframe::fill(QSizeF(0, 1080), tall, 0.5).isIdentity());
}

TEST(Reframe, FitCentresThePictureWhole)
{
    expectTransform(Reframe::fit(QSizeF(1920, 1080), QSizeF(1080, 1920)), 0.5625, 0.5625, 0, 656.25);
    expectTransform(Reframe::fit(QSizeF(1080, 1920), QSizeF(1080, 1080)), 0.5625, 0.5625, 236.25, 0);
    // An empty picture is stretched over the canvas: the rectangle is the canvas itself.
    EXPECT_TRUE(Reframe::fit(QSizeF(0, 0), QSizeF(1080, 1920)).isIdentity());
}

TEST(Reframe, CropRendersTheWindowOnTheCanvas)
{
    // The red/blue boundary of a 1920 × 1080 picture at x = 960, placed away from the origin:
    // the picture is moved to the origin first, then scaled by 16/9 and moved left by
    // (1920 × 16/9 − 1080) / 2, so the boundary lands at the canvas's centre column.
    const Image picture = halves(1920, 1080, 960, 300, -40);
    const Image out = Reframe::render(picture, QSizeF(1080, 1920), ReframeStyle::crop, 0.5);
    EXPECT_EQ(out.extent(), QRectF(0, 0, 1080, 1920));
    const ImageProbe probe(out, QRectF(0, 0, 1080, 1920));
    probe.save("reframe-crop");
    EXPECT_EQ(probe.at(538, 5), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(probe.at(541, 1914), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(probe.at(0, 960), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(probe.at(1079, 960), (Rgba{0, 0, 255, 255}));

    // Position 0 shows only the left (red) part; 1 only the right (blue) part.
    const ImageProbe left(Reframe::render(picture, QSizeF(1080, 1920), ReframeStyle::crop, 0), QRectF(0, 0, 1080, 1920));
    EXPECT_EQ(left.at(1079, 960), (Rgba{255, 0, 0, 255}));
    const ImageProbe right(Reframe::render(picture, QSizeF(1080, 1920), ReframeStyle::crop, 1), QRectF(0, 0, 1080, 1920));
    EXPECT_EQ(right.at(0, 960), (Rgba{0, 0, 255, 255}));
}

TEST(Reframe, BlurFitPutsTheWholePictureOverItsDarkenedBlur)
{
    EXPECT_DOUBLE_EQ(Reframe::blurRadius(1080), 60);

    const Image picture = halves(1920, 1080, 960);
    const Image out = Reframe::render(picture, QSizeF(1080, 1920), ReframeStyle::blurFit, 0.9);
    EXPECT_EQ(out.extent(), QRectF(0, 0, 1080, 1920));
    const ImageProbe probe(out, QRectF(0, 0, 1080, 1920));
    probe.save("reframe-blurfit");

    // The front: 1080 × 607.5 from y = 656.25, both halves visible (the position is not used).
    EXPECT_EQ(probe.at(10, 700), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(probe.at(1070, 1260), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(probe.at(535, 960), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(probe.at(545, 960), (Rgba{0, 0, 255, 255}));

    // Above and below: the cover copy, blurred and 1.2 stops darker, opaque to the canvas
    // edges. Far from the boundary it is plain darkened red and blue.
    for (int y : {0, 200, 1800, 1919}) {
        const Rgba l = probe.at(20, y);
        const Rgba r = probe.at(1060, y);
        EXPECT_EQ(l.a, 255);
        EXPECT_EQ(r.a, 255);
        EXPECT_GT(l.r, 120);
        EXPECT_LT(l.r, 220);
        EXPECT_LT(l.b, 20);
        EXPECT_GT(r.b, 120);
        EXPECT_LT(r.b, 220);
        EXPECT_LT(r.r, 20);
    }
    // Across the boundary the blur mixes the two colours.
    const Rgba mid = probe.at(540, 300);
    EXPECT_GT(mid.r, 40);
    EXPECT_GT(mid.b, 40);
}
