/*
 * Covers the timeline in two groups of tests. The first builds timelines in memory and asks for
 * the pointer, bubble, scene and background at a given time; the second sends timelines through
 * JSON text and back, altering single keys to see what is accepted and what is refused.
 * fullTimeline builds on threeSamples and that on newTimeline, so many expected numbers further
 * down come from the values set there. The lookups and the reader share one condition, that the
 * per-sample lists are equally long, and addSample keeps it.
 */
#include "core/project/RecordingTimeline.h"

#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kestrine::RecordingTimeline;
using kestrine::ZoomSegment;
namespace json = kestrine::platform::json;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One index across all seven lists is one sample, so a call appends to each of them. The default
// bubble stores four zeros, and width 0 is what bubble() takes for no bubble. A sample without a
// pointer is passed with x -1.
void addSample(RecordingTimeline& t, double time, QPointF cursor, QRectF bubble = {})
{
    t.sampleTimes.push_back(time);
    t.cursorX.push_back(cursor.x());
    t.cursorY.push_back(cursor.y());
    t.bubbleX.push_back(bubble.x());
    t.bubbleY.push_back(bubble.y());
    t.bubbleW.push_back(bubble.width());
    t.bubbleH.push_back(bubble.height());
}

RecordingTimeline newTimeline()
{
    // The sizes are output, screen and camera in that order, then the click zoom level. Three
    // different sizes make a mix-up visible when the file tests look them up by key.
    return RecordingTimeline({1920, 1080}, {2560, 1600}, {1280, 720}, 2.0);
}

// Samples at 0.0, 0.1, 0.2 with pointer x 0.5, none, 0.7.
RecordingTimeline threeSamples()
{
    RecordingTimeline t = newTimeline();
    addSample(t, 0.0, {0.5, 0.2}, {0.1, 0.2, 0.3, 0.4});
    // No bubble is given either, so sample 1 is a gap in both: the pointer mean skips it, and the
    // bubble test expects nothing at 0.1.
    addSample(t, 0.1, {-1, -1});
    addSample(t, 0.2, {0.7, 0.6}, {0.5, 0.5, 0.2, 0.2});
    return t;
}

} // namespace

TEST(RecordingTimeline, NewTimelineIsEmptyVersionTwo)
{
    const RecordingTimeline t = newTimeline();
    EXPECT_EQ(t.version, 2);
    EXPECT_EQ(t.duration, 0);
    EXPECT_EQ(t.outputSize, QSizeF(1920, 1080));
    EXPECT_EQ(t.clickZoomLevel, 2.0);
    EXPECT_TRUE(t.scenes.empty() && t.backgrounds.empty() && t.clicks.empty() && t.manualZooms.empty());
    EXPECT_TRUE(t.sampleTimes.empty() && t.cursorX.empty() && t.bubbleH.empty());
    // These members are optional, so this tests presence and not value: a stored cursorDrawn of
    // false would fail here as well.
    EXPECT_FALSE(t.zooms || t.cursorDrawn || t.cursorShapes || t.cursorShapeIDs || t.pixelsPerPoint
                 || t.cursorStyle || t.deviceFrame);
}

TEST(RecordingTimeline, NoSamplesGivesNothingAtAnyTime)
{
    const RecordingTimeline t = newTimeline();
    // Comparisons with NaN are false whichever way they are written, so it is tried next to
    // ordinary and infinite times.
    for (double time : {-1.0, 0.0, 3.5, inf, notANumber}) {
        EXPECT_FALSE(t.sampleIndex(time)) << time;
        EXPECT_FALSE(t.cursor(time, 0.25)) << time;
        EXPECT_FALSE(t.bubble(time)) << time;
    }
}

TEST(RecordingTimeline, SampleIndexIsLastSampleAtOrBeforeTime)
{
    const RecordingTimeline t = threeSamples();
    // The index steps exactly at a sample's time: 0.1999 still gives 1, and 0.2 gives 2. Past the
    // end the last index stays, even at infinity, while a time before the first sample or NaN
    // gives none. The optional type keeps index 0 apart from no index.
    const struct {
        double time;
        std::optional<std::size_t> index;
    } cases[] = {
        {-1, std::nullopt}, {notANumber, std::nullopt}, {-0.0001, std::nullopt}, {0, 0}, {0.05, 0},
        {0.1, 1}, {0.1999, 1}, {0.2, 2}, {100, 2}, {inf, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.sampleIndex(c.time), c.index) << c.time;
}

TEST(RecordingTimeline, CursorIsMeanOfWindowSkippingPointerlessSamples)
{
    const RecordingTimeline t = threeSamples();
    // Mean of samples 0 and 2; the pointer-less sample 1 is skipped.
    const auto mean = t.cursor(0.2, 0.25);
    // The lines below dereference the result, so the test must stop here if it is empty. The
    // expected mean is (0.5 + 0.7) / 2 = 0.6 for x and (0.2 + 0.6) / 2 = 0.4 for y.
    ASSERT_TRUE(mean);
    EXPECT_DOUBLE_EQ(mean->x(), 0.6);
    EXPECT_DOUBLE_EQ(mean->y(), 0.4);
    // Smoothing 0 looks at sample 1 only, which has no pointer.
    EXPECT_FALSE(t.cursor(0.15, 0));
    // Long after the last sample the last position stays.
    EXPECT_EQ(t.cursor(5, 0.25), QPointF(0.7, 0.6));
    // The window includes its far end: sample 0 at exactly t - s is in; just short of it, not.
    EXPECT_EQ(t.cursor(0.2, 0.2), mean);
    // With 0.19 the window starts at 0.01, just after sample 0, which leaves sample 2 alone.
    EXPECT_EQ(t.cursor(0.2, 0.19), QPointF(0.7, 0.6));
    // Before the first sample there is nothing.
    EXPECT_FALSE(t.cursor(-0.1, 10));
}

TEST(RecordingTimeline, CursorDecidesPointerByXOnly)
{
    RecordingTimeline t = newTimeline();
    // Sample 0 counts as having a pointer although its y is -1, and sample 1 does not although its
    // y is 0.9. The mean must therefore take y as it stands and never judge by it.
    addSample(t, 0, {0.4, -1});
    addSample(t, 1, {-1, 0.9});
    EXPECT_EQ(t.cursor(0, 0), QPointF(0.4, -1));
    // The window holds no pointer and the newest sample has none.
    EXPECT_FALSE(t.cursor(1, 0.5));
    // The window reaches sample 0.
    EXPECT_EQ(t.cursor(1, 1), QPointF(0.4, -1));
}

TEST(RecordingTimeline, BubbleJumpsFromSampleToSample)
{
    const RecordingTimeline t = threeSamples();
    // Unlike cursor(), which gives nothing before the first sample, bubble() extends the first one
    // backwards. It doesn't average or bridge gaps either: the box at 0.25 is sample 2's own, and
    // the gap at 0.1 stays a gap.
    EXPECT_EQ(t.bubble(-1), QRectF(0.1, 0.2, 0.3, 0.4)); // before the first: the first
    EXPECT_EQ(t.bubble(0.05), QRectF(0.1, 0.2, 0.3, 0.4));
    EXPECT_FALSE(t.bubble(0.1)); // width 0: no bubble
    EXPECT_EQ(t.bubble(0.25), QRectF(0.5, 0.5, 0.2, 0.2));
}

TEST(RecordingTimeline, ShowsScreenExtendsFirstSceneBackwards)
{
    RecordingTimeline t = newTimeline();
    EXPECT_TRUE(t.showsScreen(3)); // no scenes
    // The first scene hides the screen, so time 0 tells two rules apart: extending that scene
    // backwards gives false, while falling back to the answer for no scenes would give true.
    t.scenes = {{1, false}, {4, true}, {6, false}};
    const struct {
        double time;
        bool screen;
    } cases[] = {{0, false}, {1, false}, {3.9, false}, {4, true}, {5, true}, {6, false}, {60, false}};
    for (const auto& c : cases)
        EXPECT_EQ(t.showsScreen(c.time), c.screen) << c.time;
}

TEST(RecordingTimeline, BackgroundIsOffBeforeFirstChange)
{
    RecordingTimeline t = newTimeline();
    EXPECT_FALSE(t.backgroundOn(3)); // no changes
    // The first change turns the background on at 1, yet time 0 must give off. Scenes extend their
    // first entry backwards and backgrounds do not, so the two lookups can't share one rule for
    // early times.
    t.backgrounds = {{1, true}, {4, false}};
    const struct {
        double time;
        bool on;
    } cases[] = {{0, false}, {1, true}, {3.9, true}, {4, false}, {60, false}};
    for (const auto& c : cases)
        EXPECT_EQ(t.backgroundOn(c.time), c.on) << c.time;
}

TEST(RecordingTimeline, EqualityComparesGeometryExactly)
{
    RecordingTimeline a = newTimeline();
    a.manualZooms.push_back({1, std::nullopt, QRectF(0.25, 0.25, 0.5, 0.5)});
    RecordingTimeline b = a;
    EXPECT_EQ(a, b);
    // Qt's own comparison of rectangles and sizes is approximate and would take 0.5 and 0.5 +
    // 1e-15 for equal. The timeline has to compare the numbers themselves for this to hold, and
    // likewise for the size further down.
    b.manualZooms[0].box.setWidth(0.5 + 1e-15);
    EXPECT_NE(a, b);
    // Starting again from a makes each inequality rest on one changed field.
    b = a;
    b.manualZooms[0].end = 2;
    EXPECT_NE(a, b);
    b = a;
    b.outputSize = QSizeF(1920, 1080.0000000001);
    EXPECT_NE(a, b);
}

namespace {

// A timeline with every field in use: an open and a closed zoom box, samples with and without
// pointer and bubble, editor zooms with and without a centre, and the pointer recording.
RecordingTimeline fullTimeline()
{
    RecordingTimeline t = threeSamples();
    t.duration = 12.5;
    t.scenes = {{0, true}, {3.25, false}};
    t.backgrounds = {{0, true}};
    t.clicks = {{0.0, 0.5, 0.2}, {0.2, 0.7, 0.6}};
    t.manualZooms = {{1, 2.5, QRectF(0.1, 0.2, 0.3, 0.4)}, {4, std::nullopt, QRectF(0, 0, 0.5, 0.5)}};
    // The ids are new on each call, so two calls give different timelines. A test that compares
    // has to work from a single result.
    t.zooms = std::vector<ZoomSegment>{
        {QUuid::createUuid(), 1, 2, 2, QPointF(0.3, 0.7)},
        {QUuid::createUuid(), 5, 7.125, 1.75, std::nullopt},
    };
    t.cursorDrawn = true;
    t.cursorShapes = std::vector<kestrine::CursorShape>{{0, QSizeF(17, 23), QPointF(4, 3)}};
    // Two shape numbers for three samples are valid, since this list may be shorter than the
    // others.
    t.cursorShapeIDs = std::vector<int>{0, 0};
    t.pixelsPerPoint = 2;
    kestrine::CursorStyle style;
    style.click = kestrine::CursorStyle::ClickEffect::pulse;
    // The reader holds the size between 1 and 3. A value outside that range would not read back
    // equal and would break the round-trip test.
    style.size = 2.25;
    t.cursorStyle = style;
    // A stored false has to come back as false and not as absent.
    t.deviceFrame = false;
    return t;
}

QJsonObject objectOf(const RecordingTimeline& t)
{
    // Writing to bytes and parsing them again gives the object as a file would hold it, ready for
    // single keys to be changed.
    return json::parse(json::toBytes(t.toJson())).toObject();
}

RecordingTimeline read(const QJsonObject& object)
{
    // The altered object becomes text first, so reading takes the same way as for a file. A
    // refusal leaves here as a json::DecodingError.
    return json::fromBytes<RecordingTimeline>(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

TEST(TimelineFile, NewTimelineWritesEveryRequiredKeyAndNoOptionalOne)
{
    const RecordingTimeline t = newTimeline();
    const QJsonObject o = objectOf(t);
    EXPECT_EQ(o.value("version"), QJsonValue(2));
    EXPECT_EQ(o.value("duration"), QJsonValue(0));
    EXPECT_EQ(o.value("outputSize"), QJsonValue(QJsonArray{1920, 1080}));
    EXPECT_EQ(o.value("screenSize"), QJsonValue(QJsonArray{2560, 1600}));
    EXPECT_EQ(o.value("cameraSize"), QJsonValue(QJsonArray{1280, 720}));
    EXPECT_EQ(o.value("clickZoomLevel"), QJsonValue(2));
    for (const char* key : {"scenes", "backgrounds", "clicks", "manualZooms", "sampleTimes", "cursorX", "cursorY",
                            "bubbleX", "bubbleY", "bubbleW", "bubbleH"})
        EXPECT_EQ(o.value(key), QJsonValue(QJsonArray())) << key;
    // Six single values (version, duration, three sizes and the click zoom level) and eleven lists
    // make 17. The count catches an extra key that the checks by name would miss.
    EXPECT_EQ(o.size(), 17);
    for (const char* key : {"zooms", "cursorDrawn", "cursorShapes", "cursorShapeIDs", "pixelsPerPoint", "cursorStyle",
                            "deviceFrame"})
        EXPECT_FALSE(o.contains(key)) << key;
    EXPECT_EQ(read(o), t);

    // The click zoom level is optional too: without one the key is left out, and it must read back
    // as absent and not as some default.
    RecordingTimeline noClickZoom({1, 1}, {1, 1}, {1, 1}, std::nullopt);
    EXPECT_FALSE(objectOf(noClickZoom).contains("clickZoomLevel"));
    EXPECT_EQ(read(objectOf(noClickZoom)), noClickZoom);
}

TEST(TimelineFile, FullTimelineReadsBackEqual)
{
    const RecordingTimeline t = fullTimeline();
    const QByteArray bytes = json::toBytes(t.toJson());
    EXPECT_FALSE(bytes.contains('\n')); // compact
    const RecordingTimeline back = json::fromBytes<RecordingTimeline>(bytes);
    EXPECT_EQ(back, t);
    // Equal timelines could still be written differently, so the text itself is compared after a
    // second writing.
    EXPECT_EQ(json::toBytes(back.toJson()), bytes);

    const QJsonObject o = objectOf(t);
    const QJsonArray boxes = o.value("manualZooms").toArray();
    EXPECT_EQ(boxes.at(0).toObject().value("end"), QJsonValue(2.5));
    EXPECT_FALSE(boxes.at(1).toObject().contains("end")); // still open
    // A box is written as two pairs, the corner [x, y] and then the size [width, height].
    EXPECT_EQ(boxes.at(0).toObject().value("box"), QJsonValue(QJsonArray{QJsonArray{0.1, 0.2}, QJsonArray{0.3, 0.4}}));
    const QJsonArray zooms = o.value("zooms").toArray();
    EXPECT_EQ(zooms.at(0).toObject().value("id"), QJsonValue(json::uuidText(t.zooms->at(0).id)));
    // Text equal to its own upper-case form shows that ids are written in capitals.
    EXPECT_EQ(zooms.at(0).toObject().value("id").toString(), zooms.at(0).toObject().value("id").toString().toUpper());
    EXPECT_EQ(zooms.at(0).toObject().value("center"), QJsonValue(QJsonArray{0.3, 0.7}));
    EXPECT_FALSE(zooms.at(1).toObject().contains("center"));
    EXPECT_EQ(o.value("cursorStyle").toObject().value("click"), QJsonValue("pulse"));
}

TEST(TimelineFile, LenientWhereTheFormAllows)
{
    const QJsonObject base = objectOf(fullTimeline());
    const RecordingTimeline expected = read(base);

    for (int version : {1, 99}) {
        // A version other than 2 is neither refused nor replaced. Setting it back to 2 afterwards
        // shows that it changed nothing else in what was read.
        QJsonObject o = base;
        o["version"] = version;
        RecordingTimeline t = read(o);
        EXPECT_EQ(t.version, version);
        t.version = 2;
        EXPECT_EQ(t, expected);
    }
    // Optional members read absent when missing or null; unknown keys are ignored.
    for (const QJsonValue& absent : {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null)}) {
        const auto setAbsent = [&](QJsonObject& object, const char* key) {
            if (absent.isUndefined())
                object.remove(key);
            else
                object[key] = absent;
        };
        QJsonObject o = base;
        for (const char* key : {"zooms", "cursorDrawn", "cursorShapes", "cursorShapeIDs", "pixelsPerPoint",
                                "cursorStyle", "deviceFrame", "clickZoomLevel"})
            setAbsent(o, key);
        // Arrays and objects taken out of a QJsonObject are copies, so a change has to be put back
        // level by level: the box into the list, then the list into the file.
        QJsonArray boxes = o["manualZooms"].toArray();
        QJsonObject box = boxes[0].toObject();
        setAbsent(box, "end");
        boxes[0] = box;
        o["manualZooms"] = boxes;
        // This list comes from base because o has just lost its zooms. It goes into a file of its
        // own below, since one file can't show both an absent list and a zoom without a centre.
        QJsonArray zooms = base["zooms"].toArray();
        QJsonObject zoom = zooms[0].toObject();
        setAbsent(zoom, "center");
        zooms[0] = zoom;
        o["unknownKey"] = "ignored";
        const RecordingTimeline t = read(o);
        EXPECT_FALSE(t.zooms || t.cursorDrawn || t.cursorShapes || t.cursorShapeIDs || t.pixelsPerPoint
                     || t.cursorStyle || t.deviceFrame || t.clickZoomLevel);
        EXPECT_FALSE(t.manualZooms[0].end);
        QJsonObject withZooms = base;
        withZooms["zooms"] = zooms;
        EXPECT_TRUE(read(withZooms).zooms->at(0).followsMouse());
    }
    // Fewer shape numbers than samples: the pointer recording started late.
    QJsonObject o = base;
    // The number is kept as read: 3 is accepted although the file lists a single shape.
    o["cursorShapeIDs"] = QJsonArray{3};
    EXPECT_EQ(read(o).cursorShapeIDs, std::vector<int>{3});

    // The pointer style is held to what the look controls offer, as in the presets file.
    const struct {
        // Values out of range are pulled to the nearest limit and not refused: size to 1 to 3,
        // smoothing to 0 to 1. So 1e6 with -1 becomes 3 with 0, size 0 becomes 1, and 2.75 with
        // 0.3 stays.
        double size, smoothing;
        double heldSize, heldSmoothing;
    } styles[] = {{1e6, -1, 3, 0}, {-1e300, 1e300, 1, 1}, {0, 50, 1, 1}, {2.75, 0.3, 2.75, 0.3}};
    for (const auto& c : styles) {
        QJsonObject style = base["cursorStyle"].toObject();
        style["size"] = c.size;
        style["smoothing"] = c.smoothing;
        o = base;
        o["cursorStyle"] = style;
        // Starting from the style as read means that a change to any other style member would also
        // fail the comparison.
        kestrine::CursorStyle held = *expected.cursorStyle;
        held.size = c.heldSize;
        held.smoothing = c.heldSmoothing;
        EXPECT_EQ(read(o).cursorStyle, held) << c.size << ", " << c.smoothing;
    }
}

TEST(TimelineFile, DamagedOrForeignFilesAreRefusedWithThePlace)
{
    const QJsonObject base = objectOf(fullTimeline());
    // Each helper changes one thing in a fresh copy of a valid file, so the reported place can
    // only come from that change.
    const auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject o = base;
        o[key] = value;
        return o;
    };
    const auto without = [&](const char* key) {
        QJsonObject o = base;
        o.remove(key);
        return o;
    };
    const auto firstElementWithout = [&](const char* list, const char* key) {
        QJsonObject o = base;
        QJsonArray array = o[list].toArray();
        QJsonObject element = array[0].toObject();
        element.remove(key);
        array[0] = element;
        o[list] = array;
        return o;
    };
    // A path joins members with dots and puts list positions in brackets. A missing key is
    // reported at its own place, scenes[0].screen, and not at the element that lacks it. Null is
    // refused here for duration, though optional members accept it.
    const struct {
        const char* name;
        QJsonObject file;
        QString path;
    } cases[] = {
        {"no clicks", without("clicks"), "clicks"},
        {"no version", without("version"), "version"},
        {"null duration", with("duration", QJsonValue::Null), "duration"},
        {"text for a number", with("duration", "12"), "duration"},
        {"fractional version", with("version", 2.5), "version"},
        {"size of three numbers", with("outputSize", QJsonArray{1, 2, 3}), "outputSize"},
        {"object for a list", with("sampleTimes", QJsonObject()), "sampleTimes"},
        {"text in a number list", with("cursorX", QJsonArray{0.5, "x", 0.7}), "cursorX[1]"},
        {"scene without screen", firstElementWithout("scenes", "screen"), "scenes[0].screen"},
        {"click without y", firstElementWithout("clicks", "y"), "clicks[0].y"},
        {"zoom box without box", firstElementWithout("manualZooms", "box"), "manualZooms[0].box"},
        {"zoom without id", firstElementWithout("zooms", "id"), "zooms[0].id"},
        {"shape without hot spot", firstElementWithout("cursorShapes", "hotSpot"), "cursorShapes[0].hotSpot"},
        {"malformed identifier", with("zooms", QJsonArray{QJsonObject{{"id", "not-an-id"}, {"start", 0}, {"end", 1},
                                                                      {"level", 2}}}),
         "zooms[0].id"},
        {"style size as text", with("cursorStyle", QJsonObject{{"size", "big"}}), "cursorStyle.size"},
        {"fractional shape number", with("cursorShapeIDs", QJsonArray{0, 0.5}), "cursorShapeIDs[1]"},
        {"boolean as number", with("cursorDrawn", 1), "cursorDrawn"},
        // The per-sample lists must run parallel, or the lookups would read past a list.
        {"a pointer list short", with("cursorX", QJsonArray{0.5, -1}), "cursorX"},
        {"a bubble list long", with("bubbleH", QJsonArray{0.4, 0, 0.2, 0.3}), "bubbleH"},
        {"times short", with("sampleTimes", QJsonArray{0, 0.1}), "cursorX"},
        {"more shape numbers than samples", with("cursorShapeIDs", QJsonArray{0, 0, 0, 0}), "cursorShapeIDs"},
    };
    // List lengths are measured against sampleTimes. With only two times, the lists of three are
    // the ones at fault, and cursorX is the one named.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The exception's contents are checked, so it has to be caught by hand. If read returns,
        // the failure is recorded and the remaining cases still run.
        try {
            read(c.file);
            ADD_FAILURE() << "read a damaged file";
        } catch (const json::DecodingError& e) {
            EXPECT_EQ(e.path(), c.path) << e.what();
            EXPECT_FALSE(e.description().isEmpty());
        }
    }
    try {
        read(with("bubbleW", QJsonArray{0.3}));
        ADD_FAILURE() << "read unequal lists";
    } catch (const json::DecodingError& e) {
        // Here the whole message is fixed: it names the list, the number of samples (3) and the
        // number of entries found (1).
        EXPECT_EQ(e.message(), "bubbleW: expected exactly 3 entries, one per sample time, found 1");
    }
}

TEST(TimelineFile, TextThatIsNoTimelineIsRefused)
{
    // Some of these are valid JSON of the wrong form, others are no JSON, and 1e999 is too large
    // for a double. The last text needs its length given because it begins with a zero byte, where
    // a C string would end.
    const QByteArray texts[] = {
        "", "not json", "{\"version\": 2", "[]", "[1, 2]", "{}", "null", "{\"version\": 1e999}",
        QByteArray("\x00\x01\x02", 3),
    };
    for (const QByteArray& text : texts)
        EXPECT_THROW(json::fromBytes<RecordingTimeline>(text), json::DecodingError) << text.toStdString();
}

TEST(TimelineFile, HugeListsReadWhenParallelAndAreRefusedWhenNot)
{
    // At 30 samples a second this is about 6,667 seconds, or 111 minutes.
    constexpr int count = 200'000;
    QJsonObject o = objectOf(newTimeline());
    QJsonArray times;
    QJsonArray zeros;
    for (int i = 0; i < count; ++i) {
        times.append(i / 30.0);
        zeros.append(0);
    }
    o["sampleTimes"] = times;
    for (const char* key : {"cursorX", "cursorY", "bubbleX", "bubbleY", "bubbleW", "bubbleH"})
        o[key] = zeros;
    const RecordingTimeline t = read(o);
    EXPECT_EQ(t.sampleIndex(1e9), std::size_t(count - 1));
    // No sample lies in the last 0.25 s before 1e9, so the position comes from the last sample.
    // Zero is a real position; only -1 marks a missing pointer.
    EXPECT_EQ(t.cursor(1e9, 0.25), QPointF(0, 0));

    // One entry too few among 200,000 must be noticed just as in a short list.
    zeros.removeLast();
    o["bubbleY"] = zeros;
    EXPECT_THROW(read(o), json::DecodingError);
}

TEST(TimelineFile, NonFiniteNumbersCannotBeWritten)
{
    const double inf = std::numeric_limits<double>::infinity();
    RecordingTimeline t = newTimeline();
    t.duration = inf;
    try {
        // JSON has no form for infinity or NaN. Writing has to fail and name the field, or the
        // result would be a file that can't be read back.
        json::toBytes(t.toJson());
        ADD_FAILURE() << "wrote an infinite duration";
    } catch (const json::EncodingError& e) {
        EXPECT_EQ(e.path(), "duration");
    }
    // A fresh timeline drops the infinite duration, which would be an error of its own.
    t = fullTimeline();
    t.manualZooms[1].box.setWidth(std::numeric_limits<double>::quiet_NaN());
    try {
        json::toBytes(t.toJson());
        ADD_FAILURE() << "wrote a box that is not a number";
    } catch (const json::EncodingError& e) {
        // Only the start of the path is fixed, which leaves open how the place inside the box is
        // named.
        EXPECT_TRUE(e.path().startsWith("manualZooms[1].box")) << e.what();
    }
}
