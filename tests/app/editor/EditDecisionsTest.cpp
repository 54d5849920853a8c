// The saved-edits record: where it lives, how it is written and what reading accepts.
#include "app/editor/EditDecisions.h"

#include "platform/foundation/Json.h"
#include "support/MediaFixtures.h"

#include "EditorTestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;
namespace json = kestrine::platform::json;

namespace {

// Checks the saved-edits record by writing it, looking at the bytes and reading them back. The
// bytes are judged by python's JSON parser, by text searches and by the record's own decode(), so
// a mistake shared by writer and reader still shows. Errors surface in different ways: save()
// throws EncodingError, decode() throws DecodingError and read() gives no value. Files go to a
// temporary folder made by each test, so the tests do not depend on each other.
const QUuid cutID = QUuid::fromString(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
const QUuid speedID = QUuid::fromString(QStringLiteral("{6f1c4d4e-3e0b-4c8e-9a53-1d2c3b4a5f60}"));

// A record with every field set, numbers that are not round among them.
EditDecisions fullRecord()
{
    // Makes new random identifiers on each call, so two calls never give equal records. A test
    // that compares must keep one result.
    EditDecisions e;
    e.trimStart = 0.1;
    // Needs 14 significant digits, so a writer that shortens numbers would fail the comparison
    // after reading back.
    e.trimEnd = 12.345678901234;
    e.cuts = {{cutID, 1.25, 2.5}, {QUuid::createUuid(), 3, 4.75}};
    e.speeds = {{speedID, 5, 7.5, 1.5}};
    e.micVolume = 0.8f;
    e.systemVolume = 0.35f;
    // One region has no found text and the other has one, and the two styles differ, so both forms
    // of the optional field are written.
    e.blurs = std::vector<BlurRegion>{
        {QUuid::createUuid(), 1, 3, QRectF(0.35, 0.42, 0.3, 0.12), BlurRegion::Style::blur, std::nullopt},
        {QUuid::createUuid(), 2, 4, QRectF(0.1, 0.1, 0.3, 0.08), BlurRegion::Style::pixelate, QStringLiteral("Email")}};
    // One zoom with a centre and one without, for the same reason.
    e.zooms = std::vector<ZoomSegment>{{QUuid::createUuid(), 1, 2, 2, QPointF(0.3, 0.4)},
                                       {QUuid::createUuid(), 6, 8, 1.5, std::nullopt}};
    e.cursor = CursorStyle{2, 0.3, CursorStyle::ClickEffect::pulse, true, true};
    e.look = LookStyle{BackgroundKind::gradient(2), CardStyle{0.1, 0.03, 0.4, true}, ZoomSpeed::fast, MotionBlur::off};
    e.splits = std::vector<double>{2.2, 9.1};
    e.hiddenCursor = std::vector<TimeRange>{{QUuid::createUuid(), 4, 5.5}};
    e.crop = QRectF(0.05, 0.1, 0.9, 0.8);
    return e;
}

// The top-level keys of a JSON object in the order the text holds them, as python reads it.
QStringList keysInOrder(const QString& path)
{
    // A separate parser reads the order, so it does not rest on the JSON code being tested. The
    // path is passed as an argument and needs no quoting inside the script.
    const ToolRun run = runTool(QStringLiteral("python3"),
                                {"-c",
                                 "import json, sys, collections\n"
                                 "doc = json.load(open(sys.argv[1]), object_pairs_hook=collections.OrderedDict)\n"
                                 "print(' '.join(doc.keys()))\n",
                                 path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QString::fromUtf8(run.out).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

TEST(EditDecisions, LivesInTheProjectFolderNamedWithoutTheLastExtension)
{
    EXPECT_EQ(EditDecisions::url("/Movies/Demo.mov"), "/Movies/.kestrine/Demo/edits.json");
    // Demo.mov and Demo.mp4 share one file.
    EXPECT_EQ(EditDecisions::url("/Movies/Demo.mp4"), EditDecisions::url("/Movies/Demo.mov"));
    // Only the last extension goes; the earlier dot stays part of the folder's name.
    EXPECT_EQ(EditDecisions::url("/Movies/Talk.final.mov"), "/Movies/.kestrine/Talk.final/edits.json");
}

TEST(EditDecisions, AWrittenFileHasTheKeysInOrderUpperCaseIdentifiersAndReadsBackEqual)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    const EditDecisions full = fullRecord();
    // Neither the movie nor its project folder exists here, so saving must create the folder and
    // must not need the movie.
    full.save(movie);
    const QString path = EditDecisions::url(movie);
    const QByteArray bytes = fileBytes(path);

    // This order is part of the format: it is not alphabetical, and a plain sorted object would
    // not give it.
    EXPECT_EQ(keysInOrder(path), (QStringList{"trimStart", "trimEnd", "cuts", "speeds", "micVolume", "systemVolume",
                                              "blurs", "zooms", "cursor", "look", "splits", "hiddenCursor", "crop"}));
    // json.tool prints the record again with line breaks and indents, so decoding its output also
    // shows that white space between values does not matter.
    const ToolRun tool = runTool(QStringLiteral("python3"), {"-m", "json.tool", path});
    EXPECT_EQ(tool.exitCode, 0) << tool.err.toStdString();
    // What python printed is the same record.
    EXPECT_EQ(EditDecisions::decode(tool.out), full);

    // The identifier was given in lower case, so the capitals come from the writer. This also
    // proves that the loop below has at least one identifier to look at.
    EXPECT_TRUE(bytes.contains("\"id\":\"1B4E28BA-2FA1-11D2-883F-0016D3CCA427\"")) << bytes.toStdString();
    // Every identifier upper case (a random one may be all digits, which reads the same either way).
    const QRegularExpression identifier("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
    for (const QRegularExpressionMatch& found : identifier.globalMatch(QString::fromUtf8(bytes)))
        EXPECT_EQ(found.captured(), found.captured().toUpper());
    // Unset optionals, such as the first blur's found text and the second zoom's centre, are left
    // out and not written as null. This and the next check work only while no text in the full
    // record holds "null" or a space.
    EXPECT_FALSE(bytes.contains("null"));
    EXPECT_FALSE(bytes.contains(' ')) << "written compact";
    // The float volumes are written as the numbers they are.
    EXPECT_TRUE(bytes.contains("\"micVolume\":0.8,")) << bytes.toStdString();
    // Reading the file itself must give the same record as decoding python's copy did.
    EXPECT_EQ(EditDecisions::read(path), full);
}

TEST(EditDecisions, AbsentOptionalFieldsAreLeftOut)
{
    EditDecisions plain;
    plain.trimEnd = 10;
    plain.cuts = {{cutID, 1, 2}};
    // Set but empty, which differs from not set: blurs and splits appear as [], while zooms,
    // cursor, look, hiddenCursor and crop do not appear at all.
    plain.blurs = std::vector<BlurRegion>{};
    plain.splits = std::vector<double>{};
    const QByteArray bytes = plain.encoded();
    // The cut's own keys stand in alphabetical order, end, id, start, unlike the top-level ones.
    // The volumes nobody set show their default of 1.
    EXPECT_EQ(bytes, "{\"trimStart\":0,\"trimEnd\":10,\"cuts\":[{\"end\":2,\"id\":\"1B4E28BA-2FA1-11D2-883F-0016D3CCA427\","
                     "\"start\":1}],\"speeds\":[],\"micVolume\":1,\"systemVolume\":1,\"blurs\":[],\"splits\":[]}");
    EXPECT_EQ(EditDecisions::decode(bytes), plain);
}

TEST(EditDecisions, ANonFiniteNumberIsNotWritten)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    fullRecord().save(movie);
    // The good file's bytes, to compare with after the failed save.
    const QByteArray before = fileBytes(EditDecisions::url(movie));
    EditDecisions bad = fullRecord();
    // JSON has no way to write infinity, so the record cannot be encoded.
    bad.cuts.front().end = std::numeric_limits<double>::infinity();
    EXPECT_THROW(bad.save(movie), json::EncodingError);
    // The earlier edits must survive a failed save, so encoding has to succeed before the file is
    // touched. The bad record has new identifiers too, so even a partial write would change the
    // bytes.
    EXPECT_EQ(fileBytes(EditDecisions::url(movie)), before);
}

// All or nothing: anything but a whole record is refused as a whole.
TEST(EditDecisions, ReadingRefusesEverythingButAWholeRecord)
{
    // Without the outer braces, so that a case can append keys or replace one. The texts passed to
    // replace() must match this line exactly: an unmatched one leaves the record whole, and the
    // lower-case identifier case would then pass without testing anything.
    const QByteArray required = R"("trimStart":1,"trimEnd":9,"cuts":[],"speeds":[],"micVolume":1,"systemVolume":0.5)";
    struct Case {
        const char* what;
        QByteArray text;
        bool reads;
    };
    // Null counts as absent for an optional key but is refused for a required one. The limits
    // follow the type of the field: 1e999 exceeds a double, while 1e300 fits a double but not the
    // float that holds a volume, whose largest value is about 3.4e38.
    const Case cases[] = {
        {"the six required keys", "{" + required + "}", true},
        {"null optionals", "{" + required + R"(,"blurs":null,"zooms":null,"cursor":null,"look":null,"crop":null})", true},
        {"not JSON", "{\"trimStart\":", false},
        {"an array", "[1, 2]", false},
        {"empty", "", false},
        {"no systemVolume", R"({"trimStart":1,"trimEnd":9,"cuts":[],"speeds":[],"micVolume":1})", false},
        {"no micVolume", R"({"trimStart":1,"trimEnd":9,"cuts":[],"speeds":[],"systemVolume":1})", false},
        {"no cuts", R"({"trimStart":1,"trimEnd":9,"speeds":[],"micVolume":1,"systemVolume":1})", false},
        {"a null required key", R"({"trimStart":null,"trimEnd":9,"cuts":[],"speeds":[],"micVolume":1,"systemVolume":1})", false},
        {"a text for a number", R"({"trimStart":"1","trimEnd":9,"cuts":[],"speeds":[],"micVolume":1,"systemVolume":1})", false},
        {"a cut without id", "{" + QByteArray(required).replace("\"cuts\":[]", R"("cuts":[{"start":1,"end":2}])") + "}", false},
        {"a speed without rate",
         "{" + QByteArray(required).replace("\"speeds\":[]", R"("speeds":[{"id":"6F1C4D4E-3E0B-4C8E-9A53-1D2C3B4A5F60","start":1,"end":2}])") + "}",
         false},
        {"a blur style this version lacks",
         "{" + required + R"(,"blurs":[{"id":"6F1C4D4E-3E0B-4C8E-9A53-1D2C3B4A5F60","start":1,"end":2,"rect":[[0,0],[1,1]],"style":"swirl"}]})",
         false},
        {"a blur without found and a zoom without center",
         "{" + required
             + R"(,"blurs":[{"id":"6F1C4D4E-3E0B-4C8E-9A53-1D2C3B4A5F60","start":1,"end":2,"rect":[[0,0],[1,1]],"style":"blur"}],)"
             + R"("zooms":[{"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","start":1,"end":2,"level":2}]})",
         true},
        {"a zoom without level", "{" + required + R"(,"zooms":[{"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","start":1,"end":2}]})", false},
        {"a number too large for any double", "{" + QByteArray(required).replace("\"trimStart\":1", "\"trimStart\":1e999") + "}", false},
        {"a volume too large for a float", "{" + QByteArray(required).replace("\"micVolume\":1", "\"micVolume\":1e300") + "}", false},
        {"a split that is text", "{" + required + R"(,"splits":[1,"2"]})", false},
        {"a crop that is no rectangle", "{" + required + R"(,"crop":[0,0,1,1]})", false},
        {"a lower-case identifier", "{" + QByteArray(required).replace("\"cuts\":[]", R"("cuts":[{"id":"6f1c4d4e-3e0b-4c8e-9a53-1d2c3b4a5f60","start":1,"end":2}])") + "}", true},
    };
    for (const Case& c : cases) {
        // Only a DecodingError turns this to false. Any other exception leaves the test and fails
        // it, so refusals must keep to that one type.
        bool read = true;
        try {
            (void)EditDecisions::decode(c.text);
        } catch (const json::DecodingError&) {
            read = false;
        }
        EXPECT_EQ(read, c.reads) << c.what;
    }
}

TEST(EditDecisions, AFileLargerThanAnyEditIsNotRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("edits.json");
    EditDecisions e = fullRecord();
    writeFile(path, e.encoded());
    // Shows that the record reads at its normal size, so the refusal below can only come from the
    // added length.
    EXPECT_EQ(EditDecisions::read(path), e);
    // The same record padded past the limit with white space, which JSON allows.
    writeFile(path, e.encoded() + QByteArray(EditDecisions::largestFile, ' '));
    // The padding alone is as long as the limit, so the file exceeds it by the record's own
    // length. The text is still valid JSON, and without the limit it would read.
    EXPECT_EQ(EditDecisions::read(path), std::nullopt);
    // A missing file is an ordinary case that gives no value and does not throw.
    EXPECT_EQ(EditDecisions::read(dir.filePath("missing.json")), std::nullopt);
}
