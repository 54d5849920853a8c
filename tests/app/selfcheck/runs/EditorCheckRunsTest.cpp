// The editor model's check run as a script runs it: the program with "--check-editor" on a
// movie in a home of its own, judged by its lines, its exit status and what it leaves saved.
#include "app/editor/EditDecisions.h"
#include "core/project/RecordingProject.h"
#include "support/MediaFixtures.h"
#include "support/SelfCheckRun.h"
#include "support/StudioFixtures.h"

#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

namespace kestrine {
namespace {

using test::SelfCheckHome;
using test::SelfCheckOutcome;

// The script's checks in order; the pointer's line only for a recording whose pointer is drawn.
QStringList expectedLines(bool drawsPointer)
{
    QStringList names{"split twice → two split points", "click between them selects that part", "part played at 4×",
                      "delete leaves the part out", "its split points go with it",
                      "undo all (4 steps) returns to the start", "redo all returns to the end",
                      "command menu lists the actions", "command: zoom timeline in", "command: add zoom"};
    if (drawsPointer)
        names << "command: hide cursor here";
    names << "snap points: playhead and edges";
    QStringList lines;
    for (const QString& name : names)
        lines << "PASS " + name;
    lines << "EDITOR OK";
    return lines;
}

// A 10 s recording with its project, its pointer drawn apart, at `movie`.
void makeTenSecondTake(const QString& movie)
{
    test::StudioTake take;
    take.frames = 300;
    test::makeStudioTake(movie, take);
}

TEST(RealTimeEditorCheckRun, APlainMinutePassesElevenChecksAndLeavesItsSavedEditsAsTheyWere)
{
    SelfCheckHome home;
    const QString movie = home.path("minute.mov");
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=60", "-pix_fmt", "yuv420p", movie}));
    // Edits saved before the run, away from the parts the script works on.
    EditDecisions before;
    before.trimEnd = 60;
    before.cuts = {{QUuid::createUuid(), 50, 52}};
    before.blurs.emplace();
    before.zooms.emplace();
    before.splits.emplace();
    before.hiddenCursor.emplace();
    before.save(movie);

    const SelfCheckOutcome outcome = home.run({{"--check-editor", movie}});
    EXPECT_EQ(outcome.status, 0) << outcome.describe();
    EXPECT_EQ(outcome.lines, expectedLines(false)) << outcome.describe();
    EXPECT_EQ(EditDecisions::read(EditDecisions::url(movie)), std::optional(before));
}

TEST(RealTimeEditorCheckRun, ARecordingWithADrawnPointerPassesTwelveAndKeepsItsTimeline)
{
    SelfCheckHome home;
    const QString movie = home.path("take.mov");
    makeTenSecondTake(movie);
    const RecordingTimeline timeline = RecordingProject::loadTimeline(movie);

    const SelfCheckOutcome outcome = home.run({{"--check-editor", movie}});
    EXPECT_EQ(outcome.status, 0) << outcome.describe();
    EXPECT_EQ(outcome.lines, expectedLines(true)) << outcome.describe();
    EXPECT_EQ(RecordingProject::loadTimeline(movie), timeline);
    const auto saved = EditDecisions::read(EditDecisions::url(movie));
    if (saved) {
        EXPECT_TRUE(saved->cuts.empty());
        EXPECT_TRUE(saved->speeds.empty());
        EXPECT_EQ(saved->splits.value_or(std::vector<double>{}), std::vector<double>{});
        EXPECT_EQ(saved->hiddenCursor.value_or(std::vector<TimeRange>{}), std::vector<TimeRange>{});
    }
}

TEST(RealTimeEditorCheckRun, AMissingMovieIsNamedAndFails)
{
    SelfCheckHome home;
    const QString movie = home.path("missing.mov");
    const SelfCheckOutcome outcome = home.run({{"--check-editor", movie}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.lines.value(0), "not loaded: " + movie) << outcome.describe();
    EXPECT_EQ(outcome.lastLine(), "EDITOR FAIL");
    EXPECT_TRUE(outcome.lines.contains("FAIL split twice → two split points"));
    EXPECT_FALSE(QFileInfo::exists(movie));
}

// A damaged project: the editor falls back as it does on opening, and the script runs on that.
TEST(RealTimeEditorCheckRun, DamagedSavedEditsAndTimelineLeaveTheScriptToRun)
{
    SelfCheckHome home;
    const QString movie = home.path("take.mov");
    makeTenSecondTake(movie);
    QFile timeline(RecordingProject::timelineURL(movie));
    ASSERT_TRUE(timeline.open(QIODevice::ReadWrite));
    ASSERT_TRUE(timeline.resize(timeline.size() / 2));
    timeline.close();
    QFile edits(EditDecisions::url(movie));
    ASSERT_TRUE(edits.open(QIODevice::WriteOnly));
    edits.write("{\"trimStart\": 0, \"cuts\": [");
    edits.close();

    const SelfCheckOutcome outcome = home.run({{"--check-editor", movie}});
    // The damaged timeline leaves the take a plain movie to the editor: no drawn pointer.
    EXPECT_EQ(outcome.status, 0) << outcome.describe();
    EXPECT_EQ(outcome.lines, expectedLines(false)) << outcome.describe();
}

} // namespace
} // namespace kestrine
