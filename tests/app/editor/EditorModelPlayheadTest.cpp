// The playhead: seeking, the player's periodic reports, and a rebuilt preview that keeps the
// player where it was. The player is scripted (its reports and seek completions are the
// test's to give); the movie, its loading and the preparation of the preview are real.
#include "app/editor/EditorModel.h"

#include "EditorTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// A 10 s movie open with a scripted player, its first preview in place.
class PlayheadTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        writeMovieWithSound(dir_->filePath("ten.mov"), 10, 10);
    }
    static void TearDownTestSuite() { delete dir_; }

    void SetUp() override
    {
        // A copy of its own: the edits a test saves are no other test's.
        const QString movie = own.filePath("ten.mov");
        ASSERT_TRUE(QFile::copy(dir_->filePath("ten.mov"), movie));
        model = rig.open(movie, true);
        ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
        ASSERT_TRUE(waitForPreview(*model, *rig.clock));
        player = rig.player;
        player->completeSeek();
        settle(20);
    }

    // An edit, and the preview rebuilt from it.
    void rebuilt(const std::function<void()>& edit)
    {
        const int before = rig.preparesDone;
        const std::size_t items = player->items.size();
        edit();
        ASSERT_TRUE(processEventsUntil([&] {
            rig.clock->advance(EditorModel::previewDelay);
            return rig.preparesDone > before && player->items.size() > items;
        }));
    }

    static QTemporaryDir* dir_;
    QTemporaryDir own;
    EditorRig rig;
    std::shared_ptr<EditorModel> model;
    ScriptedPlayer* player = nullptr;
};
QTemporaryDir* PlayheadTest::dir_ = nullptr;

} // namespace

TEST_F(PlayheadTest, TheObserverReportsThirtyTimesASecond)
{
    EXPECT_EQ(player->observerInterval, platform::media::MediaTime(1, 30));
    EXPECT_TRUE(player->exactSeeks);
}

// With a plain trim the player's own time is the playhead; seeks go to the source time, out of
// a cut to where the material resumes.
TEST_F(PlayheadTest, SeeksAreHeldToTheMovieAndLeaveCuts)
{
    model->setCuts({{QUuid::createUuid(), 1, 5}});
    struct Case {
        double to;
        double playhead;
        double player;
    };
    const Case cases[] = {
        {3, 3, 5},     // inside the cut: the playhead shows 3, the player goes to its end
        {0.5, 0.5, 0.5},
        {12, 10, 10},  // past the end
        {-2, 0, 0},
        {5, 5, 5},     // the cut's end is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        model->seek(c.to);
        EXPECT_EQ(model->currentTime(), c.playhead);
        ASSERT_FALSE(player->seeks.empty());
        EXPECT_NEAR(player->seeks.back().seconds, c.player, 1.0 / 600);
        player->completeSeek();
        settle(20);
    }
    EXPECT_TRUE(player->exactSeeks);
}

TEST_F(PlayheadTest, AnEditedPreviewMapsThePlayerBackToSourceTime)
{
    // Trim 0…10 and a cut from 1 s to 5 s: the player at 3 s of output shows 7 s of source.
    rebuilt([&] { model->setCuts({{QUuid::createUuid(), 1, 5}}); });
    ASSERT_TRUE(model->prepared()->isEditedCopy);
    player->completeSeek();
    settle(20);
    player->report(3);
    EXPECT_NEAR(model->currentTime(), 7, 1e-9);
    // A seek goes the other way, into the output's time.
    model->seek(7);
    EXPECT_NEAR(player->seeks.back().seconds, 3, 1.0 / 600);
    model->seek(3);
    EXPECT_EQ(model->currentTime(), 3);
    EXPECT_NEAR(player->seeks.back().seconds, 1, 1.0 / 600) << "inside the cut: where the material resumes";

    // Back to a plain trim: the player plays the source itself, stopping at the trim's ends.
    player->completeSeek();
    player->completeSeek();
    settle(20);
    rebuilt([&] {
        model->setCuts({});
        model->setTrim(2, 8);
    });
    ASSERT_FALSE(model->prepared()->isEditedCopy);
    const platform::media::PlayerItem& item = *player->items.back();
    EXPECT_NEAR(item.reversePlaybackEndTime.seconds(), 2, 1.0 / 600);
    EXPECT_NEAR(item.forwardPlaybackEndTime.seconds(), 8, 1.0 / 600);
    player->completeSeek();
    settle(20);
    player->report(6.5);
    EXPECT_EQ(model->currentTime(), 6.5);
}

TEST_F(PlayheadTest, ReportsWhileASeekIsInFlightLeaveThePlayheadAlone)
{
    model->seek(4);
    player->report(1.5);
    EXPECT_EQ(model->currentTime(), 4);
    player->completeSeek();
    // The seek ends as a task of its own on the main thread.
    settle(20);
    player->report(4.25);
    EXPECT_EQ(model->currentTime(), 4.25);
}

// A rebuild puts the player back on the same source time, paused or playing as it was.
TEST_F(PlayheadTest, ARebuildKeepsThePlayerPausedOrPlayingAtTheSameSourceTime)
{
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        model->seek(7);
        player->completeSeek();
        settle(20);
        if (playing)
            player->play();
        else
            player->pause();
        rebuilt([&] { model->setCuts({{QUuid::createUuid(), 1, playing ? 4.0 : 5.0}}); });
        EXPECT_EQ(player->rate(), playing ? 1 : 0);
        EXPECT_EQ(model->currentTime(), 7);
        // Source 7 s is output 3 s (paused: cut 1…5) or 4 s (playing: cut 1…4).
        EXPECT_NEAR(player->seeks.back().seconds, playing ? 4 : 3, 1.0 / 600);
        player->completeSeek();
        settle(20);
    }
}

// A preparation that fails leaves the old preview playing; the edit stays and is saved.
TEST_F(PlayheadTest, AFailedPreparationKeepsTheOldPreview)
{
    const auto before = model->prepared();
    const std::size_t items = player->items.size();
    const int failures = rig.prepareFailures;
    model->setTrimEnd(model->trimStart()); // an empty trim cannot be prepared
    ASSERT_TRUE(processEventsUntil([&] {
        rig.clock->advance(EditorModel::previewDelay);
        return rig.prepareFailures > failures;
    }));
    settle(50);
    EXPECT_EQ(player->items.size(), items);
    EXPECT_EQ(model->prepared()->plan, before->plan);
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(EditDecisions::url(model->url())) == 1; }));
    EXPECT_EQ(EditDecisions::read(EditDecisions::url(model->url()))->trimEnd, 0);
}
