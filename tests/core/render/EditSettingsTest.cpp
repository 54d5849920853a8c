/*
 * Pins the default edit settings and the rules by which two settings count as equal. One test
 * compares a six-argument construction with a default one and reads the values back. The other
 * changes one field at a time, then looks closer at rectangles and pictures, where equality could
 * be too loose or too strict.
 */
#include "core/render/EditSettings.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrine;

// The arguments are start, end, format, style, crop position and audio cleaning, in that order.
// The second object gives each a value other than its default, so an argument that was ignored or
// swapped would show.
TEST(EditSettings, SixFieldInitialiserLeavesTheRestAtTheirDefaults)
{
    const EditSettings defaults;
    EXPECT_EQ(EditSettings(0, std::nullopt, OutputFormat::original, ReframeStyle::crop, 0.5, false), defaults);
    EXPECT_EQ(defaults.start, 0);
    EXPECT_EQ(defaults.cropPosition, 0.5);
    EXPECT_TRUE(defaults.burnCaptions);
    EXPECT_EQ(defaults.kind, ExportKind::mp4);
    EXPECT_EQ(defaults.quality, ExportQuality::original);
    EXPECT_EQ(defaults.gif, (GIFOptions{640, 15, true}));
    EXPECT_EQ(defaults.micVolume, 1.0f);
    EXPECT_EQ(defaults.systemVolume, 1.0f);
    EXPECT_FALSE(defaults.zooms || defaults.cursor || defaults.look || defaults.wallpaper || defaults.crop);

    const EditSettings six(2, 9.5, OutputFormat::portrait, ReframeStyle::blurFit, 0.25, true);
    EXPECT_EQ(six.end, 9.5);
    EXPECT_EQ(six.format, OutputFormat::portrait);
    EXPECT_EQ(six.style, ReframeStyle::blurFit);
    EXPECT_TRUE(six.cleanAudio);
    EXPECT_TRUE(six.captions.empty());
    EXPECT_TRUE(six.blurs.empty());
}

// A field left out of the comparison makes its row fail, because the changed settings would still
// equal the defaults. A new field needs a row here to be covered.
TEST(EditSettings, ChangingAnySingleFieldMakesThemUnequal)
{
    // One id is shared by both runs of a change. Creating it inside the lambdas would give the
    // second run another id, and the two results would differ.
    const QUuid id = QUuid::createUuid();
    const platform::image::Bitmap red(2, 2, std::vector<std::uint8_t>(16, 200));
    // Some rows only fill an optional: an empty zoom list, a default cursor style or a crop of the
    // whole frame must still differ from no value.
    const std::pair<const char*, std::function<void(EditSettings&)>> changes[] = {
        {"start", [](EditSettings& s) { s.start = 0.5; }},
        {"end", [](EditSettings& s) { s.end = 10; }},
        {"format", [](EditSettings& s) { s.format = OutputFormat::square; }},
        {"style", [](EditSettings& s) { s.style = ReframeStyle::blurFit; }},
        {"cropPosition", [](EditSettings& s) { s.cropPosition = 0.51; }},
        {"cleanAudio", [](EditSettings& s) { s.cleanAudio = true; }},
        {"captions", [](EditSettings& s) { s.captions = {Caption{1, 2, "hello"}}; }},
        {"burnCaptions", [](EditSettings& s) { s.burnCaptions = false; }},
        {"zooms empty", [](EditSettings& s) { s.zooms = std::vector<ZoomSegment>{}; }},
        {"kind", [](EditSettings& s) { s.kind = ExportKind::gif; }},
        {"quality", [](EditSettings& s) { s.quality = ExportQuality::p720; }},
        {"gif", [](EditSettings& s) { s.gif.loops = false; }},
        {"cuts", [id](EditSettings& s) { s.cuts = {CutRange{id, 1, 2}}; }},
        {"speeds", [id](EditSettings& s) { s.speeds = {SpeedRange{id, 1, 2, 2}}; }},
        {"micVolume", [](EditSettings& s) { s.micVolume = 0.5f; }},
        {"systemVolume", [](EditSettings& s) { s.systemVolume = 0.0f; }},
        {"blurs", [id](EditSettings& s) { s.blurs = {BlurRegion{id, 0, 1, QRectF(0, 0, 0.5, 0.5), BlurRegion::Style::blur, std::nullopt}}; }},
        {"cursor", [](EditSettings& s) { s.cursor = CursorStyle{}; }},
        {"look", [](EditSettings& s) { s.look = LookStyle{}; }},
        {"wallpaper", [red](EditSettings& s) { s.wallpaper = red; }},
        {"crop", [](EditSettings& s) { s.crop = QRectF(0, 0, 1, 1); }},
        {"hiddenCursor", [id](EditSettings& s) { s.hiddenCursor = {TimeRange{id, 1, 2}}; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        EditSettings changed;
        change(changed);
        EXPECT_FALSE(changed == EditSettings());
        EXPECT_FALSE(EditSettings() == changed);
        // The same change on fresh settings must compare equal, which rules out a comparison that
        // simply answers false.
        EditSettings again;
        change(again);
        EXPECT_TRUE(changed == again);
    }

    // Rectangles compare exactly, not within Qt's tolerance.
    EditSettings a, b;
    a.crop = QRectF(0.1, 0.1, 0.5, 0.5);
    // Qt's fuzzy comparison would take these heights as equal: the difference times 1e12 is 0.1,
    // which is below 0.5.
    b.crop = QRectF(0.1, 0.1, 0.5, 0.5 + 1e-13);
    EXPECT_FALSE(a == b);
    // Pictures compare by their pixels.
    a = EditSettings();
    b = EditSettings();
    a.wallpaper = red;
    // A separate buffer with the same 16 bytes, so comparing by shared storage would fail here;
    // the next picture differs by one step per byte.
    b.wallpaper = platform::image::Bitmap(2, 2, std::vector<std::uint8_t>(16, 200));
    EXPECT_TRUE(a == b);
    b.wallpaper = platform::image::Bitmap(2, 2, std::vector<std::uint8_t>(16, 201));
    EXPECT_FALSE(a == b);
}
