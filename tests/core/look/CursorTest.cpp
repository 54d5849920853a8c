/*
 * Checks how the pointer style and the pointer shape travel through JSON, and how exactly two
 * shapes are compared. The style is read leniently: absent or null members take defaults and
 * out-of-range numbers are clamped, while most wrong types still fail. The shape has no defaults,
 * so a member that is absent or malformed fails the read. Failing reads are judged by the path the
 * decoding error carries, and round trips by exact equality after passing through real JSON bytes.
 * The tests share no state and can run in any order.
 */
#include "core/look/Cursor.h"

#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <limits>

using kestrine::CursorShape;
using kestrine::CursorStyle;
using Effect = CursorStyle::ClickEffect;
namespace json = kestrine::platform::json;

namespace {

CursorStyle styleFrom(const char* text)
{
    return CursorStyle::fromJson(json::parse(text));
}

} // namespace

TEST(CursorStyle, ReadingFallsBackMemberByMember)
{
    // Members left out of an expected CursorStyle keep their defaults, so CursorStyle{2} differs
    // from the default in size alone. The click effect is the most forgiving member: an unknown
    // name, a number or an object all become ring. Sizes are held to 1 to 3 and smoothing to 0 to
    // 1, so 9 and -1 read as 3 and 0.
    const struct {
        const char* text;
        CursorStyle expected;
    } cases[] = {
        {"{}", CursorStyle{}},
        {R"({"size": null, "smoothing": null, "click": null, "clickSound": null, "hideWhenIdle": null})", CursorStyle{}},
        {R"({"size": 2, "click": "sparkle"})", CursorStyle{2, 0.65, Effect::ring}},
        {R"({"click": 1})", CursorStyle{}},
        {R"({"click": {"pulse": {}}})", CursorStyle{}},
        {R"({"click": "Pulse"})", CursorStyle{}},
        {R"({"click": "pulse"})", CursorStyle{1.5, 0.65, Effect::pulse}},
        {R"({"click": "none", "clickSound": true, "hideWhenIdle": true})", CursorStyle{1.5, 0.65, Effect::none, true, true}},
        // Held to what the controls offer.
        {R"({"size": 9, "smoothing": -1})", CursorStyle{3, 0}},
        {R"({"size": 0.5, "smoothing": 1e300})", CursorStyle{1, 1}},
        {R"({"size": 2.0, "unknown": "x"})", CursorStyle{2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(styleFrom(c.text), c.expected) << c.text;
}

TEST(CursorStyle, MembersOfAnotherTypeFailTheRead)
{
    // The click effect is absent here because a wrong type falls back for it. Nothing is converted
    // for the others: the text "2" is no number and 1 is no boolean. The path is empty for "[]"
    // because the root value itself has the wrong type.
    const struct {
        const char* text;
        const char* path;
    } cases[] = {
        {R"({"size": "2"})", "size"},
        {R"({"smoothing": true})", "smoothing"},
        {R"({"clickSound": "yes"})", "clickSound"},
        {R"({"hideWhenIdle": 1})", "hideWhenIdle"},
        {"[]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            styleFrom(c.text);
            ADD_FAILURE() << "read";
        } catch (const json::DecodingError& e) {
            EXPECT_EQ(e.kind(), json::DecodingError::Kind::typeMismatch);
            EXPECT_EQ(e.path(), QString::fromUtf8(c.path));
        }
    }
    // Embedded in another file, the error names the member of that file.
    try {
        // A style that is present but malformed still throws through optional(); it is not treated
        // as an absent one.
        json::Decoder(json::parse(R"({"cursorStyle": {"size": "big"}})")).optional<CursorStyle>("cursorStyle");
        ADD_FAILURE() << "read";
    } catch (const json::DecodingError& e) {
        EXPECT_EQ(e.path(), "cursorStyle.size");
    }
}

TEST(CursorStyle, WritesAllFiveMembersAndReadsBackEqual)
{
    const CursorStyle styles[] = {CursorStyle{}, CursorStyle::plain, CursorStyle{2.75, 0.1, Effect::pulse, true, false},
                                  CursorStyle{4.0 / 3.0, 0, Effect::none, false, true}};
    // 4.0 / 3.0 has no short decimal form, so equality holds only if enough digits are written to
    // restore the same double.
    for (const CursorStyle& style : styles) {
        const QByteArray text = json::toBytes(style.toJson());
        EXPECT_EQ(CursorStyle::fromJson(json::parse(text)), style) << text.constData();
    }
    // Defaults are written out rather than omitted, and the byte comparison also fixes the key
    // order and the compact spacing.
    EXPECT_EQ(json::toBytes(CursorStyle{}.toJson()),
              QByteArray(R"({"click":"ring","clickSound":false,"hideWhenIdle":false,"size":1.5,"smoothing":0.65})"));
    // JSON has no way to write infinity, so encoding has to fail rather than produce a number that
    // reads back differently.
    EXPECT_THROW(CursorStyle{std::numeric_limits<double>::infinity()}.toJson(), json::EncodingError);
}

TEST(CursorStyle, ClickEffectsInOrderWithRawValuesAndLabels)
{
    // The loop below indexes three entries, so a different count must stop the test here.
    ASSERT_EQ(CursorStyle::clickEffects.size(), 3u);
    const char* raw[] = {"none", "ring", "pulse"};
    const char* labels[] = {"None", "Ring", "Pulse"};
    for (std::size_t i = 0; i < 3; ++i) {
        const Effect effect = CursorStyle::clickEffects[i];
        EXPECT_EQ(CursorStyle::rawValue(effect), raw[i]);
        EXPECT_EQ(CursorStyle::label(effect), labels[i]);
        EXPECT_EQ(CursorStyle::clickEffect(QString::fromLatin1(raw[i])), effect);
    }
    // Names match exactly: case, surrounding spaces and extra letters all count, and the empty
    // string names no effect.
    for (const char* text : {"Ring", "RING", " ring", "", "rings"})
        EXPECT_EQ(CursorStyle::clickEffect(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST(CursorShape, ReadsAndWritesItsThreeRequiredMembers)
{
    const CursorShape shape = CursorShape::fromJson(json::parse(R"({"id": 0, "size": [17, 23], "hotSpot": [4, 3]})"));
    EXPECT_EQ(shape, (CursorShape{0, QSizeF(17, 23), QPointF(4, 3)}));
    const CursorShape odd{7, QSizeF(32.5, 0.25), QPointF(-1, 1e-12)};
    EXPECT_EQ(CursorShape::fromJson(json::parse(json::toBytes(odd.toJson()))), odd);
    EXPECT_EQ(json::toBytes(shape.toJson()), QByteArray(R"({"hotSpot":[4,3],"id":0,"size":[17,23]})"));

    // A missing member is reported under its own name, and an id of 1.5 is refused rather than
    // rounded. Inside a pair the path adds the index counted from zero, so a null y of the hot
    // spot is "hotSpot[1]".
    const struct {
        const char* text;
        const char* path;
    } failures[] = {
        {R"({"id": 0, "size": [17, 23]})", "hotSpot"},
        {R"({"size": [17, 23], "hotSpot": [4, 3]})", "id"},
        {R"({"id": 1.5, "size": [17, 23], "hotSpot": [4, 3]})", "id"},
        {R"({"id": "0", "size": [17, 23], "hotSpot": [4, 3]})", "id"},
        {R"({"id": 0, "size": {"width": 17, "height": 23}, "hotSpot": [4, 3]})", "size"},
        {R"({"id": 0, "size": [17, 23], "hotSpot": [4, null]})", "hotSpot[1]"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text);
        try {
            CursorShape::fromJson(json::parse(f.text));
            ADD_FAILURE() << "read";
        } catch (const json::DecodingError& e) {
            EXPECT_EQ(e.path(), QString::fromUtf8(f.path)) << e.what();
        }
    }
}

TEST(CursorShape, EqualityIsExact)
{
    const CursorShape a{1, QSizeF(17, 23), QPointF(4, 3)};
    CursorShape b = a;
    // Both tiny changes are large enough to give a different double but fall within Qt's relative
    // tolerance of about 1e-12. Resetting b to a between checks keeps each one about a single
    // member.
    b.hotSpot.setX(4 + 1e-13);
    EXPECT_FALSE(a == b) << "Qt's fuzzy point comparison would call these equal";
    b = a;
    b.size.setHeight(23 * (1 + 1e-14));
    EXPECT_FALSE(a == b);
    b = a;
    b.id = 2;
    EXPECT_FALSE(a == b);
}
