/*
 * Checks the export choices: how a quality setting scales a picture size, which texts belong to
 * each quality and kind, and the GIF defaults. Sizes go through apply, which works from the
 * shorter side and leaves small pictures alone. Raw texts must convert to a value and back, while
 * labels and other spellings must be rejected.
 */
#include "core/project/ExportOptions.h"

#include <gtest/gtest.h>

using namespace kestrine;

TEST(ExportOptions, QualityShrinksTheShortSideToEvenSizes)
{
    // The short side becomes the target, and the long side is scaled by the same factor, rounded,
    // then lowered to an even number. For 3024 x 1964 at 1080 that is 3024 × 1080 / 1964 = 1662.9,
    // rounded to 1663 and lowered to 1662.
    const struct {
        ExportQuality quality;
        QSizeF in;
        QSizeF out;
    } rows[] = {
        {ExportQuality::p1080, {2560, 1440}, {1920, 1080}},
        {ExportQuality::p1080, {1920, 1080}, {1920, 1080}},
        {ExportQuality::p720, {2880, 1800}, {1152, 720}},
        {ExportQuality::p720, {1179, 2556}, {720, 1560}}, // 1560.9 rounds to 1561, evened down
        {ExportQuality::p1080, {3024, 1964}, {1662, 1080}},
        {ExportQuality::p720, {1000, 1000}, {720, 720}}, // a square shrinks by its width
        {ExportQuality::p720, {1279, 719}, {1279, 719}}, // small enough: odd sides stay
        {ExportQuality::p720, {640, 360}, {640, 360}},   // never enlarged
        {ExportQuality::original, {3025, 1965}, {3025, 1965}},
        {ExportQuality::p720, {1280, 721}, {1278, 720}}, // 1278.2 → 1278
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << rawValue(r.quality).toStdString() << " " << r.in.width() << "x"
                                        << r.in.height());
        EXPECT_EQ(apply(r.quality, r.in), r.out);
    }
}

TEST(ExportOptions, CasesTextsAndRawValues)
{
    // The loop below pairs the two text arrays with allExportQualities by position, so the count
    // has to match first, and reordering the qualities means reordering the texts.
    ASSERT_EQ(allExportQualities.size(), 3u);
    const char* qualityRaw[] = {"original", "p1080", "p720"};
    const char* qualityLabel[] = {"Original", "1080p", "720p"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rawValue(allExportQualities[i]), qualityRaw[i]);
        EXPECT_EQ(label(allExportQualities[i]), qualityLabel[i]);
        EXPECT_EQ(fromRaw<ExportQuality>(QString::fromLatin1(qualityRaw[i])), allExportQualities[i]);
    }
    // No target side means no scaling, which is why even odd sizes pass through the original
    // quality unchanged.
    EXPECT_EQ(shortSide(ExportQuality::original), std::nullopt);
    EXPECT_EQ(shortSide(ExportQuality::p1080), 1080.0);
    EXPECT_EQ(shortSide(ExportQuality::p720), 720.0);

    ASSERT_EQ(allExportKinds.size(), 2u);
    EXPECT_EQ(allExportKinds[0], ExportKind::mp4);
    EXPECT_EQ(label(ExportKind::mp4), "MP4 video");
    EXPECT_EQ(label(ExportKind::gif), "GIF");
    EXPECT_EQ(fileExtension(ExportKind::mp4), "mp4");
    EXPECT_EQ(fileExtension(ExportKind::gif), "gif");
    EXPECT_EQ(fromRaw<ExportKind>(u"gif"), ExportKind::gif);

    // Exact raw texts only: a label or another spelling makes nothing.
    EXPECT_EQ(fromRaw<ExportKind>(u"GIF"), std::nullopt);
    EXPECT_EQ(fromRaw<ExportKind>(u"MP4 video"), std::nullopt);
    EXPECT_EQ(fromRaw<ExportQuality>(u"1080p"), std::nullopt);
    EXPECT_EQ(fromRaw<ExportQuality>(u"P720"), std::nullopt);
    EXPECT_EQ(fromRaw<ExportQuality>(u""), std::nullopt);
}

TEST(ExportOptions, GifDefaultsAndOffers)
{
    const GIFOptions options;
    EXPECT_EQ(options.width, 640);
    EXPECT_EQ(options.frameRate, 15);
    EXPECT_TRUE(options.loops);
    EXPECT_EQ(GIFOptions::widths, (std::array<int, 3>{480, 640, 800}));
    EXPECT_EQ(GIFOptions::frameRates, (std::array<int, 3>{10, 15, 24}));
    EXPECT_EQ(GIFOptions::comfortableSeconds, 30);
    // Each of these three differs from the defaults in a single field, so an equality that ignored
    // the width, the frame rate or the looping would fail one of them.
    EXPECT_NE(options, (GIFOptions{640, 15, false}));
    EXPECT_NE(options, (GIFOptions{480, 15, true}));
    EXPECT_NE(options, (GIFOptions{640, 24, true}));
}
