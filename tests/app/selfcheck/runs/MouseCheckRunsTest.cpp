// The checks that click into the program's own windows, run as a script runs them: the program
// with one option, offscreen, judged by its lines and its exit status.
#include "support/MediaFixtures.h"
#include "support/SelfCheckRun.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kestrine {
namespace {

using test::SelfCheckHome;
using test::SelfCheckOutcome;

// Drives two window checks of the program and reads back what they print. Each drag test hands a
// movie path to the option through a SelfCheckHome, gets a SelfCheckOutcome, and lets spanAfter
// turn the printed times into Spans, so the tests compare the cut before and after the drag as
// numbers. The long source movie is made once for the suite and shared. The mode tab check needs
// no movie and uses a home of its own.
struct Span {
    double start = 0;
    double end = 0;
    double length() const { return end - start; }
};

// The two times of "<prefix><start>–<end>…"; none when the line is not there.
std::optional<Span> spanAfter(const SelfCheckOutcome& outcome, const QString& prefix)
{
    const QString line = outcome.lineStarting(prefix);
    // The prefix is escaped because it is matched as plain text. "cut added: 14.0–16.0
    // duration=40.0" gives the span 14 to 16, length 2; both times need a decimal point to match.
    const auto match = QRegularExpression("^" + QRegularExpression::escape(prefix) + "(\\d+\\.\\d+)–(\\d+\\.\\d+)").match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return Span{match.captured(1).toDouble(), match.captured(2).toDouble()};
}

class CutDragRun : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The home has to exist before the movie is made, since movie() asks it for the path.
        home_ = new SelfCheckHome;
        // Forty seconds leave room for the cut at 14 s and the drop at 30 s.
        ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=40", "-pix_fmt", "yuv420p",
                                  movie()}));
    }
    static void TearDownTestSuite() { delete home_; }
    static QString movie() { return home_->path("forty.mov"); }

    // Each run on a copy: the check's cut stays in the movie's saved edits.
    SelfCheckOutcome runOnCopy(const QString& name, std::map<QString, QString> environment = {}) const
    {
        // Give each test its own name: QFile::copy does not overwrite, so a repeated name would
        // fail the expectation below.
        const QString copy = home_->path(name);
        EXPECT_TRUE(QFile::copy(movie(), copy));
        return home_->run({{"--check-cut-drag", copy}, std::move(environment)});
    }

    static SelfCheckHome* home_;
};

SelfCheckHome* CutDragRun::home_ = nullptr;

TEST_F(CutDragRun, DraggingTheRightEdgeLengthensTheCutAndTheDropSnapsToThePlayhead)
{
    const SelfCheckOutcome outcome = runOnCopy("edge.mov");
    EXPECT_EQ(outcome.status, 0) << outcome.describe();
    EXPECT_EQ(outcome.lastLine(), "CUT DRAG OK") << outcome.describe();
    // The editor's rule for a new cut: 2 s from the playhead at 14 s.
    EXPECT_EQ(outcome.lineStarting("cut added: "), "cut added: 14.0–16.0 duration=40.0") << outcome.describe();
    const auto added = spanAfter(outcome, "cut added: ");
    const auto dragged = spanAfter(outcome, "after dragging the right edge: ");
    // Both optionals are dereferenced below, so the test has to stop here if either line is
    // missing.
    ASSERT_TRUE(added && dragged) << outcome.describe();
    EXPECT_EQ(dragged->start, added->start) << "the left edge stays";
    // With the 2 s cut added above, the dragged one must be longer than 3 s.
    EXPECT_GT(dragged->length(), added->length() + 1);
    EXPECT_EQ(outcome.lineStarting("after dropping"), "after dropping near the playhead (30 s): end=30.0");
}

TEST_F(CutDragRun, GrabbingTheMiddleMovesTheCutWithoutLengtheningItAndFails)
{
    // A failing verdict is the expected result here: grabbed in the middle, the cut moves as a
    // whole, which proves that the check can tell a move from a stretch.
    const SelfCheckOutcome outcome = runOnCopy("middle.mov", {{"KESTRINE_DRAG_AT", "mid"}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.lastLine(), "CUT DRAG FAIL") << outcome.describe();
    const auto added = spanAfter(outcome, "cut added: ");
    const auto dragged = spanAfter(outcome, "after dragging the right edge: ");
    ASSERT_TRUE(added && dragged) << outcome.describe();
    EXPECT_GT(dragged->start, added->start + 1) << "moved to the right";
    EXPECT_NEAR(dragged->length(), added->length(), 1e-9);
}

TEST_F(CutDragRun, AMissingMovieIsNamedAndFails)
{
    // Passed straight to the program, because runOnCopy would already fail on copying a file that
    // does not exist.
    const QString missing = home_->path("missing.mov");
    const SelfCheckOutcome outcome = home_->run({{"--check-cut-drag", missing}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.lines.value(0), "not loaded: " + missing) << outcome.describe();
    EXPECT_EQ(outcome.lastLine(), "CUT DRAG FAIL");
}

TEST(ModeTabRun, ClickingTheCameraSegmentTurnsTheRecorderToCamera)
{
    SelfCheckHome home;
    const SelfCheckOutcome outcome = home.run({{"--check-mode-tab"}});
    EXPECT_EQ(outcome.status, 0) << outcome.describe();
    EXPECT_EQ(outcome.lines, QStringList({"mode after clicking Camera at (1019.0, 764.0): camera", "MODE TAB OK"}))
        << outcome.describe();
}

} // namespace
} // namespace kestrine
