/*
 * Tests the JSON layer in both directions: Decoder and Value turn parsed text into typed values,
 * and Encoder and toBytes turn them back into text. Two sample records, Doc and the Scene nested
 * in it, carry most of the nested cases, and tables of small inputs cover the errors. Much of the
 * checking concerns the path in an error, such as scenes[1].time, which has to grow correctly
 * through members, list elements and records. Other tests fix the exact bytes written, the
 * precision of numbers and the behaviour on damaged or enormous input, and the last one has Python
 * read the output.
 */
#include "platform/foundation/Json.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace json = kestrine::platform::json;
using Kind = json::DecodingError::Kind;

namespace {

// A small record family shaped like the program's files: a nested record list, a number
// list, optionals, geometry and an identifier.
struct Scene {
    double time = 0;
    bool screen = true;

    static Scene fromJson(const QJsonValue& value)
    {
        // The record must be an object, or a DecodingError results. Braces evaluate their members
        // from left to right, so when both are bad the error names time.
        const json::Decoder d(value);
        return {d.required<double>("time"), d.required<bool>("screen")};
    }
    QJsonValue toJson() const { return json::Encoder().set("time", time).set("screen", screen).value(); }
    // Compares the doubles exactly, which the round trip relies on when it compares whole lists of
    // scenes.
    friend bool operator==(const Scene&, const Scene&) = default;
};

// Has no operator== of its own; the round-trip test compares the members one by one, taking the
// size and the box by their exact numbers.
struct Doc {
    qint64 version = 2;
    double duration = 0;
    QSizeF size;
    std::optional<double> zoom;
    std::vector<Scene> scenes;
    std::vector<double> sampleTimes;
    std::optional<QRectF> box;
    std::optional<QUuid> id;
    std::optional<std::vector<qint64>> ids;

    static Doc fromJson(const QJsonValue& value)
    {
        const json::Decoder d(value);
        Doc doc;
        // The order of reading decides which error is seen first. A document with only a version
        // fails at duration, and the table of type errors expects exactly that path.
        doc.version = d.required<qint64>("version");
        doc.duration = d.required<double>("duration");
        doc.size = d.required<QSizeF>("size");
        doc.zoom = d.optional<double>("zoom");
        doc.scenes = d.array<Scene>("scenes");
        doc.sampleTimes = d.array<double>("sampleTimes");
        doc.box = d.optional<QRectF>("box");
        doc.id = d.optional<QUuid>("id");
        doc.ids = d.optional<std::vector<qint64>>("ids");
        return doc;
    }
    QJsonValue toJson() const
    {
        // The keys must match those in fromJson. set writes its member whatever the value, while
        // setOptional leaves the key out when the optional is empty. The order of the calls
        // doesn't show in the text, because the keys come out sorted.
        return json::Encoder()
            .set("version", version)
            .set("duration", duration)
            .set("size", size)
            .setOptional("zoom", zoom)
            .set("scenes", scenes)
            .set("sampleTimes", sampleTimes)
            .setOptional("box", box)
            .setOptional("id", id)
            .setOptional("ids", ids)
            .value();
    }
};

// Compares exactly, since QRectF's own == tolerates small differences and could hide a digit lost
// in writing.
bool sameRect(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// Runs `read` on the object parsed from `text` and gives the error it throws.
std::optional<json::DecodingError> decodingError(const char* text, const std::function<void(const json::Decoder&)>& read)
{
    // Parsing sits inside the try as well, so malformed text also comes back as an error. No value
    // means that the read went through; other exceptions pass on to the test.
    try {
        read(json::Decoder(json::parse(text)));
    } catch (const json::DecodingError& e) {
        return e;
    }
    return std::nullopt;
}

// Holds only the required members, so zoom, box, id and ids must read as absent. The whole numbers
// in sampleTimes also check that a list of doubles takes 0 without a decimal point.
const char* kDoc = R"({"version": 2, "duration": 1.5, "size": [1920, 1080],
    "scenes": [{"time": 0, "screen": true}, {"time": 2.25, "screen": false}],
    "sampleTimes": [0, 0.1, 0.2, 0.3]})";

} // namespace

TEST(Json, TypeErrorsNameThePathAndWhatWasExpected)
{
    struct Case {
        const char* name;
        const char* text;
        // The lambdas in the table take auto&, which makes the decoder's type dependent; that is
        // why their calls need the template keyword.
        std::function<void(const json::Decoder&)> read;
        Kind kind;
        const char* path;
        const char* description; // a part of the description
    };
    // Each row has one fault. A key that is absent gives keyNotFound, a null gives valueNotFound.
    // An integer out of range counts as a type mismatch: 1e19 is above the 64-bit maximum of about
    // 9.2e18. A float out of range is corrupt data instead: 1e39 is above about 3.4e38. Geometry
    // with the wrong number of elements is corrupt too, but a wrong type inside it names the
    // element, as in n[1].
    const Case cases[] = {
        {"fraction for integer", R"({"n": 2.5})", [](auto& d) { d.template required<qint64>("n"); }, Kind::typeMismatch, "n", "expected an integer"},
        {"beyond 64 bits", R"({"n": 1e19})", [](auto& d) { d.template required<qint64>("n"); }, Kind::typeMismatch, "n", "expected an integer"},
        {"beyond int", R"({"n": 3000000000})", [](auto& d) { d.template required<int>("n"); }, Kind::typeMismatch, "n", "from -2147483648 to 2147483647"},
        {"negative for unsigned", R"({"n": -1})", [](auto& d) { d.template required<unsigned>("n"); }, Kind::typeMismatch, "n", "expected an integer"},
        {"string for number", R"({"n": "1"})", [](auto& d) { d.template required<double>("n"); }, Kind::typeMismatch, "n", "expected a number, found a string"},
        {"null for required", R"({"n": null})", [](auto& d) { d.template required<double>("n"); }, Kind::valueNotFound, "n", "found null"},
        {"missing", R"({"m": 1})", [](auto& d) { d.template required<double>("n"); }, Kind::keyNotFound, "n", "missing"},
        {"missing, read by a function", R"({})", [](auto& d) { d.required("n", [](const json::Value& v) { return v.toDouble(); }); }, Kind::keyNotFound, "n", "missing"},
        {"number for bool", R"({"n": 1})", [](auto& d) { d.template required<bool>("n"); }, Kind::typeMismatch, "n", "expected a boolean"},
        {"bool for string", R"({"n": true})", [](auto& d) { d.template required<QString>("n"); }, Kind::typeMismatch, "n", "expected a string, found a boolean"},
        {"float out of range", R"({"n": 1e39})", [](auto& d) { d.template required<float>("n"); }, Kind::dataCorrupted, "n", "does not fit a float"},
        {"wrong type for optional", R"({"n": "x"})", [](auto& d) { d.template optional<double>("n"); }, Kind::typeMismatch, "n", "expected a number"},
        {"object for array", R"({"n": {}})", [](auto& d) { d.template array<double>("n"); }, Kind::typeMismatch, "n", "expected an array, found an object"},
        {"null element", R"({"n": [1, 2, null]})", [](auto& d) { d.template array<double>("n"); }, Kind::valueNotFound, "n[2]", "expected a number"},
        {"short size", R"({"n": [1]})", [](auto& d) { d.template required<QSizeF>("n"); }, Kind::dataCorrupted, "n", "array of 1 elements"},
        {"long point", R"({"n": [1, 2, 3]})", [](auto& d) { d.template required<QPointF>("n"); }, Kind::dataCorrupted, "n", "point"},
        {"text in point", R"({"n": [1, "2"]})", [](auto& d) { d.template required<QPointF>("n"); }, Kind::typeMismatch, "n[1]", "expected a number"},
        {"flat rectangle", R"({"n": [0, 0, 1, 1]})", [](auto& d) { d.template required<QRectF>("n"); }, Kind::dataCorrupted, "n", "rectangle"},
        {"short size in rectangle", R"({"n": [[0, 0], [1]]})", [](auto& d) { d.template required<QRectF>("n"); }, Kind::dataCorrupted, "n[1]", "size"},
        {"unknown enumeration text", R"({"n": "Blur"})", [](auto& d) {
             // The mapping answers nothing for a text it doesn't know, and rawEnum turns that into
             // an error quoting the text. Case matters here: blur is known, Blur is not.
             d.required("n", json::rawEnum([](const QString& s) { return s == "blur" ? std::optional<int>(1) : std::nullopt; }));
         }, Kind::dataCorrupted, "n", "\"Blur\""},
        {"nested record field", R"({"version": 2, "duration": 1, "size": [1, 1], "sampleTimes": [],
             "scenes": [{"time": 0, "screen": true}, {"time": "2.25", "screen": false}]})",
         [](auto& d) { Doc::fromJson(d.raw()); }, Kind::typeMismatch, "scenes[1].time", "expected a number"},
        {"number list element", R"({"version": 2, "duration": 1, "size": [1, 1], "scenes": [], "sampleTimes": [0, 1, 2, true]})",
         [](auto& d) { Doc::fromJson(d.raw()); }, Kind::typeMismatch, "sampleTimes[3]", "found a boolean"},
        {"record member missing", R"({"doc": {"version": 2}})", [](auto& d) { d.template required<Doc>("doc"); }, Kind::keyNotFound, "doc.duration", "missing"},
        {"record in a list", R"({"docs": [{"version": 2.5}]})", [](auto& d) { d.template array<Doc>("docs"); }, Kind::typeMismatch, "docs[0].version", "integer"},
        {"decoder on element", R"({"s": [{"time": 1, "screen": true}, 3]})", [](auto& d) {
             // The function takes a Decoder, so each element must be an object before it is
             // called. The element 3 therefore fails as s[1], not at a member such as s[1].time.
             d.template array<Scene>("s", [](const json::Decoder& o) { return Scene{o.required<double>("time"), o.required<bool>("screen")}; });
         }, Kind::typeMismatch, "s[1]", "expected an object, found the number 3"},
        {"nested object member", R"({"a": {"b": {"c": "x"}}})", [](auto& d) { d.object(u"a").object(u"b").template required<double>("c"); }, Kind::typeMismatch, "a.b.c", "expected a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = decodingError(c.text, c.read);
        // Stops here when nothing was thrown, since the checks below dereference the error.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->path(), QString::fromUtf8(c.path));
        EXPECT_TRUE(error->description().contains(QString::fromUtf8(c.description))) << error->what();
        // The full message is the path, a colon and the description, so for the null element it
        // starts with n[2] and a colon.
        EXPECT_EQ(QString::fromUtf8(error->what()), QString::fromUtf8(c.path) + ": " + error->description());
    }
}

TEST(Json, NumbersReadStrictlyButWholeFractionsAreIntegers)
{
    // 9007199254740993 is 2^53 + 1, which a double can't hold: read through one, it would come
    // back as 9007199254740992. max and min are the ends of the 64-bit range and need the same
    // exact path.
    const json::Decoder d(json::parse(R"({"whole": 2.0, "exp": 1e3, "big": 9007199254740993, "max": 9223372036854775807,
                                         "min": -9223372036854775808, "neg": -0.0, "f": 0.1})"));
    EXPECT_EQ(d.required<qint64>("whole"), 2);
    EXPECT_EQ(d.required<int>("exp"), 1000);
    EXPECT_EQ(d.required<qint64>("big"), 9007199254740993LL);
    EXPECT_EQ(d.required<qint64>("max"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(d.required<qint64>("min"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(d.required<qint64>("neg"), 0);
    EXPECT_EQ(d.required<double>("whole"), 2.0);
    EXPECT_EQ(d.required<float>("f"), 0.1f);
    // The limit follows the requested type: 1000 fits the 16-bit maximum of 32767 but not the
    // 8-bit maximum of 127.
    EXPECT_EQ(d.required<qint16>("exp"), 1000);
    EXPECT_THROW(d.required<qint8>("exp"), json::DecodingError) << "1000 does not fit 8 bits";
}

TEST(Json, OptionalsReadAbsentWhenMissingOrNullAndAreLeftOutWhenWriting)
{
    const json::Decoder d(json::parse(R"({"a": null, "c": 4, "l": null, "r": [[1, 2], [3, 4]]})"));
    EXPECT_EQ(d.optional<double>("a"), std::nullopt);
    EXPECT_EQ(d.optional<double>("b"), std::nullopt);
    EXPECT_EQ(d.optional<double>("c"), 4.0);
    EXPECT_EQ(d.optionalArray<double>("l", [](const json::Value& v) { return v.toDouble(); }), std::nullopt);
    // has treats a null member like a missing one, in agreement with optional above.
    EXPECT_FALSE(d.has(u"a"));
    EXPECT_FALSE(d.has(u"b"));
    EXPECT_TRUE(d.has(u"c"));
    ASSERT_TRUE(d.optional<QRectF>("r").has_value());
    // A rectangle is stored as its origin and then its size, so [[1, 2], [3, 4]] is 3 wide and 4
    // high; these are not two corners.
    EXPECT_TRUE(sameRect(*d.optional<QRectF>("r"), QRectF(1, 2, 3, 4)));

    // Typed, because setOptional has to know what kind of value is absent.
    const std::optional<double> none;
    const QJsonObject written = json::Encoder().setOptional("a", none).setOptional("c", std::optional<double>(4)).object();
    EXPECT_EQ(written.keys(), QStringList{"c"});
    EXPECT_EQ(json::toBytes(written), QByteArray(R"({"c":4})"));
}

TEST(Json, RecordsRoundTripWithGeometryAndIdentifiers)
{
    Doc doc = Doc::fromJson(json::parse(kDoc));
    EXPECT_EQ(doc.version, 2);
    EXPECT_EQ(doc.scenes, (std::vector<Scene>{{0, true}, {2.25, false}}));
    EXPECT_EQ(doc.zoom, std::nullopt);
    EXPECT_EQ(doc.box, std::nullopt);

    // The values are chosen to lose something in a careless writer: 1/3 needs many digits, 1e-300
    // and 1e300 need exponents, and 9007199254740993 doesn't fit a double.
    doc.zoom = 2;
    doc.box = QRectF(0.35, -0.42, 0.3, 1e-9);
    doc.id = QUuid::fromString(QStringLiteral("{0e5bd9a1-7c44-4d0b-9a51-3f0e2b6c8d7e}"));
    doc.ids = std::vector<qint64>{0, 1, 9007199254740993LL};
    doc.size = QSizeF(1279.5, 720.25);
    doc.sampleTimes = {0.1, 1.0 / 3.0, 1e-300, 1e300};

    const QByteArray text = json::toBytes(doc.toJson());
    // Fixes the exact text, down to the two-digit exponent in 1e-09, so a change in number
    // formatting fails here even when the value would still read back correctly.
    EXPECT_TRUE(text.contains(R"("box":[[0.35,-0.42],[0.3,1e-09]])")) << text.constData();
    EXPECT_TRUE(text.contains(R"("size":[1279.5,720.25])")) << text.constData();
    EXPECT_TRUE(text.contains(R"("id":"0E5BD9A1-7C44-4D0B-9A51-3F0E2B6C8D7E")")) << text.constData();
    EXPECT_TRUE(text.contains("9007199254740993")) << text.constData();
    // No string in this document contains a space or a line break, so either one could only come
    // from layout, which the default format leaves out.
    EXPECT_FALSE(text.contains(' '));
    EXPECT_FALSE(text.contains('\n'));

    const Doc back = json::fromBytes<Doc>(text);
    EXPECT_EQ(back.version, doc.version);
    EXPECT_EQ(back.duration, doc.duration);
    EXPECT_EQ(back.size.width(), 1279.5);
    EXPECT_EQ(back.size.height(), 720.25);
    EXPECT_EQ(back.zoom, doc.zoom);
    EXPECT_EQ(back.scenes, doc.scenes);
    EXPECT_EQ(back.sampleTimes, doc.sampleTimes);
    ASSERT_TRUE(back.box.has_value());
    EXPECT_TRUE(sameRect(*back.box, *doc.box));
    EXPECT_EQ(back.id, doc.id);
    EXPECT_EQ(back.ids, doc.ids);
    // Comparing the texts also covers members that have no check of their own above, and shows
    // that reading and writing settle at once.
    EXPECT_EQ(json::toBytes(back.toJson()), text) << "writing what was read gives the same text";
}

TEST(Json, UnknownKeysAreIgnored)
{
    // Unknown members are passed over whatever they hold, be it a nested object or a null, so
    // files with added keys stay readable.
    const QByteArray text = R"({"time": 1, "screen": false, "future": {"x": [1, 2]}, "n": null})";
    EXPECT_EQ(json::fromBytes<Scene>(text), (Scene{1, false}));
}

TEST(Json, IdentifiersReadInAnyCaseAndOnlyInCanonicalForm)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2a9e-3b7d-4e8a-9c1f-0a2b3c4d5e6f"));
    // fromString gives the nil identifier for text it can't read; without this check a slip in the
    // literal would weaken the comparisons below.
    ASSERT_FALSE(id.isNull());
    for (const char* text : {"6f1c2a9e-3b7d-4e8a-9c1f-0a2b3c4d5e6f", "6F1C2A9E-3B7D-4E8A-9C1F-0A2B3C4D5E6F",
                             "6f1C2a9E-3B7d-4e8A-9c1F-0A2b3C4d5E6f"}) {
        EXPECT_EQ(json::Value(QJsonValue(QString::fromLatin1(text))).toUuid(), id) << text;
    }
    // Reading takes either case but writing gives capitals, so an identifier read in lowercase
    // changes its text when saved.
    EXPECT_EQ(json::encode(id), QJsonValue("6F1C2A9E-3B7D-4E8A-9C1F-0A2B3C4D5E6F"));
    // The nil identifier is also what QUuid gives for unreadable text, so a reader can't use
    // isNull alone to tell that the text was bad.
    EXPECT_EQ(json::Value(QJsonValue("00000000-0000-0000-0000-000000000000")).toUuid(), QUuid()) << "the nil identifier is valid";
    EXPECT_EQ(json::uuidText(QUuid()), "00000000-0000-0000-0000-000000000000");

    // Braces are refused although QUuid::fromString accepts them, so the form has to be checked
    // apart from Qt. The others miss the hyphens, are one character short or long, have a hyphen
    // out of place, a g among the hex digits or a space in front, or are no identifier at all.
    for (const char* text : {"{6f1c2a9e-3b7d-4e8a-9c1f-0a2b3c4d5e6f}", "6f1c2a9e3b7d4e8a9c1f0a2b3c4d5e6f",
                             "6f1c2a9e-3b7d-4e8a-9c1f-0a2b3c4d5e6", "6f1c2a9e-3b7d-4e8a-9c1f-0a2b3c4d5e6f0",
                             "6f1c2a9e-3b7d4-e8a-9c1f-0a2b3c4d5e6f", "6f1c2a9g-3b7d-4e8a-9c1f-0a2b3c4d5e6f",
                             " 6f1c2a9e-3b7d-4e8a-9c1f-0a2b3c4d5e6f", "", "not an identifier"}) {
        SCOPED_TRACE(text);
        try {
            // The second argument is the path that the value reports in its errors.
            json::Value(QJsonValue(QString::fromLatin1(text)), "id").toUuid();
            ADD_FAILURE() << "read as an identifier";
        } catch (const json::DecodingError& e) {
            EXPECT_EQ(e.kind(), Kind::dataCorrupted);
            EXPECT_EQ(e.path(), "id");
            EXPECT_TRUE(e.description().contains("identifier"));
        }
    }
    EXPECT_THROW(json::Value(QJsonValue(42), "id").toUuid(), json::DecodingError);
}

TEST(Json, EnumerationWithValuesNeedsExactlyOneCaseMember)
{
    const std::initializer_list<QAnyStringView> cases = {u"recorded", u"gradient", u"color", u"photo"};
    // Parses the text and picks the one member whose name is in the list; the result carries that
    // name and a decoder for the member's values.
    auto caseOf = [&](const char* text) { return json::Decoder(json::parse(text)).singleCase(cases); };

    const auto gradient = caseOf(R"({"gradient": {"index": 3}})");
    EXPECT_EQ(gradient.name, "gradient");
    EXPECT_EQ(gradient.values.required<int>("index"), 3);
    // legacy holds a plain number, so ignoring it also means not asking it to be an object.
    const auto photo = caseOf(R"({"photo": {"name": "Dunes"}, "legacy": 1})");
    EXPECT_EQ(photo.name, "photo") << "members that name no case are ignored";
    // A case without values is still written as an object, an empty one, and reads as a case with
    // no keys.
    EXPECT_EQ(caseOf(R"({"recorded": {}})").values.keys(), QStringList{});

    // No member, two known cases, and one member that names no known case: the count of matching
    // members is 0, 2 and 0.
    for (const char* text : {"{}", R"({"gradient": {"index": 1}, "color": {"_0": {}}})", R"({"legacy": {}})"}) {
        SCOPED_TRACE(text);
        try {
            caseOf(text);
            ADD_FAILURE() << "read a case";
        } catch (const json::DecodingError& e) {
            EXPECT_EQ(e.kind(), Kind::typeMismatch);
            EXPECT_EQ(e.description(), "Invalid number of keys found, expected one.");
        }
    }
    // Without a list of names every member counts.
    EXPECT_THROW(json::Decoder(json::parse(R"({"photo": {}, "legacy": 1})")).singleCase(), json::DecodingError);

    // Paths run through the case into its values.
    const json::Decoder outer(json::parse(R"({"background": {"gradient": {"index": "3"}}, "b2": {"photo": 7}})"));
    const auto error = decodingError(R"({"background": {"gradient": {"index": "3"}}})", [&](const json::Decoder& d) {
        d.object(u"background").singleCase(cases).values.required<int>("index");
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->path(), "background.gradient.index");
    try {
        // The 7 is refused by singleCase itself, before anything asks for a member, and the path
        // already includes the case's name.
        outer.object(u"b2").singleCase(cases);
        ADD_FAILURE() << "a case whose values are not an object was read";
    } catch (const json::DecodingError& e) {
        EXPECT_EQ(e.path(), "b2.photo");
        EXPECT_EQ(e.kind(), Kind::typeMismatch);
    }

    // caseObject is the counterpart of singleCase: it puts the values under the case's name, or an
    // empty object when it is given none.
    const QJsonObject written = json::caseObject("color", json::Encoder().set("_0", json::Encoder().set("r", 1.0)).object());
    EXPECT_EQ(json::toBytes(written), QByteArray(R"({"color":{"_0":{"r":1}}})"));
    EXPECT_EQ(json::toBytes(json::caseObject("recorded")), QByteArray(R"({"recorded":{}})"));
}

TEST(Json, NonFiniteNumbersAreRefusedWithTheirPath)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        // Builds the value only when called, so an error raised while encoding falls inside the
        // try below, just like one raised by toBytes.
        std::function<QJsonValue()> write;
        const char* path;
    };
    const Case cases[] = {
        {"member", [&] { return json::Encoder().set("ok", 1.0).set("duration", inf).value(); }, "duration"},
        {"float member", [&] { return json::Encoder().set("volume", std::numeric_limits<float>::quiet_NaN()).value(); }, "volume"},
        {"record in a list", [&] {
             Doc doc;
             doc.scenes = {{0, true}, {nan, false}};
             return doc.toJson();
         }, "scenes[1].time"},
        {"number list", [&] {
             Doc doc;
             doc.sampleTimes = {0, 1, -inf};
             return doc.toJson();
         }, "sampleTimes[2]"},
        {"rectangle", [&] {
             Doc doc;
             // The width is the first number of the size, and the size is the second pair of the
             // rectangle, hence box[1][0].
             doc.box = QRectF(0, 0, nan, 1);
             return doc.toJson();
         }, "box[1][0]"},
        {"optional", [&] {
             Doc doc;
             doc.zoom = inf;
             return doc.toJson();
         }, "zoom"},
        {"mapped list", [&] { return json::Encoder().setArray("xs", std::vector<int>{1, 2}, [&](int i) { return i == 2 ? inf : 1.0; }).value(); }, "xs[1]"},
        {"raw value handed to the writer", [&] {
             QJsonObject o;
             // Built from Qt's types directly, so no Encoder sees the infinity; toBytes has to
             // search the finished tree itself and work out the path. Qt's own JSON writer would
             // put null there without a word.
             o.insert("a", QJsonArray{1, QJsonObject{{"b", inf}}});
             return QJsonValue(o);
         }, "a[1].b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const QByteArray bytes = json::toBytes(c.write());
            ADD_FAILURE() << "wrote " << bytes.constData();
        } catch (const json::EncodingError& e) {
            EXPECT_EQ(e.path(), QString::fromUtf8(c.path)) << e.what();
            EXPECT_TRUE(e.description().contains("non-finite")) << e.what();
        }
    }
    // The number is finite, so only its place at the top of the document is at fault.
    EXPECT_THROW(json::toBytes(QJsonValue(1.0)), json::EncodingError) << "a document is an object or an array";
}

TEST(Json, MalformedTextIsADecodingError)
{
    // The reasons differ: nothing to read, broken syntax, trailing text, a number beyond a double,
    // and bytes that aren't UTF-8, such as c3 followed by 28, which can't continue it. A lone 2 or
    // text is valid JSON but is refused as a document. The length 5 is given because the bytes
    // include a zero, where a plain C string would end.
    const QByteArray texts[] = {"", "   ", "{", R"({"a":})", "[1,]", "nul", R"({"a" 1})", "2", "\"text\"",
                                R"({"a": 1} trailing)", "[1e400]", QByteArray("\xff\xfe{\x00}", 5), "{\"a\":\"\xc3\x28\"}"};
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        try {
            json::fromBytes<Scene>(text);
            ADD_FAILURE() << "read malformed text";
        } catch (const json::DecodingError& e) {
            EXPECT_EQ(e.kind(), Kind::dataCorrupted) << e.what();
            // The text fails as a whole before any member is reached, so there is no path to give.
            EXPECT_TRUE(e.path().isEmpty());
        }
    }
    // Valid JSON of the wrong shape at the top is a type error, not a crash.
    EXPECT_THROW(json::fromBytes<Scene>("[]"), json::DecodingError);
    // The reverse of the line above: here a list is wanted and an object is found.
    EXPECT_THROW(json::fromBytes<std::vector<double>>("{}"), json::DecodingError);
}

TEST(Json, DeepNestingAndHugeArraysDoNotCrash)
{
    // 200000 levels of brackets, correctly closed, so only the depth can be the reason for
    // refusal. A reader that recursed without a limit would run out of stack.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    EXPECT_THROW(json::parse(deep), json::DecodingError);
    const QByteArray deepObjects = QByteArray("{\"a\":").repeated(100000) + "1" + QByteArray(100000, '}');
    EXPECT_THROW(json::fromBytes<Scene>(deepObjects), json::DecodingError);

    constexpr int count = 1'000'000;
    // Builds a list of a million numbers followed by one string, so the fault comes at the last
    // possible place and the path must read xs[1000000].
    QByteArray big = "{\"xs\":[";
    for (int i = 0; i < count; ++i) {
        big += QByteArray::number(i);
        big += ',';
    }
    big += "\"end\"]}";
    const json::Decoder d(json::parse(big));
    try {
        d.array<double>("xs");
        ADD_FAILURE() << "read a string as a number";
    } catch (const json::DecodingError& e) {
        EXPECT_EQ(e.path(), QString("xs[%1]").arg(count));
    }
    // Takes out the string with the comma before it, which leaves a valid list of exactly count
    // numbers, 0 to 999999.
    big.replace(",\"end\"", "");
    const std::vector<double> xs = json::Decoder(json::parse(big)).array<double>("xs");
    ASSERT_EQ(xs.size(), std::size_t(count));
    EXPECT_EQ(xs.back(), count - 1);
}

TEST(Json, PrettyOutputIsIndentedWithSortedKeysAndReadsBack)
{
    // Both levels are set in reverse alphabetical order, so sorted output can't come from the
    // order of the calls.
    const QJsonValue value = json::Encoder().set("zeta", 1).set("alpha", json::Encoder().set("b", true).set("a", "x")).value();
    const QByteArray pretty = json::toBytes(value, json::Format::pretty);
    EXPECT_TRUE(pretty.contains('\n'));
    EXPECT_LT(pretty.indexOf("\"alpha\""), pretty.indexOf("\"zeta\""));
    // The search includes the quotes, so the a at the start of alpha doesn't match.
    EXPECT_LT(pretty.indexOf("\"a\""), pretty.indexOf("\"b\""));
    EXPECT_EQ(json::parse(pretty), value);
    EXPECT_EQ(json::toBytes(value), QByteArray(R"({"alpha":{"a":"x","b":true},"zeta":1})"));
}

TEST(Json, FloatsAreWrittenWithTheirOwnShortestText)
{
    // Widened to a double, 0.1f is 0.10000000149011612; the float must be written with the digits
    // it needs itself. 16777217 is 2^24 + 1, which a float can't hold, so the literal is already
    // 16777216 before it is encoded.
    EXPECT_EQ(json::toBytes(json::Encoder().set("v", 0.1f).set("w", 1.0f).set("x", 16777217.0f).object()),
              QByteArray(R"({"v":0.1,"w":1,"x":16777216})"));
}

// An independent reader accepts what we write, numbers and text included.
TEST(Json, OutputReadsInPython)
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("doc.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Covers the characters that need an escape, the control character U+0001 among them, and
    // letters of two, three and four bytes in UTF-8.
    const QString text = QStringLiteral("quote \" backslash \\ tab \t newline \n nul-free \u00e9 \u2192 \U0001F600 \u0001");
    // 5e-324 is the smallest positive double, and Python compares each number exactly, so one
    // digit too few would fail.
    file.write(json::toBytes(json::Encoder()
                                 .set("text", text)
                                 .set("numbers", std::vector<double>{0.1, 1.0 / 3.0, 1e-300, -2.5e300, 5e-324})
                                 .set("big", qint64(9007199254740993LL))
                                 .set("id", QUuid::fromString(QStringLiteral("6f1c2a9e-3b7d-4e8a-9c1f-0a2b3c4d5e6f")))
                                 .value()));
    // Closing flushes the buffered bytes; Python would otherwise be able to open an incomplete
    // file.
    file.close();
    QProcess py;
    // With -c the path arrives as sys.argv[1]. A failed assert ends Python with a nonzero exit
    // code and puts the value it read on standard error, which the check below prints.
    py.start(python, {"-c", "import json,sys\n"
                            "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                            "assert d['numbers'] == [0.1, 1/3, 1e-300, -2.5e300, 5e-324], d['numbers']\n"
                            "assert d['big'] == 9007199254740993, d['big']\n"
                            "assert d['id'] == '6F1C2A9E-3B7D-4E8A-9C1F-0A2B3C4D5E6F'\n"
                            "sys.stdout.write(d['text'])\n",
                      path});
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()), text);
}
