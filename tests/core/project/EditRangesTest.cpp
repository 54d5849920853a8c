/*
 * Checks the time, cut and speed ranges as values and in their JSON form. Ranges are compared by
 * identifier and edges, written to JSON, read back and compared again. Damaged input must raise a
 * DecodingError whose kind and path point at the member at fault, and numbers JSON cannot hold
 * must be refused on writing. At the end Python parses a written list, so the format is not judged
 * by the same code that produced it.
 */
#include "core/project/EditRanges.h"

#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <limits>

using kestrine::CutRange;
using kestrine::SpeedRange;
using kestrine::TimeRange;
namespace json = kestrine::platform::json;
using Kind = json::DecodingError::Kind;

namespace {

const QUuid someId = QUuid::fromString(QStringLiteral("{6f1c2a9e-3b7d-4e8a-9c1f-0a2b3c4d5e6f}"));

QJsonValue parsed(const char* text) { return json::parse(QByteArray(text)); }

// Goes through bytes, not just through a JSON value in memory, so the text form of the numbers is
// tested too.
template <class T>
T roundTrip(const T& value)
{
    return json::fromBytes<T>(json::toBytes(value.toJson()));
}

} // namespace

TEST(EditRanges, TimeRangeIsHalfOpen)
{
    const TimeRange r{someId, 2, 5};
    EXPECT_TRUE(r.contains(2));
    EXPECT_TRUE(r.contains(4.999));
    EXPECT_FALSE(r.contains(5));
    EXPECT_FALSE(r.contains(1.999));
    // An empty or inverted range contains nothing, not even its own edges, since no time is both
    // at or after the start and before the end.
    for (double t : {3.0, 4.0, 5.0})
        EXPECT_FALSE((TimeRange{someId, 4, 4}.contains(t) || TimeRange{someId, 5, 3}.contains(t))) << t;
}

TEST(EditRanges, EqualityComparesTheIdentifierToo)
{
    const CutRange a{someId, 1, 2};
    CutRange copy = a;
    EXPECT_EQ(copy, a);
    copy.end = 2.5; // copies are independent; a moved edge makes a different range
    EXPECT_NE(copy, a);
    EXPECT_EQ(a.end, 2);
    EXPECT_NE((CutRange{QUuid::createUuid(), 1, 2}), a);
    EXPECT_NE((SpeedRange{someId, 1, 2, 2}), (SpeedRange{someId, 1, 2, 4}));

    // A rate outside this list is still a valid value to store: -0.5 is written and read back in
    // the next test.
    EXPECT_EQ(SpeedRange::rates, (std::array<double, 4>{1.5, 2, 4, 8}));
}

TEST(EditRanges, WrittenRangesReadBackUnchanged)
{
    // 0.1 + 0.2 is not the double 0.3, and 1/3 has no short decimal form, so writing too few
    // digits would make the comparison fail.
    const CutRange cut{QUuid::createUuid(), 0.1 + 0.2, 1.0 / 3.0};
    const SpeedRange inverted{QUuid::createUuid(), 7.25, 3.5, -0.5}; // start after end, any rate
    const TimeRange hidden{QUuid::createUuid(), 1e-9, 1e9};
    EXPECT_EQ(roundTrip(cut), cut);
    EXPECT_EQ(roundTrip(inverted), inverted);
    EXPECT_EQ(roundTrip(hidden), hidden);

    // The form on disk: exactly the field names, the identifier in upper case.
    const QJsonObject o = inverted.toJson().toObject();
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever order they were
    // inserted in.
    EXPECT_EQ(o.keys(), (QStringList{"end", "id", "rate", "start"}));
    EXPECT_EQ(o["id"].toString(), inverted.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(o["start"].toDouble(), 7.25);
    EXPECT_EQ(cut.toJson().toObject().keys(), (QStringList{"end", "id", "start"}));

    // A list is an array in list order.
    const std::vector<CutRange> list{cut, {someId, 5, 6}};
    EXPECT_EQ(json::decode<std::vector<CutRange>>(json::encode(list)), list);

    // JSON has no NaN or infinity: such a range is refused rather than written as null.
    EXPECT_THROW((SpeedRange{someId, 1, 2, std::numeric_limits<double>::quiet_NaN()}.toJson()),
                 json::EncodingError);
    EXPECT_THROW((CutRange{someId, 1, std::numeric_limits<double>::infinity()}.toJson()), json::EncodingError);
}

TEST(EditRanges, ReadingFindsMembersByNameAndRequiresEveryOne)
{
    // Any member order, lower-case identifiers, and unknown members (a cut with a "rate").
    const CutRange cut = CutRange::fromJson(
        parsed(R"({"rate": 4, "end": 3, "start": 2, "id": "6f1c2a9e-3b7d-4e8a-9c1f-0a2b3c4d5e6f"})"));
    EXPECT_EQ(cut, (CutRange{someId, 2, 3}));
    const SpeedRange speed = SpeedRange::fromJson(
        parsed(R"({"id": "6F1C2A9E-3B7D-4E8A-9C1F-0A2B3C4D5E6F", "start": 1, "end": 2, "rate": 2})"));
    EXPECT_EQ(speed, (SpeedRange{someId, 1, 2, 2}));

    struct Bad {
        const char* text;
        Kind kind;
        QString path;
    };
    // The kinds separate a missing member, a wrong type, a null and a text that is no valid
    // identifier. Braces around the identifier count as damage here, although QUuid itself reads
    // them, as for someId above.
    const Bad bad[] = {
        {R"({"id": "6F1C2A9E-3B7D-4E8A-9C1F-0A2B3C4D5E6F", "start": 1, "end": 2})", Kind::keyNotFound, "rate"},
        {R"({"start": 1, "end": 2, "rate": 2})", Kind::keyNotFound, "id"},
        {R"({"id": "6F1C2A9E-3B7D-4E8A-9C1F-0A2B3C4D5E6F", "start": "1", "end": 2, "rate": 2})", Kind::typeMismatch, "start"},
        {R"({"id": "6F1C2A9E-3B7D-4E8A-9C1F-0A2B3C4D5E6F", "start": 1, "end": null, "rate": 2})", Kind::valueNotFound, "end"},
        {R"({"id": "not-a-uuid", "start": 1, "end": 2, "rate": 2})", Kind::dataCorrupted, "id"},
        {R"({"id": "{6F1C2A9E-3B7D-4E8A-9C1F-0A2B3C4D5E6F}", "start": 1, "end": 2, "rate": 2})", Kind::dataCorrupted, "id"},
        {R"({"id": 7, "start": 1, "end": 2, "rate": 2})", Kind::typeMismatch, "id"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            // Getting past this call means nothing was thrown. ADD_FAILURE records that without
            // leaving the loop, so the other rows still run.
            SpeedRange::fromJson(parsed(b.text));
            ADD_FAILURE() << "read a damaged range";
        } catch (const json::DecodingError& e) {
            EXPECT_EQ(e.kind(), b.kind);
            EXPECT_EQ(e.path(), b.path);
        }
    }

    // One bad range fails the whole list, and the error says which.
    try {
        json::fromBytes<std::vector<TimeRange>>(
            R"([{"id": "6F1C2A9E-3B7D-4E8A-9C1F-0A2B3C4D5E6F", "start": 1, "end": 2}, {"id": "6F1C2A9E-3B7D-4E8A-9C1F-0A2B3C4D5E6F", "start": 1}])");
        ADD_FAILURE() << "read a list with a damaged range";
    } catch (const json::DecodingError& e) {
        // The path joins the position in the list, counted from 0, with the member name: the
        // second range lacks its end.
        EXPECT_EQ(e.path(), "[1].end");
    }
}

// An independent reader sees exactly the members and numbers we meant to write.
TEST(EditRanges, WrittenListReadsInPython)
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // The second range runs from 9 back to 2; writing must neither swap nor reject its edges.
    const std::vector<SpeedRange> list{{someId, 0.1, 1.0 / 3.0, 1.5}, {someId, 9, 2, 8}};
    QProcess py;
    // Python compares the parsed numbers exactly, so 1/3 must arrive as the same double, and
    // comparing whole dicts also catches extra members. A failed assert ends Python with a nonzero
    // exit code and prints the parsed list to its error output, shown below.
    py.start(python, {"-c", "import json,sys\n"
                            "d = json.loads(sys.argv[1])\n"
                            "want = {'id': '6F1C2A9E-3B7D-4E8A-9C1F-0A2B3C4D5E6F'}\n"
                            "assert d == [dict(want, start=0.1, end=1/3, rate=1.5), dict(want, start=9, end=2, rate=8)], d\n",
                      QString::fromUtf8(json::toBytes(json::encode(list)))});
    // Also false when Python could not be started. The test must stop then, because exitCode means
    // nothing before the process has finished.
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
}
