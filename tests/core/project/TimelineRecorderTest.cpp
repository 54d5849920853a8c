/*
 * Drives the recorder as a running take would and checks the timeline it builds. Samples bring
 * time, pointer, button, bubble and shape number, while separate calls report scenes, backgrounds
 * and zoom boxes. timeline() shows the state so far, snapshot() gives what finishing at that
 * moment would give, and finish() sets the duration and closes an open box. Much of the testing
 * concerns bad input: a sample whose time is not finite or does not advance is dropped whole,
 * while an unusable pointer or bubble is stored as missing in a sample that is kept.
 */
#include "core/project/TimelineRecorder.h"

#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using kestrine::CursorShape;
using kestrine::CursorStyle;
using kestrine::RecordingTimeline;
using kestrine::TimelineRecorder;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The arguments are those of the RecordingTimeline constructor, and the first test checks that
// they pass through unchanged.
TimelineRecorder newRecorder()
{
    return TimelineRecorder({1920, 1080}, {2560, 1600}, {1280, 720}, 2.0);
}

// One call of sample(), with no bubble and shape number 0. An empty cursor means there is no
// pointer position. The button is given as a state and not as an event, so the recorder has to
// find presses by comparing samples.
struct Step {
    double time;
    std::optional<QPointF> cursor;
    bool down;
};

std::vector<double> clickTimes(const RecordingTimeline& t)
{
    std::vector<double> times;
    for (const auto& c : t.clicks)
        times.push_back(c.time);
    return times;
}

// The two coordinates differ so that swapping x and y would show.
const QPointF inside(0.4, 0.6);

} // namespace

TEST(TimelineRecorder, StartsWithAnEmptyTimeline)
{
    const RecordingTimeline t = newRecorder().timeline();
    EXPECT_EQ(t, RecordingTimeline({1920, 1080}, {2560, 1600}, {1280, 720}, 2.0));
}

TEST(TimelineRecorder, ClicksAreTheFirstAcceptedSampleOfAPress)
{
    const std::optional<QPointF> none;
    const QPointF nanPoint(notANumber, 0.5);
    // A click needs the button down in an accepted sample, up in the accepted one before it or no
    // sample before it, and a usable pointer. Dropped samples leave no trace: after up at 0, down
    // at 0 is dropped because time has not advanced, so down at 0.1 starts the press and the click
    // is at 0.1. A press that starts without a pointer is used up and gives no click when the
    // pointer comes in later.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<double> clicks;
    } cases[] = {
        {"held over many frames", {{0, inside, true}, {0.1, inside, true}, {0.2, inside, true}}, {0}},
        {"release and press again",
         {{0, inside, true}, {0.1, inside, false}, {0.2, inside, true}, {0.3, inside, true}},
         {0, 0.2}},
        {"press carried only by a dropped sample",
         {{0, inside, false}, {0, inside, true}, {0.1, inside, true}},
         {0.1}},
        {"a dropped release keeps the press", {{0, inside, true}, {0, inside, false}, {0.1, inside, true}}, {0}},
        {"pressed outside, moved in held", {{0, none, true}, {0.1, inside, true}, {0.2, inside, false}}, {}},
        {"pressed where the pointer is not a number", {{0, nanPoint, true}, {0.1, inside, true}}, {}},
        {"sample times that are not finite are dropped",
         {{0, inside, false}, {notANumber, inside, true}, {inf, inside, true}, {0.1, inside, false}},
         {}},
        {"going back in time is dropped", {{1, inside, false}, {0.5, inside, true}, {2, inside, true}}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder remembers the last time and button state, so each case needs its own.
        TimelineRecorder recorder = newRecorder();
        for (const Step& s : c.steps)
            recorder.sample(s.time, s.cursor, s.down, std::nullopt, 0);
        const RecordingTimeline t = recorder.timeline();
        EXPECT_EQ(clickTimes(t), c.clicks);
        for (const auto& click : t.clicks) {
            EXPECT_EQ(click.x, inside.x());
            EXPECT_EQ(click.y, inside.y());
        }
    }
}

TEST(TimelineRecorder, PerSampleListsGrowTogether)
{
    TimelineRecorder recorder = newRecorder();
    // The negative width and height place the corner at the bottom right. Standardised, x is 0.75
    // - 0.25 = 0.5 and y is 0.5 - 0.125 = 0.375, with size 0.25 by 0.125.
    recorder.sample(0, QPointF(0.25, 0.75), false, QRectF(0.75, 0.5, -0.25, -0.125), 0);
    recorder.sample(0.1, std::nullopt, false, std::nullopt, 0);
    recorder.sample(-inf, QPointF(0.1, 0.1), false, std::nullopt, 0); // dropped
    // The time is finite, so the sample stays, but one bad number spoils the value it belongs to:
    // infinite x stores -1 for both coordinates, and the NaN width stores four zeros.
    recorder.sample(0.2, QPointF(inf, 0.5), false, QRectF(0.1, 0.1, notANumber, 0.2), 0);
    // Only y is bad here. x must become -1 as well, because the timeline's lookup judges by x
    // alone.
    recorder.sample(0.3, QPointF(0.5, notANumber), false, QRectF(0.1, 0.1, 0.2, 0.2), 0);

    const RecordingTimeline t = recorder.timeline();
    EXPECT_EQ(t.sampleTimes, (std::vector<double>{0, 0.1, 0.2, 0.3}));
    EXPECT_EQ(t.cursorX, (std::vector<double>{0.25, -1, -1, -1}));
    EXPECT_EQ(t.cursorY, (std::vector<double>{0.75, -1, -1, -1}));
    // The bubble is stored standardised; none stores zeros.
    EXPECT_EQ(t.bubbleX, (std::vector<double>{0.5, 0, 0, 0.1}));
    EXPECT_EQ(t.bubbleY, (std::vector<double>{0.375, 0, 0, 0.1}));
    EXPECT_EQ(t.bubbleW, (std::vector<double>{0.25, 0, 0, 0.2}));
    EXPECT_EQ(t.bubbleH, (std::vector<double>{0.125, 0, 0, 0.2}));
    EXPECT_FALSE(t.cursorShapeIDs); // pointer recording never switched on
}

TEST(TimelineRecorder, ScenesAndBackgroundsKeepOnlyChanges)
{
    const struct {
        const char* name;
        // Each pair is a state and a time, given to scene() and background() alike, so one
        // expected list serves both. The first call is stored even when its state is false. Later
        // ones are stored only if the state differs, which is why three bad times still leave
        // three entries at 0.
        std::vector<std::pair<bool, double>> calls;
        std::vector<RecordingTimeline::SceneChange> scenes;
    } cases[] = {
        {"same state again changes nothing", {{true, 0}, {true, 3}}, {{0, true}}},
        {"a negative time is stored at 0", {{false, -0.5}}, {{0, false}}},
        {"alternating", {{true, 0}, {false, 2}, {false, 3}, {true, 4}}, {{0, true}, {2, false}, {4, true}}},
        {"times that are not finite are stored at 0", {{true, notANumber}, {false, inf}, {true, -inf}},
         {{0, true}, {0, false}, {0, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineRecorder recorder = newRecorder();
        for (const auto& [value, time] : c.calls) {
            recorder.scene(value, time);
            recorder.background(value, time);
        }
        const RecordingTimeline t = recorder.timeline();
        EXPECT_EQ(t.scenes, c.scenes);
        // The loop below indexes both lists, so unequal lengths have to end the test here.
        ASSERT_EQ(t.backgrounds.size(), c.scenes.size());
        for (std::size_t i = 0; i < c.scenes.size(); ++i)
            EXPECT_EQ(t.backgrounds[i], (RecordingTimeline::BackgroundChange{c.scenes[i].time, c.scenes[i].screen}));
    }
}

TEST(TimelineRecorder, ZoomBoxesCloseEachOther)
{
    const QRectF a(0.1, 0.1, 0.5, 0.5);
    const QRectF b(0.3, 0.3, 0.25, 0.25);
    TimelineRecorder recorder = newRecorder();
    recorder.manualZoom(a, 2);
    recorder.manualZoom(b, 5);
    recorder.manualZoom(std::nullopt, 7);
    recorder.manualZoom(std::nullopt, 8); // nothing open: nothing to close
    recorder.manualZoom(a, 9);
    // The open box started at 9, so closing it at 8.5 would give a negative length; it ends at 9
    // instead. The new box keeps its own start of 8.5, so starts need not be in ascending order.
    recorder.manualZoom(b, 8.5); // closed before its start: ends at its start
    recorder.manualZoom(QRectF(0, 0, notANumber, 0.5), 10); // not storable: zoom off
    // A time that is not finite counts as 0, for the start here and for the end in the next call,
    // which gives the box from 0 to 0.
    recorder.manualZoom(a, notANumber);
    recorder.manualZoom(std::nullopt, -inf);
    // Nothing closes this box before the end, so finish(12) does.
    recorder.manualZoom(b, 11);
    const RecordingTimeline t = recorder.finish(12);
    const std::vector<RecordingTimeline::ManualZoom> expected = {
        {2, 5.0, a}, {5, 7.0, b}, {9, 9.0, a}, {8.5, 10.0, b}, {0, 0.0, a}, {11, 12.0, b},
    };
    EXPECT_EQ(t.manualZooms, expected);
    EXPECT_EQ(t.duration, 12);
}

TEST(TimelineRecorder, PointerRecordingAndShapes)
{
    const CursorShape arrow{0, QSizeF(17, 23), QPointF(4, 3)};
    const CursorShape hand{1, QSizeF(32, 32), QPointF(12, 1)};
    CursorStyle style;
    style.size = 2;

    TimelineRecorder recorder = newRecorder();
    recorder.setCursorShapes({arrow}); // before drawsCursor: no effect
    recorder.sample(0, inside, false, std::nullopt, 7); // no shape number without drawsCursor
    EXPECT_FALSE(recorder.timeline().cursorShapes);
    EXPECT_FALSE(recorder.timeline().cursorDrawn);

    recorder.drawsCursor(style, 2);
    recorder.sample(0.1, inside, false, std::nullopt, 0);
    recorder.sample(0.2, inside, false, std::nullopt, 1);
    RecordingTimeline t = recorder.timeline();
    EXPECT_EQ(t.cursorDrawn, true);
    EXPECT_EQ(t.cursorStyle, style);
    EXPECT_EQ(t.pixelsPerPoint, 2.0);
    // Switching pointer recording on makes the shape list present but empty. The arrow set before
    // that is not carried over.
    EXPECT_EQ(t.cursorShapes, std::vector<CursorShape>{});
    // The first sample, with number 7, has no entry, so this list is one shorter than the sample
    // lists.
    EXPECT_EQ(t.cursorShapeIDs, (std::vector<int>{0, 1}));

    // Calling it again starts both lists afresh; a scale that is not finite is left out.
    recorder.drawsCursor(style, inf);
    recorder.sample(0.3, inside, false, std::nullopt, 1);
    recorder.setCursorShapes({arrow, hand});
    recorder.recordsDevice();
    t = recorder.timeline();
    EXPECT_EQ(t.cursorShapeIDs, (std::vector<int>{1}));
    EXPECT_EQ(t.cursorShapes, (std::vector<CursorShape>{arrow, hand}));
    // The 2 from the first call is cleared and not kept as a fallback.
    EXPECT_FALSE(t.pixelsPerPoint);
    EXPECT_EQ(t.deviceFrame, true);
    // Only the shape lists start afresh; the samples taken before stay.
    EXPECT_EQ(t.sampleTimes.size(), 4u);
}

TEST(TimelineRecorder, FinishWithoutAFiniteDurationUsesTheLatestRecordedTime)
{
    // The latest time is the start of the zoom box, 4.5, and not the last sample at 3 or the
    // background change at 3.5. The open box closes at the same time, so it has no length then,
    // while a duration of 10 lets it run from 4.5 to 10.
    const struct {
        double duration;
        double expected;
    } cases[] = {{inf, 4.5}, {-inf, 4.5}, {notANumber, 4.5}, {10, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        TimelineRecorder recorder = newRecorder();
        recorder.scene(true, 0);
        recorder.sample(1, inside, false, std::nullopt, 0);
        recorder.sample(3, inside, false, std::nullopt, 0);
        recorder.background(true, 3.5);
        recorder.manualZoom(QRectF(0, 0, 0.5, 0.5), 4.5);
        const RecordingTimeline t = recorder.finish(c.duration);
        EXPECT_EQ(t.duration, c.expected);
        ASSERT_EQ(t.manualZooms.size(), 1u);
        EXPECT_EQ(t.manualZooms[0].end, c.expected);
    }
    // With nothing recorded there is no latest time, and the duration falls back to 0.
    EXPECT_EQ(newRecorder().finish(inf).duration, 0);
}

// A running take's snapshot is what finishing it then would give, byte for byte in the file, and
// the take goes on: its open box stays open and closes where the take closes it.
TEST(TimelineRecorder, ASnapshotIsTheTimelineFinishedThenWhileTheTakeGoesOn)
{
    namespace json = kestrine::platform::json;
    // At 6 the open box ends at 6 in the snapshot. At infinity the latest recorded time is used,
    // so both the box and the duration end at 4.
    for (const double at : {6.0, inf}) {
        SCOPED_TRACE(at);
        TimelineRecorder recorder = newRecorder();
        recorder.scene(true, 0);
        recorder.sample(1, inside, true, std::nullopt, 0);
        recorder.sample(2, inside, false, std::nullopt, 0);
        recorder.manualZoom(QRectF(0.1, 0.1, 0.5, 0.5), 4);
        // Finishing changes a recorder, so it is done on a copy while the original goes on with
        // the take.
        TimelineRecorder copy = recorder;
        const RecordingTimeline snapshot = recorder.snapshot(at);
        EXPECT_EQ(snapshot, copy.finish(at));
        EXPECT_EQ(json::toBytes(snapshot.toJson()), json::toBytes(copy.finish(at).toJson()));

        recorder.sample(7, inside, false, std::nullopt, 0);
        recorder.manualZoom(std::nullopt, 8);
        const RecordingTimeline t = recorder.finish(9);
        ASSERT_EQ(t.manualZooms.size(), 1u);
        // Neither the 6 nor the 4 from the snapshot may remain here: the box has to end where the
        // take closed it.
        EXPECT_EQ(t.manualZooms[0].end, 8.0);
        EXPECT_EQ(t.sampleTimes, (std::vector<double>{1, 2, 7}));
    }
}

// Whatever non-finite values reach the recorder during a take, the finished timeline can be
// written and reads back equal.
TEST(TimelineRecorder, NonFiniteInputLeavesTheTimelineSavable)
{
    namespace json = kestrine::platform::json;
    TimelineRecorder recorder = newRecorder();
    recorder.scene(true, notANumber);
    recorder.background(true, inf);
    recorder.drawsCursor(CursorStyle(), notANumber);
    // This sample is dropped whole, including its pressed button. The press starts with the next
    // one, at time 0, which has no usable pointer, so the held button at 0.1 gives no click.
    recorder.sample(notANumber, inside, true, std::nullopt, 0);
    recorder.sample(0, QPointF(notANumber, notANumber), true, QRectF(inf, 0, 1, 1), 0);
    recorder.sample(0.1, inside, true, QRectF(0.1, 0.1, 0.2, -inf), 0);
    recorder.sample(inf, inside, false, std::nullopt, 0);
    // The box starts at 0 and is closed at 1 by the next call, whose rectangle can't be stored.
    // The last box opens at 2, which makes 2 the latest time and therefore the duration.
    recorder.manualZoom(QRectF(0, 0, 0.5, 0.5), inf);
    recorder.manualZoom(QRectF(notANumber, 0, 0.5, 0.5), 1);
    recorder.manualZoom(QRectF(0.2, 0.2, 0.5, 0.5), 2);
    const RecordingTimeline t = recorder.finish(inf);

    QByteArray bytes;
    // The test stops if writing fails, since the empty bytes would only cause a second, misleading
    // error when read.
    ASSERT_NO_THROW(bytes = json::toBytes(t.toJson()));
    EXPECT_EQ(json::fromBytes<RecordingTimeline>(bytes), t);
    EXPECT_EQ(t.sampleTimes, (std::vector<double>{0, 0.1}));
    EXPECT_EQ(t.cursorX, (std::vector<double>{-1, 0.4}));
    EXPECT_TRUE(t.clicks.empty()); // the press began without a usable pointer
    EXPECT_EQ(t.duration, 2);
}
