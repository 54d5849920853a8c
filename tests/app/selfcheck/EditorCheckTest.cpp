// The editor self-check's script on a real model (real player, real preview preparation) of a
// generated 60 s movie, headless on the manual clock: the clock moves as the script asks and
// each wait ends when the work it started has landed.
#include "app/selfcheck/EditorCheck.h"

#include "app/editor/EditorModel.h"
#include "app/editor/EditorWork.h"

#include "support/StudioFixtures.h"

#include "../editor/EditorTestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

struct Line {
    QString name;
    bool passed;
};

// Moves the manual clock, then lets every preparation, save and still it started finish and
// reach the model.
EditorCheck::RunFor runOn(EditorRig& rig)
{
    return [&rig](double seconds) {
        rig.clock->advance(seconds);
        processEventsUntil([&] {
            EditorWork::pool().waitForDone();
            QCoreApplication::processEvents();
            return rig.prepares == rig.preparesDone + rig.prepareFailures && !EditorWork::pool().activeThreadCount();
        });
    };
}

} // namespace

TEST(EditorCheckScript, A60SecondMovieSplitsSpeedsDeletesUndoesAndRedoes)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("minute.mov");
    writeMovieWithSound(movie, 60, 2);
    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    runOn(rig)(1.5);
    ASSERT_TRUE(model->prepared().has_value());
    ASSERT_NE(model->player(), nullptr);

    // What the script saw at each step, beside its lines.
    std::vector<Line> lines;
    std::optional<ClipParts::ClosedRange> part;
    std::vector<CutRange> cutsAfterDelete;
    std::vector<double> snap;
    std::vector<ZoomSegment> zoomsAdded;
    const auto runFor = runOn(rig);
    const bool passed = EditorCheck::run(*model, runFor, [&](const QString& name, bool ok) {
        lines.push_back({name, ok});
        if (lines.size() == 2)
            part = model->selectedPart();
        if (lines.size() == 4)
            cutsAfterDelete = model->cuts();
        if (name.startsWith("snap points"))
            snap = model->snapPoints();
        if (name == "command: add zoom")
            zoomsAdded = model->zooms();
    });

    const std::vector<QString> names{
        "split twice → two split points",
        "click between them selects that part",
        "part played at 4×",
        "delete leaves the part out",
        "its split points go with it",
        "undo all (4 steps) returns to the start",
        "redo all returns to the end",
        "command menu lists the actions",
        "command: zoom timeline in",
        "command: add zoom",
        "snap points: playhead and edges",
    };
    ASSERT_EQ(lines.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(lines[i].name, names[i]);
        EXPECT_TRUE(lines[i].passed) << lines[i].name.toStdString();
    }
    EXPECT_TRUE(passed);
    ASSERT_TRUE(part);
    EXPECT_EQ(*part, (ClipParts::ClosedRange{18, 30}));
    ASSERT_EQ(cutsAfterDelete.size(), 1u);
    EXPECT_EQ(cutsAfterDelete[0].start, 18);
    EXPECT_EQ(cutsAfterDelete[0].end, 30);
    EXPECT_NE(std::find(snap.begin(), snap.end(), 30.0), snap.end());
    ASSERT_EQ(zoomsAdded.size(), 1u);
    EXPECT_EQ(zoomsAdded[0].start, 48) << "added at the playhead";

    // Everything undone at the end: the model and its saved edits are as they were opened.
    EXPECT_TRUE(model->zooms().empty());
    EXPECT_TRUE(model->cuts().empty());
    EXPECT_TRUE(model->speeds().empty());
    EXPECT_TRUE(model->splits().empty());
    EXPECT_EQ(model->timelineScale(), 1.0);
    const std::optional<EditDecisions> saved = EditDecisions::read(EditDecisions::url(movie));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, EditDecisions(*model));
}

// A movie that never loaded is checked all the same: every line is printed and the checks fail.
TEST(EditorCheckScript, AMovieThatDidNotLoadFailsEveryStepAndGoesOn)
{
    QTemporaryDir dir;
    EditorRig rig;
    auto model = rig.open(dir.filePath("missing.mov"));
    ASSERT_TRUE(processEventsUntil([&] { return model->loadError().has_value(); }));
    std::vector<Line> lines;
    const bool passed = EditorCheck::run(*model, runOn(rig), [&](const QString& name, bool ok) { lines.push_back({name, ok}); });
    EXPECT_FALSE(passed);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_FALSE(lines[0].passed);
    EXPECT_EQ(lines[5].name, "undo all (0 steps) returns to the start");
}

// A recording whose pointer the editor draws gets the twelfth line: the hide-pointer row adds one
// hidden stretch. Its project's zooms count from where they stood.
TEST(EditorCheckScript, ARecordingWithADrawnPointerHidesItThroughTheCommandTable)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("take.mov");
    StudioTake take;
    take.frames = 300; // 10 s: the zoom of its click ends well before 8 s
    makeStudioTake(movie, take);
    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    runOn(rig)(1.5);
    ASSERT_TRUE(model->drawsCursor());
    const std::size_t recordedZooms = model->zooms().size();

    std::vector<Line> lines;
    std::size_t zoomsAdded = 0;
    const bool passed = EditorCheck::run(*model, runOn(rig), [&](const QString& name, bool ok) {
        lines.push_back({name, ok});
        if (name == "command: add zoom")
            zoomsAdded = model->zooms().size();
    });
    for (const Line& line : lines)
        EXPECT_TRUE(line.passed) << line.name.toStdString();
    EXPECT_TRUE(passed);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[10].name, "command: hide cursor here");
    EXPECT_EQ(lines[11].name, "snap points: playhead and edges");
    EXPECT_EQ(zoomsAdded, recordedZooms + 1);
    EXPECT_TRUE(model->hiddenCursor().empty()) << "undone at the end";
    EXPECT_EQ(model->zooms().size(), recordedZooms);
}
