/*
 * Pins down the look settings: the enumerations and their raw texts, the gradient and photo
 * tables, and the JSON form of backgrounds, cards and whole looks. Most JSON checks go from
 * literal text through parsed() into a type's fromJson(), and back through toJson() and compact()
 * where the written form matters. Strictness depends on the level: RGB and BackgroundKind throw on
 * bad values, CardStyle fills in missing members but throws on mistyped ones, and LookStyle
 * replaces a bad member by its default and throws only when it is not given an object.
 */
#include "core/look/Look.h"

#include "platform/foundation/Json.h"
#include "platform/image/Image.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>

using namespace kestrine;
namespace json = kestrine::platform::json;

namespace {

// Malformed text is reported as a test failure but does not stop the test; the result is then an
// empty array, as it is for anything that is not an object. A QJsonDocument holds only an object
// or an array at the top, so bare strings, numbers and nulls have to be built as QJsonValue
// directly.
QJsonValue parsed(const char* text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

// Takes objects only: toObject() turns any other value into an empty object, which would print as
// {}. QJsonObject keeps its keys sorted, so expected texts must list them alphabetically, as in b,
// g, r.
QByteArray compact(const QJsonValue& value)
{
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Runs `read` and gives the description of the DecodingError it throws ("" when none).
QString decodingError(const std::function<void()>& read)
{
    // Only DecodingError is caught here; any other exception passes on to the test framework and
    // fails the test.
    try {
        read();
    } catch (const json::DecodingError& e) {
        return e.description();
    }
    return {};
}

} // namespace

TEST(LookEnumerations, RawValuesLabelsAndRates)
{
    // The size is asserted first, because the loop below indexes the list and must not run past
    // its end.
    ASSERT_EQ(allZoomSpeeds.size(), 3u);
    const struct {
        ZoomSpeed speed;
        const char* raw;
        const char* label;
        double omega;
    } speeds[] = {{ZoomSpeed::slow, "slow", "Slow", 5.5},
                  {ZoomSpeed::medium, "medium", "Medium", 8},
                  {ZoomSpeed::fast, "fast", "Fast", 12}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = speeds[i];
        EXPECT_EQ(allZoomSpeeds[i], c.speed);
        EXPECT_EQ(rawValue(c.speed), c.raw);
        EXPECT_EQ(label(c.speed), c.label);
        // Compared exactly, not within a tolerance: the rates are plain constants, so the same
        // literal gives the same double.
        EXPECT_EQ(omega(c.speed), c.omega);
        EXPECT_EQ(fromRaw<ZoomSpeed>(QString::fromUtf8(c.raw)), c.speed);
    }

    ASSERT_EQ(allMotionBlurs.size(), 4u);
    const struct {
        MotionBlur blur;
        const char* raw;
        const char* label;
        double shutter;
    } blurs[] = {{MotionBlur::off, "off", "Off", 0},
                 {MotionBlur::low, "low", "Low", 0.3},
                 {MotionBlur::medium, "medium", "Medium", 0.55},
                 {MotionBlur::high, "high", "High", 0.9}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& c = blurs[i];
        EXPECT_EQ(allMotionBlurs[i], c.blur);
        EXPECT_EQ(rawValue(c.blur), c.raw);
        EXPECT_EQ(label(c.blur), c.label);
        EXPECT_EQ(shutter(c.blur), c.shutter);
        EXPECT_EQ(fromRaw<MotionBlur>(QString::fromUtf8(c.raw)), c.blur);
    }

    // Raw texts match exactly.
    EXPECT_FALSE(fromRaw<ZoomSpeed>(u"Fast"));
    EXPECT_FALSE(fromRaw<ZoomSpeed>(u"turbo"));
    EXPECT_FALSE(fromRaw<MotionBlur>(u"OFF"));
    EXPECT_FALSE(fromRaw<MotionBlur>(u""));
}

TEST(LookTables, GradientsAndPhotosInTableOrder)
{
    const auto& gradients = GradientPreset::all();
    ASSERT_EQ(gradients.size(), 8u);
    const char* names[] = {"Dusk", "Violet", "Ocean", "Sunset", "Mint", "Rose", "Graphite", "Paper"};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(gradients[i].name, names[i]);
    // Samples from the first, fourth and last rows, enough to notice colours that slipped to
    // another row.
    EXPECT_EQ(gradients[0].from, (RGB{0.16, 0.2, 0.38}));
    EXPECT_EQ(gradients[0].to, (RGB{0.45, 0.3, 0.45}));
    EXPECT_EQ(gradients[3].from, (RGB{0.98, 0.45, 0.3}));
    EXPECT_EQ(gradients[7].to, (RGB{0.82, 0.84, 0.88}));

    const auto& photos = PhotoBackground::all();
    ASSERT_EQ(photos.size(), 8u);
    const char* rows[][2] = {{"waves", "Blue waves"},   {"pink-blur", "Violet glow"}, {"alpine-lake", "Alpine lake"},
                             {"rainier", "Mountain lake"}, {"ocean", "Ocean"},         {"dunes", "Sand"},
                             {"forest", "Misty forest"}, {"desert-night", "Desert night"}};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(photos[i].name, rows[i][0]);
        EXPECT_EQ(photos[i].title, rows[i][1]);
        EXPECT_FALSE(photos[i].photographer.isEmpty()) << rows[i][0];
        EXPECT_FALSE(photos[i].license.isEmpty()) << rows[i][0];
    }

    // Looked up by name, not title: "dunes" is the sixth row, index 5, although its title is
    // "Sand". Case counts, so "Dunes" finds nothing.
    EXPECT_EQ(PhotoBackground::named(u"dunes"), photos[5]);
    EXPECT_FALSE(PhotoBackground::named(u"Dunes"));
    EXPECT_FALSE(PhotoBackground::named(u"beach"));
}

TEST(LookTables, EveryPhotoHasItsPictureAmongTheResources)
{
    for (const PhotoBackground& photo : PhotoBackground::all()) {
        const std::optional<QString> url = photo.url();
        // Asserted, because the url is dereferenced in the lines that follow.
        ASSERT_TRUE(url) << photo.name.toStdString();
        EXPECT_EQ(QFileInfo(*url).fileName(), photo.name + ".jpg");
        EXPECT_EQ(QFileInfo(*url).dir().dirName(), "Backgrounds");
        // A picture that cannot be loaded or decoded gives a null QImage of width 0, so the width
        // check catches that as well as a wrong size.
        const QImage picture(*url);
        EXPECT_EQ(picture.width(), 1920) << photo.name.toStdString();
        EXPECT_GE(picture.height(), 1000) << photo.name.toStdString();
    }
    // A photo without a picture gives no url, rather than a path that leads nowhere.
    EXPECT_FALSE((PhotoBackground{"nowhere", "Nowhere", "", ""}.url()));
}

TEST(LookTables, ColourForDrawing)
{
    // RGB has no opacity of its own; both conversions add an alpha of 1.
    EXPECT_EQ(RGB({0.25, 0.5, 1}).ciColor(), (platform::image::Color{0.25, 0.5, 1, 1}));

    const QColor c = RGB{0.25, 0.5, 1}.cgColor();
    EXPECT_EQ(c.convertTo(QColor::Rgb), c); // an RGB colour, not HSV or CMYK
    // QColor keeps 16 bits per component.
    EXPECT_NEAR(c.redF(), 0.25, 1e-4);
    // For example, 0.5 is stored as 32768 of 65535 and read back as about 0.500008, well inside
    // the tolerance but not equal to 0.5.
    EXPECT_NEAR(c.greenF(), 0.5, 1e-4);
    EXPECT_NEAR(c.blueF(), 1.0, 1e-4);
    EXPECT_EQ(c.alphaF(), 1.0f);
}

TEST(BackgroundKindJson, EveryCaseRoundTripsInItsSingleMemberForm)
{
    const RGB red{1, 0, 0};
    // Quarters are exact in binary, so these components print briefly and compare equal after the
    // round trip.
    const RGB blue{0, 0.25, 0.75};
    const struct {
        BackgroundKind kind;
        const char* text;
    } cases[] = {
        {BackgroundKind::recorded(), R"({"recorded":{}})"},
        {BackgroundKind::none(), R"({"none":{}})"},
        {BackgroundKind::wallpaper(), R"({"wallpaper":{}})"},
        {BackgroundKind::gradient(3), R"({"gradient":{"index":3}})"},
        {BackgroundKind::customGradient(red, blue),
         R"({"customGradient":{"from":{"b":0,"g":0,"r":1},"to":{"b":0.75,"g":0.25,"r":0}}})"},
        {BackgroundKind::color(blue), R"({"color":{"_0":{"b":0.75,"g":0.25,"r":0}}})"},
        {BackgroundKind::image("/home/me/Pictures/sky.png"), R"({"image":{"path":"/home/me/Pictures/sky.png"}})"},
        {BackgroundKind::photo("dunes"), R"({"photo":{"name":"dunes"}})"},
    };
    for (const auto& c : cases) {
        // Three checks for each case: the written text, reading back what was written, and reading
        // the literal text. The last two together show that reading does not depend on how
        // toJson() built its value.
        const QJsonValue written = c.kind.toJson();
        EXPECT_EQ(compact(written), QByteArray(c.text));
        EXPECT_EQ(BackgroundKind::fromJson(written), c.kind) << c.text;
        EXPECT_EQ(BackgroundKind::fromJson(parsed(c.text)), c.kind) << c.text;
    }
}

TEST(BackgroundKindJson, ExactlyOneCaseKey)
{
    const QString wrongCount = "Invalid number of keys found, expected one.";
    EXPECT_EQ(decodingError([] { BackgroundKind::fromJson(parsed("{}")); }), wrongCount);
    // Both members are valid cases by themselves; having two is what fails, with the same message
    // as having none.
    EXPECT_EQ(decodingError([] { BackgroundKind::fromJson(parsed(R"({"gradient":{"index":1},"color":{"_0":{"r":0,"g":0,"b":0}}})")); }),
              wrongCount);
    // An unknown key is not counted, so this object has zero case keys, not one.
    EXPECT_EQ(decodingError([] { BackgroundKind::fromJson(parsed(R"({"sepia":{}})")); }), wrongCount);
    // This block would pass silently if nothing were thrown; the first check of the test already
    // demands the exception.
    try {
        BackgroundKind::fromJson(parsed("{}"));
    } catch (const json::DecodingError& e) {
        EXPECT_EQ(e.kind(), json::DecodingError::Kind::typeMismatch);
    }

    // Keys that name no case are passed over.
    EXPECT_EQ(BackgroundKind::fromJson(parsed(R"({"photo":{"name":"ocean"},"note":"mine"})")),
              BackgroundKind::photo("ocean"));
}

TEST(BackgroundKindJson, MissingOrMistypedValuesFail)
{
    // Each row breaks one rule: a value is missing, has the wrong type, or sits at the wrong
    // level, such as the colour without its "_0" wrapper. An index must be a whole number, so 1.5
    // is refused, not rounded. Even "recorded", which carries no values, needs an object and not
    // true.
    const char* bad[] = {
        R"({"gradient":{}})",
        R"({"gradient":{"index":1.5}})",
        R"({"gradient":{"index":"1"}})",
        R"({"customGradient":{"from":{"r":1,"g":0,"b":0}}})",
        R"({"color":{"r":1,"g":0,"b":0}})",
        R"({"color":{"_0":{"r":1,"g":0}}})",
        R"({"image":{"path":7}})",
        R"({"photo":{}})",
        R"({"recorded":true})",
        R"([1])",
    };
    for (const char* text : bad)
        EXPECT_THROW(BackgroundKind::fromJson(parsed(text)), json::DecodingError) << text;
}

TEST(BackgroundKindLabels, LabelsAndMenuNames)
{
    // The label and the menu name differ only for recorded and none, which both appear as
    // "Wallpaper" in the menu. Gradient indexes run from 0 to 7, so 8 and -1 must give the general
    // "Gradient" instead of reading outside the table. Photo "Ocean" gets the general "Photo"
    // because the table's name is "ocean"; matching its title does not help.
    const struct {
        BackgroundKind kind;
        const char* label;
        const char* menu;
    } cases[] = {
        {BackgroundKind::recorded(), "As recorded", "Wallpaper"},
        {BackgroundKind::none(), "None", "Wallpaper"},
        {BackgroundKind::wallpaper(), "Wallpaper", "Wallpaper"},
        {BackgroundKind::gradient(0), "Dusk", "Dusk"},
        {BackgroundKind::gradient(7), "Paper", "Paper"},
        {BackgroundKind::gradient(8), "Gradient", "Gradient"},
        {BackgroundKind::gradient(-1), "Gradient", "Gradient"},
        {BackgroundKind::customGradient({0, 0, 0}, {1, 1, 1}), "Custom gradient", "Custom gradient"},
        {BackgroundKind::color({0.5, 0.5, 0.5}), "Colour", "Colour"},
        {BackgroundKind::image("/tmp/a.png"), "Picture", "Picture"},
        {BackgroundKind::photo("rainier"), "Mountain lake", "Mountain lake"},
        {BackgroundKind::photo("Ocean"), "Photo", "Photo"},
        {BackgroundKind::photo("beach"), "Photo", "Photo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.kind.label(), c.label);
        EXPECT_EQ(c.kind.menuName(), c.menu);
    }
}

TEST(BackgroundKindEquality, CaseAndValuesDecide)
{
    EXPECT_EQ(BackgroundKind::gradient(2), BackgroundKind::gradient(2));
    EXPECT_NE(BackgroundKind::gradient(2), BackgroundKind::gradient(3));
    EXPECT_NE(BackgroundKind::none(), BackgroundKind::recorded());
    // The same text in two different cases: equality must compare the case as well as the value it
    // carries.
    EXPECT_NE(BackgroundKind::photo("ocean"), BackgroundKind::image("ocean"));
    // Two separately built equal values must hash alike, or hashed containers would fail to find
    // them.
    EXPECT_EQ(qHash(BackgroundKind::color({0.1, 0.2, 0.3})), qHash(BackgroundKind::color({0.1, 0.2, 0.3})));
    // The case's position goes into the hash, so cases without values differ.
    EXPECT_NE(qHash(BackgroundKind::none()), qHash(BackgroundKind::recorded()));
    EXPECT_EQ(qHash(LookStyle()), qHash(LookStyle()));
}

TEST(RGBJson, AllThreeComponentsRequired)
{
    EXPECT_EQ(RGB::fromJson(parsed(R"({"r":0.1,"g":0.2,"b":0.3})")), (RGB{0.1, 0.2, 0.3}));
    EXPECT_THROW(RGB::fromJson(parsed(R"({"r":0.1,"g":0.2})")), json::DecodingError);
    // A number written as a string is not converted, and in the next check null is not taken as 0.
    EXPECT_THROW(RGB::fromJson(parsed(R"({"r":0.1,"g":0.2,"b":"0.3"})")), json::DecodingError);
    EXPECT_THROW(RGB::fromJson(parsed(R"({"r":0.1,"g":null,"b":0.3})")), json::DecodingError);
}

TEST(CardStyleJson, MissingOrNullMembersTakeTheirDefaults)
{
    const CardStyle onlyPadding = CardStyle::fromJson(parsed(R"({"padding":0.1})"));
    // The order is padding, radius, shadow, device. Only the padding moves away from the standard
    // 0.07; the other three are the standard values.
    EXPECT_EQ(onlyPadding, (CardStyle{0.1, 0.025, 0.55, false}));
    EXPECT_EQ(CardStyle::fromJson(parsed(R"({"device":null})")), CardStyle::standard());
    EXPECT_EQ(CardStyle::fromJson(parsed("{}")), CardStyle::standard());

    const CardStyle card{0.12, 0.04, 0.3, true};
    EXPECT_EQ(compact(card.toJson()), QByteArray(R"({"device":true,"padding":0.12,"radius":0.04,"shadow":0.3})"));
    EXPECT_EQ(CardStyle::fromJson(card.toJson()), card);

    // Falling back is for missing or null members only. A value of the wrong type throws, and so
    // does 1 in place of a boolean; LookStyle relies on its own fallback to get past such a card.
    EXPECT_THROW(CardStyle::fromJson(parsed(R"({"padding":"wide"})")), json::DecodingError);
    EXPECT_THROW(CardStyle::fromJson(parsed(R"({"device":1})")), json::DecodingError);
}

TEST(LookStyleJson, RoundTripsEveryField)
{
    // Every field differs from its default. Otherwise a field lost in writing would be read back
    // as its default and the comparison would still pass.
    const LookStyle look{BackgroundKind::customGradient({0.1, 0.2, 0.3}, {0.9, 0.8, 0.7}),
                         CardStyle{0.05, 0.01, 0.9, true}, ZoomSpeed::fast, MotionBlur::off};
    const QJsonObject written = look.toJson().toObject();
    // The whole key list is compared, so an added, missing or renamed member shows up here; keys()
    // returns them sorted.
    EXPECT_EQ(written.keys(), (QStringList{"background", "card", "motionBlur", "zoomSpeed"}));
    EXPECT_EQ(written["zoomSpeed"].toString(), "fast");
    EXPECT_EQ(written["motionBlur"].toString(), "off");
    EXPECT_EQ(LookStyle::fromJson(written), look);

    // Through text too, as the files hold it.
    EXPECT_EQ(json::fromBytes<LookStyle>(json::toBytes(look.toJson(), json::Format::pretty)), look);
}

TEST(LookStyleJson, EachMemberFallsBackOnItsOwn)
{
    EXPECT_EQ(LookStyle::fromJson(parsed("{}")), LookStyle());
    // Spells out the defaults that the rows of the next test table are built from. A missing
    // background means as recorded, not the wallpaper.
    EXPECT_EQ(LookStyle(), (LookStyle{BackgroundKind::recorded(), CardStyle::standard(), ZoomSpeed::medium,
                                      MotionBlur::medium}));

    // Each row pairs damaged members with good ones, to show that the damage does not spread. In
    // the second row the radius of 0.2 is valid, yet it is dropped along with the bad padding, so
    // the whole standard card is expected, while "slow" is still read. The third row's card is
    // merely incomplete, so it keeps its shadow of 0.1 and takes the standard padding of 0.07 and
    // radius of 0.025.
    const struct {
        const char* text;
        LookStyle expected;
    } cases[] = {
        // An unknown speed is medium; the other members are still read.
        {R"({"zoomSpeed":"warp","motionBlur":"high","background":{"none":{}}})",
         {BackgroundKind::none(), CardStyle::standard(), ZoomSpeed::medium, MotionBlur::high}},
        // One bad card member costs the whole card, not just that member.
        {R"({"card":{"padding":"wide","radius":0.2},"zoomSpeed":"slow"})",
         {BackgroundKind::recorded(), CardStyle::standard(), ZoomSpeed::slow, MotionBlur::medium}},
        // A background with two case keys is the default background.
        {R"({"background":{"wallpaper":{},"none":{}},"card":{"shadow":0.1},"motionBlur":"low"})",
         {BackgroundKind::recorded(), CardStyle{0.07, 0.025, 0.1, false}, ZoomSpeed::medium, MotionBlur::low}},
        // A background with an empty object, or of the wrong type.
        {R"({"background":{},"zoomSpeed":"fast"})",
         {BackgroundKind::recorded(), CardStyle::standard(), ZoomSpeed::fast, MotionBlur::medium}},
        {R"({"background":"wallpaper","motionBlur":"off"})",
         {BackgroundKind::recorded(), CardStyle::standard(), ZoomSpeed::medium, MotionBlur::off}},
        // Nulls and wrong types everywhere.
        {R"({"background":null,"card":null,"zoomSpeed":3,"motionBlur":null})", LookStyle()},
        {R"({"background":{"gradient":{"index":5}},"card":[],"zoomSpeed":null,"motionBlur":true})",
         {BackgroundKind::gradient(5), CardStyle::standard(), ZoomSpeed::medium, MotionBlur::medium}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LookStyle::fromJson(parsed(c.text)), c.expected) << c.text;
}

TEST(LookStyleJson, OnlyANonObjectFails)
{
    // With no object there are no members to fall back one by one, so the error reaches the
    // caller. "medium" is a valid speed inside a look but not a look itself.
    EXPECT_THROW(LookStyle::fromJson(QJsonValue("medium")), json::DecodingError);
    EXPECT_THROW(LookStyle::fromJson(QJsonValue(3)), json::DecodingError);
    EXPECT_THROW(LookStyle::fromJson(parsed("[]")), json::DecodingError);
    // Null is accepted for a member but not for the look as a whole.
    EXPECT_THROW(LookStyle::fromJson(QJsonValue(QJsonValue::Null)), json::DecodingError);
}
