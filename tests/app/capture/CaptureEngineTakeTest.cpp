// Takes of the capture engine on the synthetic devices: what the recorded movie, the source
// movie and the timeline hold, checked with ffprobe and read back.
#include "EngineFixture.h"

#include "platform/capture/synthetic/SyntheticScript.h"
#include "platform/capture/synthetic/TestPattern.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

using namespace kestrine;
using namespace kestrine::test;
using namespace kestrine::platform;
using namespace kestrine::platform::capture;
using Scene = CaptureEngine::Scene;

TEST_F(EngineTest, AStaticScreenGivesAFrameASourceFrameAndASampleEveryThirtiethOfASecond)
{
    running(SyntheticDevices::camera());
    startComposed(composition());
    // One screen frame only: every tick draws it again.
    engine->appendScreenFrame(TestPattern::make(kScreenWidth, kScreenHeight, 7), HostClock::now());
    ASSERT_TRUE(waitForFrames(1));
    run(3);
    ASSERT_EQ(engine->stopRecording(), moviePath());
    const auto project = engine->takeFinishedProject();
    ASSERT_TRUE(project);

    const QJsonArray movie = ffprobeStreams(moviePath());
    ASSERT_EQ(movie.size(), 1);
    EXPECT_EQ(movie[0].toObject().value("width").toInt(), 640);
    EXPECT_EQ(movie[0].toObject().value("height").toInt(), 360);
    expectEveryFrame(ffprobePacketTimes(moviePath(), 0), "movie");
    ASSERT_EQ(ffprobeStreams(sourcePath()).size(), 2);
    expectEveryFrame(ffprobePacketTimes(sourcePath(), 0), "source screen");
    expectEveryFrame(project->timeline.sampleTimes, "timeline");
}

} // namespace
