#pragma once
// Capture engines over the synthetic devices for the engine's tests: a host clock the test can
// move ahead (for the health readings and the camera's warm-up window), a synthetic screen
// feeding the take, the scripted pointer on a small screen, and the readings of what a take
// wrote. Waits end when the awaited thing happens; their limit only stops a broken build from
// hanging.
#include "app/capture/CaptureEngine.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/synthetic/SyntheticDevices.h"
#include "platform/capture/synthetic/SyntheticPointer.h"
#include "platform/capture/synthetic/SyntheticScreen.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "support/ScratchDir.h"
#include "support/WriterFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace kestrine::test {

// The screen of the scripted pointer and of the synthetic screen, in points = pixels.
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 360;

// A host clock that runs with the real one, plus whatever the test moved it ahead.
class MovableClock {
public:
    double operator()() const { return platform::capture::HostClock::seconds() + *ahead_; }
    void moveAhead(double seconds) { *ahead_ = *ahead_ + seconds; }

private:
    std::shared_ptr<std::atomic<double>> ahead_ = std::make_shared<std::atomic<double>>(0.0);
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { platform::capture::SyntheticDevices::restore(); }
    void TearDown() override
    {
        screen.reset();
        engine.reset();
        platform::capture::SyntheticDevices::restore();
    }

    CaptureEngine::Backend backend()
    {
        CaptureEngine::Backend b;
        b.pointer = std::make_shared<platform::capture::SyntheticPointer>(QSizeF(kScreenWidth, kScreenHeight));
        b.cursors = std::make_shared<platform::capture::SyntheticCursorSource>();
        b.hostSeconds = clock;
        b.beforeDrawing = beforeDrawing;
        return b;
    }

    // An engine with its outputs attached, running with `camera` (none: no camera) and the
    // synthetic microphone when asked.
    std::shared_ptr<CaptureEngine> running(std::shared_ptr<platform::capture::CaptureDevice> camera,
                                           bool microphone = false)
    {
        engine = CaptureEngine::make(backend());
        engine->configureOutputs();
        if (camera)
            engine->setCamera(camera);
        if (microphone)
            engine->setMicrophone(platform::capture::SyntheticDevices::microphone());
        engine->startRunning();
        return engine;
    }

    // The synthetic screen (flashing at whole seconds) feeds the engine until it is reset.
    void feedScreen(int framesPerSecond = 30, int width = kScreenWidth, int height = kScreenHeight)
    {
        const std::weak_ptr<CaptureEngine> weak = engine;
        screen = std::make_unique<platform::capture::SyntheticScreen>(
            width, height, framesPerSecond,
            [weak](const std::shared_ptr<const platform::image::PixelBuffer>& frame, const platform::media::MediaTime& time) {
                if (const auto e = weak.lock())
                    e->appendScreenFrame(frame, time);
            });
    }

    // A composed take of the whole scripted screen, with a project.
    CaptureEngine::Composition composition(CaptureEngine::Scene scene = CaptureEngine::Scene::screen) const
    {
        CaptureEngine::Composition c;
        c.scene = scene;
        c.background = CaptureEngine::Composition::Background::gradient();
        c.project = CaptureEngine::Composition::Project{sourcePath(), QSizeF(kScreenWidth, kScreenHeight)};
        return c;
    }

    void startComposed(const CaptureEngine::Composition& c, QSizeF size = QSizeF(640, 360))
    {
        engine->startRecording(moviePath(), false, false, size, c);
        engine->setScreenRegion(QRectF(0, 0, kScreenWidth, kScreenHeight));
    }

    // Waits until the take has written `frames` frames; false when it never did.
    bool waitForFrames(int frames)
    {
        return waitUntil([&] {
            const auto p = engine->progress();
            return p && p->frames >= frames;
        });
    }

    // Lets the take run for `seconds` of real time.
    static void run(double seconds)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString moviePath() const { return path("take.mov"); }
    QString sourcePath() const { return path(".kestrine/take/source.mov"); }

    ScratchDir dir;
    MovableClock clock;
    // Runs before each output frame is drawn: a test makes the drawing slow with it.
    std::function<void()> beforeDrawing;
    std::shared_ptr<CaptureEngine> engine;
    std::unique_ptr<platform::capture::SyntheticScreen> screen;
};

// The gaps between neighbours of the sorted `times`.
inline std::vector<double> gaps(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::vector<double> g;
    for (std::size_t i = 1; i < times.size(); ++i)
        g.push_back(times[i] - times[i - 1]);
    return g;
}

// Each decoded picture of the movie's first video track with its movie time, read one at a
// time so a long take does not sit in memory.
inline void eachFrame(const QString& path,
                      const std::function<void(double time, const platform::image::PixelBuffer& frame)>& look)
{
    using namespace kestrine::platform::media;
    auto asset = Asset::make(path);
    const auto tracks = asset->tracks(MediaType::video);
    ASSERT_FALSE(tracks.empty());
    AssetReader reader(asset);
    auto& output = reader.addVideoOutput(tracks.front());
    ASSERT_TRUE(reader.startReading());
    while (auto f = output.copyNext())
        look(f->time.seconds(), *f->buffer);
}

// The mean colour (r, g, b) of the 5 × 5 pixels around (x, y) of a BGRA frame, from its top left.
inline std::array<double, 3> colourAt(const platform::image::PixelBuffer& frame, int x, int y)
{
    std::array<double, 3> sum{};
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const std::uint8_t* p = frame.data() + std::size_t(y + dy) * frame.bytesPerRow() + std::size_t(x + dx) * 4;
            sum[0] += p[2];
            sum[1] += p[1];
            sum[2] += p[0];
        }
    for (double& c : sum)
        c /= 25;
    return sum;
}

inline bool near(const std::array<double, 3>& colour, std::array<double, 3> expected, double tolerance = 30)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(colour[std::size_t(c)] - expected[std::size_t(c)]) > tolerance)
            return false;
    return true;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Frames `times` apart one every 1/30 s: the typical gap is one frame, three gaps in four are
// within 8 ms of it (a busy machine delays a tick now and then, and the next one comes sooner),
// none is shorter than the writers allow and none longer than a quarter second.
inline void expectEveryFrame(const std::vector<double>& times, const char* what, std::size_t atLeast = 30)
{
    SCOPED_TRACE(what);
    const auto g = gaps(times);
    ASSERT_GE(g.size(), atLeast);
    const auto all = [&] {
        std::string text;
        for (double d : g)
            text += std::to_string(int(std::lround(d * 1000))) + " ";
        return text;
    };
    EXPECT_NEAR(median(g), 1.0 / 30, 0.001) << all();
    const auto close = std::count_if(g.begin(), g.end(), [](double d) { return std::abs(d - 1.0 / 30) < 0.008; });
    EXPECT_GE(double(close), 0.75 * double(g.size())) << all();
    EXPECT_GE(*std::min_element(g.begin(), g.end()), 0.8 / 30 - 1e-6) << all();
    EXPECT_LE(*std::max_element(g.begin(), g.end()), 0.25) << all();
}

} // namespace kestrine::test
