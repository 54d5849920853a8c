// A damaged or hand-written saved-edits file: numbers no control could set (±1e308, 1e30, 0,
// negatives) are held to the movie and to the controls when read, a number too large to be one
// makes the file unreadable, and the editor window draws every case (its timeline zoomed in too)
// without a crash and without writing the file.
#include "app/editor/EditDecisions.h"
#include "app/editor/EditorView.h"

#include "EditorTestSupport.h"
#include "EditorWindowFixture.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// Every upper bound below is checked against this value, and the scripted movie is opened with the
// same length. The default trim in `edits` spells out 60 by hand, so the two must change together.
constexpr double length = 60; // seconds of the movie

// The same three ids stand as text in the JSON below, so whole ranges can be compared, id
// included.
const QUuid first("1F0C1D6A-0000-4000-8000-000000000001");
const QUuid second("1F0C1D6A-0000-4000-8000-000000000002");
const QUuid third("1F0C1D6A-0000-4000-8000-000000000003");

// A saved-edits file with the six required keys, `cuts` and `speeds` as given, and `more`
// members after them.
QByteArray edits(const char* cuts, const char* speeds, const char* volumes = R"("micVolume":1,"systemVolume":1)",
                 const char* trim = R"("trimStart":0,"trimEnd":60)", const char* more = "")
{
    // The text is joined by hand so that a number such as 1e999 reaches the reader exactly as
    // written. `trim` and `volumes` are bare members without braces, `cuts` and `speeds` are whole
    // arrays, and `more` has to bring its own leading comma because none is added here.
    return QByteArray("{") + trim + R"(,"cuts":)" + cuts + R"(,"speeds":)" + speeds + "," + volumes + more + "}";
}

class EditorDamagedEdits : public EditorWindowLook {};

TEST_F(EditorDamagedEdits, HostileNumbersAreHeldOrRefusedAndDrawnWithoutACrash)
{
    // `readable` is what `hadSavedEdits` must report. `check` sees the model once it has opened
    // and before any window touches it.
    struct Case {
        const char* name;
        QByteArray file;
        bool readable;
        std::function<void(const EditorModel&)> check;
    };
    // 1e308 still fits a double and is held to the movie, while 1e999 exceeds the largest double,
    // so that whole file is refused and the model keeps its defaults: no cuts, volume 1. In the
    // backwards cut, start 1e30 becomes 60 and the end may not lie before it, so an empty range 60
    // to 60 stays in the list.
    const std::vector<Case> cases = {
        {"a cut over everything",
         edits(R"([{"id":"1F0C1D6A-0000-4000-8000-000000000001","start":-1e308,"end":1e308}])", "[]"), true,
         [](const EditorModel& m) { EXPECT_EQ(m.cuts(), (std::vector<CutRange>{{first, 0, length}})); }},
        {"a cut backwards and past the end",
         edits(R"([{"id":"1F0C1D6A-0000-4000-8000-000000000001","start":1e30,"end":-1e30}])", "[]"), true,
         [](const EditorModel& m) { EXPECT_EQ(m.cuts(), (std::vector<CutRange>{{first, length, length}})); }},
        {"a number too large to be one",
         edits(R"([{"id":"1F0C1D6A-0000-4000-8000-000000000001","start":1e999,"end":2}])", "[]"), false,
         [](const EditorModel& m) { EXPECT_TRUE(m.cuts().empty()); }},
        {"a negative one too large",
         edits("[]", "[]", R"("micVolume":-1e999,"systemVolume":1)"), false,
         [](const EditorModel& m) { EXPECT_EQ(m.micVolume(), 1.0f); }},
        {"rates of nothing, backwards and beyond",
         edits("[]", R"([{"id":"1F0C1D6A-0000-4000-8000-000000000001","start":0,"end":10,"rate":0},)"
                     R"({"id":"1F0C1D6A-0000-4000-8000-000000000002","start":10,"end":20,"rate":-2},)"
                     R"({"id":"1F0C1D6A-0000-4000-8000-000000000003","start":-1e308,"end":1e308,"rate":1e30}])"),
         true,
         [](const EditorModel& m) {
             // Rates of 0 and -2 become 1.5 rather than the nearest limit, while 1e30 is held to
             // 8. The third range overlaps the other two and is still kept.
             EXPECT_EQ(m.speeds(), (std::vector<SpeedRange>{{first, 0, 10, 1.5}, {second, 10, 20, 1.5},
                                                            {third, 0, length, 8}}));
             EXPECT_GT(m.editedDuration(), 0);
         }},
        {"volumes too loud and below nothing", edits("[]", "[]", R"("micVolume":1e30,"systemVolume":-5)"), true,
         [](const EditorModel& m) {
             EXPECT_EQ(m.micVolume(), 2.0f);
             EXPECT_EQ(m.systemVolume(), 0.0f);
         }},
        {"a trim of everything and more", edits("[]", "[]", R"("micVolume":1,"systemVolume":1)",
                                                R"("trimStart":-1e308,"trimEnd":1e308)"),
         true,
         [](const EditorModel& m) {
             EXPECT_EQ(m.trimStart(), 0);
             EXPECT_EQ(m.trimEnd(), length);
         }},
        {"blurs, zooms, splits, hidden pointer and crop beyond the picture",
         edits("[]", "[]", R"("micVolume":1,"systemVolume":1)", R"("trimStart":0,"trimEnd":60)",
               R"(,"blurs":[{"id":"1F0C1D6A-0000-4000-8000-000000000001","start":-1e308,"end":1e308,)"
               R"("rect":[[-5,-5],[1e308,1e308]],"style":"blur"},)"
               R"({"id":"1F0C1D6A-0000-4000-8000-000000000002","start":1,"end":2,"rect":[[5,5],[1,1]],"style":"pixelate"}],)"
               R"("zooms":[{"id":"1F0C1D6A-0000-4000-8000-000000000003","start":0,"end":1e308,"level":1e30,)"
               R"("center":[1e308,-1e308]},{"id":"1F0C1D6A-0000-4000-8000-000000000001","start":-3,"end":5,"level":0}],)"
               R"("splits":[-1e308,30,1e308],)"
               R"("hiddenCursor":[{"id":"1F0C1D6A-0000-4000-8000-000000000002","start":-5,"end":1e308}],)"
               R"("crop":[[-1,0.25],[1e308,0.5]])"),
         true,
         [](const EditorModel& m) {
             // A rect is an origin and a size in fractions of the picture. The second blur starts
             // at 5,5, beyond the edge at 1, and is dropped; the first begins at -5 but reaches
             // across, so it is cut down to the whole picture.
             ASSERT_EQ(m.blurs().size(), 1u) << "a blur wholly outside the picture would show nothing";
             EXPECT_EQ(m.blurs()[0].start, 0);
             EXPECT_EQ(m.blurs()[0].end, length);
             EXPECT_EQ(m.blurs()[0].rect, QRectF(0, 0, 1, 1));
             ASSERT_EQ(m.zooms().size(), 2u);
             EXPECT_EQ(m.zooms()[0].end, length);
             EXPECT_EQ(m.zooms()[0].level, 4);
             EXPECT_EQ(m.zooms()[0].center, QPointF(1, 0));
             EXPECT_EQ(m.zooms()[1].start, 0);
             // Level 0 rises to the lowest zoom, 1.1, just as 1e30 above came down to 4.
             EXPECT_NEAR(m.zooms()[1].level, 1.1, 1e-12);
             // Splits outside the movie move to its ends instead of being dropped.
             EXPECT_EQ(m.splits(), (std::vector<double>{0, 30, length}));
             ASSERT_EQ(m.hiddenCursor().size(), 1u);
             EXPECT_EQ(m.hiddenCursor()[0].start, 0);
             EXPECT_EQ(m.hiddenCursor()[0].end, length);
             EXPECT_EQ(m.crop(), QRectF(0, 0.25, 1, 0.5));
         }},
    };

    QTemporaryDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString movie = dir.filePath(QStringLiteral("movie %1.mov").arg(++n));
        const QString path = EditDecisions::url(movie);
        writeFile(path, c.file);

        // A new rig for each case starts the count of writes at zero.
        EditorRig rig;
        auto model = EditorModel::open(movie, servicesOfLength(rig, length));
        // The limits depend on the movie's length, so the values are checked only after opening
        // has finished.
        ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
        EXPECT_EQ(model->hadSavedEdits(), c.readable);
        c.check(*model);

        // Drawn whole, and with the timeline zoomed all the way in and scrolled to its end.
        {
            // The view lives in its own block, so the write checks below also cover closing and
            // destroying it.
            EditorView view(model);
            view.resize(1088, 700);
            view.show();
            QApplication::processEvents();
            EXPECT_FALSE(view.grab().toImage().isNull());
            model->setTimelineScale(40);
            model->seek(length);
            QApplication::processEvents();
            EXPECT_FALSE(view.grab().toImage().isNull());
            model->setTimelineScale(1);
            view.closeContent();
        }

        // Opening writes nothing: the file stays as it was until the user's next edit.
        rig.clock->advance(1);
        // A write that should not happen gives nothing to wait for, so a short fixed time is
        // allowed for a late one.
        settle(50);
        EXPECT_EQ(rig.writesTo(path), 0);
        // The bytes must match for readable files too: held values stay in the model and are not
        // written back by opening alone.
        EXPECT_EQ(fileBytes(path), c.file);
    }
}

} // namespace
