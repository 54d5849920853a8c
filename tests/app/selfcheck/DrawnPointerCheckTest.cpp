// The drawn-pointer check on composed takes made by a stepped clock: the pointer glides right at
// a known speed over a grey screen, and the take's samples come every frame or, as on a busy
// machine, with ticks lost around 1 s. The check finds the pointer the export draws at 1 s in
// both, and still fails when told the pointer was elsewhere.
#include "app/capture/EngineFixture.h"
#include "app/selfcheck/SmokeTest.h"
#include "core/capture/RecorderError.h"
#include "core/look/SystemCursorBook.h"
#include "core/project/RecordingProject.h"

#include <QStringList>

namespace {

using namespace kestrine;
using namespace kestrine::test;
using kestrine::platform::image::PixelBuffer;
using kestrine::platform::image::PixelFormat;

// Moves right 150 points a second from (100, 120) of the stepped clock's time since it was made.
class GlidingPointer final : public platform::capture::PointerSource {
public:
    explicit GlidingPointer(std::shared_ptr<SteppedClock> clock) : clock_(std::move(clock)), start_(clock_->seconds()) {}
    std::optional<QPointF> location() const override { return QPointF(100 + 150 * (clock_->seconds() - start_), 120); }
    bool isLeftButtonDown() const override { return false; }

private:
    std::shared_ptr<SteppedClock> clock_;
    double start_;
};

struct Gap {
    const char* name;
    int from; // the first step whose frame is lost
    int to;   // the first step drawn again
};

void PrintTo(const Gap& gap, std::ostream* out) { *out << gap.name; }

class DrawnPointerCheck : public EngineTest, public ::testing::WithParamInterface<Gap> {
protected:
    // A composed screen take of two seconds with the pointer drawn by the program, its project
    // and pointer shapes saved beside the movie; the frames of steps [from, to) are not drawn.
    RecordingTimeline record(const Gap& gap)
    {
        stepTheClock();
        auto b = backend();
        b.pointer = std::make_shared<GlidingPointer>(stepped);
        engine = CaptureEngine::make(b);
        engine->configureOutputs();
        engine->startRunning();
        auto c = composition();
        c.background = CaptureEngine::Composition::Background::none();
        c.card = CardStyle::standard();
        c.cursor = CursorStyle{};
        startComposed(c);
        auto grey = PixelBuffer::create(PixelFormat::BGRA, kScreenWidth, kScreenHeight);
        grey->fill(128, 128, 128, 255);
        engine->appendScreenFrame(grey, stepped->now());
        stepFrames(gap.from);
        for (int i = gap.from; i < gap.to; ++i)
            stepped->step();
        stepFrames(60 - gap.to);
        EXPECT_EQ(engine->stopRecording(), moviePath());
        auto finished = engine->takeFinishedProject();
        if (!finished) {
            ADD_FAILURE() << "no project";
            return {};
        }
        RecordingProject::save(finished->timeline, moviePath());
        if (finished->cursors)
            finished->cursors->save(moviePath());
        return finished->timeline;
    }
};

TEST_P(DrawnPointerCheck, FindsThePointerTheExportDrawsAtOneSecond)
{
    const RecordingTimeline timeline = record(GetParam());
    ASSERT_TRUE(timeline.cursorDrawn.value_or(false));
    // The lost ticks left no sample near 1 s: the one before lies a pointer's length behind.
    const auto before = std::find_if(timeline.sampleTimes.rbegin(), timeline.sampleTimes.rend(),
                                     [](double t) { return t <= 1.0; });
    ASSERT_NE(before, timeline.sampleTimes.rend());
    if (GetParam().to > GetParam().from) {
        EXPECT_GT(1.0 - *before, 0.25);
    }

    QStringList notes;
    EXPECT_NO_THROW(SmokeTest::checkDrawnCursor(moviePath(), timeline, [&](const QString& line) { notes << line; }))
        << notes.join('\n').toStdString();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith("cursor: at (")) << notes[0].toStdString();

    // Told the pointer was a fifth of the screen to the left, the check finds only the screen there.
    RecordingTimeline moved = timeline;
    for (double& x : moved.cursorX)
        if (x >= 0)
            x -= 0.2;
    try {
        SmokeTest::checkDrawnCursor(moviePath(), moved, [](const QString&) {});
        ADD_FAILURE() << "a pointer found where none was drawn";
    } catch (const RecorderError& error) {
        EXPECT_TRUE(QString::fromStdString(error.what()).contains("the drawn cursor isn't visible in the export"))
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Takes, DrawnPointerCheck,
                         ::testing::Values(Gap{"EveryFrame", 0, 0}, Gap{"TicksLostAroundOneSecond", 22, 33}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
