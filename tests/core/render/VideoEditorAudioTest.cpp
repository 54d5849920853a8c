// Click sounds of a take and the rebuilt sound of an edited copy with a cleaned voice.
#include "core/render/VideoEditorAudio.h"

#include "core/look/ClickSound.h"
#include "core/project/RecordingProject.h"
#include "core/render/EditorError.h"
#include "platform/media/Asset.h"
#include "support/ExportFixtures.h"
#include "support/MediaFixtures.h"
#include "support/StudioFixtures.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

CursorStyle styleWithSound(bool sound)
{
    CursorStyle s;
    s.clickSound = sound;
    return s;
}

// A take whose timeline is changed by `change` before it is opened.
std::shared_ptr<const StudioSetup> takeWith(const QString& movie, const std::function<void(RecordingTimeline&)>& change)
{
    // The change has to reach the disk before the take is opened: the timeline is read back from
    // the written project, altered, saved over the old one, and only then loaded. The result may
    // be null, so callers check it.
    StudioTake take;
    take.mainSound = false;
    makeStudioTake(movie, take);
    RecordingTimeline t = RecordingProject::loadTimeline(movie);
    change(t);
    RecordingProject::save(t, movie);
    return StudioSetup::load(movie);
}

} // namespace

TEST(ClickSoundTimes, OnlyADrawnPointerWhoseStyleAsksSounds)
{
    // Declared before the setups, so the folder is removed only after they are gone.
    QTemporaryDir dir;
    const auto unsorted = [](RecordingTimeline& t) {
        // Listed out of order on purpose: the expected times are ascending, so a result in
        // recorded order would fail.
        t.clicks = { { 1.2, 0.5, 0.5 }, { 0.3, 0.5, 0.5 }, { 0.8, 0.5, 0.5 } };
    };
    const auto asking = takeWith(dir.filePath("asking.mov"), [&](RecordingTimeline& t) {
        unsorted(t);
        t.cursorStyle = styleWithSound(true);
    });
    const auto silent = takeWith(dir.filePath("silent.mov"), [&](RecordingTimeline& t) {
        unsorted(t);
        t.cursorStyle = styleWithSound(false);
    });
    const auto unstyled = takeWith(dir.filePath("unstyled.mov"), [&](RecordingTimeline& t) {
        unsorted(t);
        t.cursorStyle.reset();
    });
    const auto notDrawn = takeWith(dir.filePath("notdrawn.mov"), [&](RecordingTimeline& t) {
        unsorted(t);
        t.cursorStyle = styleWithSound(true);
        // The style still asks for sound here, so only the missing cursorDrawn can account for the
        // silence expected of this take.
        t.cursorDrawn.reset();
    });
    // A take that failed to open must stop the test here, since a null setup also gives no times
    // and the rows expecting silence would pass for the wrong reason.
    ASSERT_TRUE(asking && silent && unstyled && notDrawn);

    // Sets no pointer style of its own, which leaves the decision to the style recorded with the
    // take.
    EditSettings plain;
    EditSettings sounding;
    sounding.cursor = styleWithSound(true);
    EditSettings muted;
    muted.cursor = styleWithSound(false);
    const std::vector<double> all{ 0.3, 0.8, 1.2 };

    struct Case {
        const char* what;
        std::shared_ptr<const StudioSetup> studio;
        const EditSettings* settings;
        std::vector<double> expected;
    };
    // The edit's style wins over the recorded one in both directions, the recorded one counts only
    // when the edit has none, and with neither there is no sound. A project with a drawn pointer
    // is needed before any style matters.
    const Case cases[] = {
        { "no project", nullptr, &sounding, {} },
        { "recorded style asks", asking, &plain, all },
        { "edit's style overrides the recorded one", asking, &muted, {} },
        { "edit's style asks", silent, &sounding, all },
        { "recorded style silent", silent, &plain, {} },
        { "no style at all", unstyled, &plain, {} },
        { "no style recorded, the edit's asks", unstyled, &sounding, all },
        { "pointer recorded in the picture", notDrawn, &sounding, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoEditor::clickSoundTimes(*c.settings, c.studio), c.expected) << c.what;
}

TEST(ClickTrack, ClicksLandAtTheirOutputTimesWithoutOverlapping)
{
    // Cutting 2 to 3 out of 0 to 5 leaves four seconds of output: times before 2 stay as they are,
    // times from 3 on move one second earlier.
    const std::vector<CutRange> cuts{ CutRange{ QUuid::createUuid(), 2, 3 } };
    const EditPlan plan(0, 5, cuts, {});
    // Seconds one click lasts at 48 kHz. The 10 ms gap checked below puts it at 0.06 s, so the
    // click of 1.00 sounds until 1.06.
    const double length = double(ClickSound::frameCount) / 48000;

    auto composition = Composition::make();
    // With no clicks there are neither mix parameters nor an empty track left in the composition.
    EXPECT_FALSE(VideoEditor::addClicks({}, plan, *composition).has_value());
    EXPECT_TRUE(composition->tracks().empty());

    // 1.03 starts while the click of 1.00 still sounds; 1.07 starts 10 ms after it ends; 2.5
    // lies in the cut; 4.0 plays at 3.0; 5.0 is the very end of the kept material.
    const auto parameters = VideoEditor::addClicks({ 1.00, 1.03, 1.07, 2.5, 4.0, 5.0 }, plan, *composition);
    ASSERT_TRUE(parameters.has_value());
    EXPECT_EQ(parameters->volume, 0.55f);
    const auto tracks = composition->tracks(MediaType::audio);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(parameters->trackID, tracks.front().trackID);
    std::vector<double> starts;
    // The silence between clicks shows up as empty segments, which are skipped so that only the
    // clicks are counted. Each must have its full length, even the last one, which runs on past
    // the end of the kept material.
    for (const TrackSegment& s : composition->segments(tracks.front().trackID)) {
        if (s.isEmpty())
            continue;
        starts.push_back(s.target.start.seconds());
        EXPECT_NEAR(s.target.duration.seconds(), length, 1e-9);
    }
    // Six clicks went in; 1.03 is dropped for overlapping and 2.5 for being cut. The count is
    // asserted because the lines below index up to the fourth.
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_NEAR(starts[0], 1.00, 1e-4);
    EXPECT_NEAR(starts[1], 1.07, 1e-4);
    EXPECT_NEAR(starts[1] - (starts[0] + length), 0.010, 1e-4);
    EXPECT_NEAR(starts[2], 3.0, 1e-4);
    EXPECT_NEAR(starts[3], 4.0, 1e-4);
}

TEST(CleanEditedAudio, ComputerAudioAloneIsMixedWithoutCleaning)
{
    QTemporaryDir dir;
    PatternMovie m;
    m.endFrame = 90;
    m.audio = { SoundTrack{ QString("Computer audio"), true, { SoundStretch{ 3, 1000, 0.2 } } } };
    writePatternMovie(dir.filePath("take.mov"), m);
    EditSettings s;
    // Takes the middle second out of three, so the mix should last two.
    s.cuts = { CutRange{ QUuid::createUuid(), 1, 2 } };
    s.systemVolume = 0.5f;
    const EditPlan plan(0, 3, s.cuts, {});
    const QString voice = dir.filePath("voice.caf"), out = dir.filePath("sound.m4a");
    VideoEditor::cleanEditedAudio(dir.filePath("take.mov"), s, plan, voice, out, {});
    EXPECT_FALSE(QFileInfo::exists(voice)); // nothing to clean
    EXPECT_NEAR(probedDuration(out), 2.0, 0.03);
    const auto sound = readSound(out);
    // Samples 4800 to 43200 are 0.1 to 0.9 s, clear of the start and of the join at 1.0 s. The
    // tone of 0.2 at half volume gives 0.1.
    EXPECT_NEAR(toneAmplitude(sound, 48000, 1000, 4800, 43200), 0.1, 0.01);

    // Neither voice nor computer audio nor clicks: nothing to mix.
    m.audio.clear();
    writePatternMovie(dir.filePath("mute.mov"), m);
    // The failure inside the block matters: without it, a call that returned normally would skip
    // the handler and pass unnoticed.
    try {
        VideoEditor::cleanEditedAudio(dir.filePath("mute.mov"), s, plan, voice, dir.filePath("mute.m4a"), {});
        FAIL() << "mixed nothing";
    } catch (const EditorError& e) {
        EXPECT_EQ(e.reason(), "can't mix the sound");
    }
    // A refused mix must not leave an output file behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("mute.m4a")));
}

TEST(CleanEditedAudio, TheVoiceIsCleanedOverTheSpanAndStaysInStep)
{
    QTemporaryDir dir;
    // A quiet voice: silence, then a burst at source 2.0 s, silence again.
    PatternMovie m;
    m.endFrame = 120;
    // The burst fills source 2.0 to 2.5 s; the silence around it makes its onset a clear mark for
    // timing.
    m.audio = { SoundTrack{ QString("Microphone"), true,
        { SoundStretch{ 2, 440, 0 }, SoundStretch{ 0.5, 440, 0.03 }, SoundStretch{ 1.5, 440, 0 } } } };
    writePatternMovie(dir.filePath("take.mov"), m);
    EditSettings s;
    s.start = 0.5; // inside the first cut: the first kept piece starts at 1.0
    // What stays is 1.0 to 2.8 and 3.2 to 4.0. The second piece plays at double speed, so the
    // output lasts 1.8 + 0.4 = 2.2 s.
    s.cuts = { CutRange{ QUuid::createUuid(), 0.3, 1.0 }, CutRange{ QUuid::createUuid(), 2.8, 3.2 } };
    s.speeds = { SpeedRange{ QUuid::createUuid(), 3.2, 4.0, 2 } };
    const EditPlan plan(0.5, 4.0, s.cuts, s.speeds);
    // The timing checks below rest on this: a voice placed from the requested start of 0.5 instead
    // of 1.0 would be half a second out of step.
    ASSERT_NEAR(plan.pieces().front().sourceStart, 1.0, 1e-9);
    const QString voice = dir.filePath("voice.caf"), out = dir.filePath("sound.m4a");
    VideoEditor::cleanEditedAudio(dir.filePath("take.mov"), s, plan, voice, out, {});

    // The voice file covers the edited span, from its start, unencoded: it is encoded once, in
    // the mix.
    EXPECT_NEAR(probedDuration(voice), 3.0, 0.03);
    QJsonObject probe;
    ASSERT_EQ(ffprobe(voice, &probe).exitCode, 0);
    // Asserted before the first stream is read by index.
    ASSERT_EQ(probe["streams"].toArray().size(), 1);
    EXPECT_EQ(probe["streams"].toArray()[0].toObject()["codec_name"].toString(), "pcm_f32le");
    // The burst plays at output 1.0 s (source 2.0 s), as the picture does; the output lasts as
    // long as the edit.
    EXPECT_NEAR(probedDuration(out), plan.outputDuration(), 0.03);
    const auto sound = readSound(out);
    const auto starts = onsets(sound, 48000, 0.02f, 0.2);
    ASSERT_FALSE(starts.empty());
    // Source 2.0 lies one second into the first kept piece, ahead of the inner cut and the speed
    // change, so only the piece's start shifts it.
    EXPECT_NEAR(starts.front(), 1.0, 0.01);
    // Cleaned: levelled up from its quiet 0.03.
    EXPECT_GT(toneAmplitude(sound, 48000, 440, 48000 + 4800, 48000 + 19200), 0.1);
}
