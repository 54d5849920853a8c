#pragma once
// Capture engines over the synthetic devices for the engine's tests: a host clock the test can
// move ahead (for the health readings and the camera's warm-up window), a clock the test steps
// frame by frame for the takes whose times it judges, a synthetic screen
// feeding the take, the scripted pointer on a small screen, and the readings of what a take
// wrote. Waits end when the awaited thing happens; their limit only stops a broken build from
// hanging.
#include "app/capture/CaptureEngine.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/synthetic/PatternFrames.h"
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
#include <condition_variable>
#include <memory>
#include <mutex>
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

// A clock the test steps by hand, in whole frames of 1/30 s from a whole second: the synthetic
// sources' ticks follow it (as their pacer), and so do the composed take's frame timer, the
// health readings and the scripted pointer of a backend made with it. A take then writes its frames at the steps' times
// however late each step comes on a busy machine; each step waits for its frame.
class SteppedClock final : public platform::capture::PatternFrames::Pacer,
                           public std::enable_shared_from_this<SteppedClock> {
public:
    // Starts at the whole second after the host clock's reading, so times look like the host's.
    SteppedClock() : frames_(std::int64_t(std::ceil(platform::capture::HostClock::seconds())) * 30) {}

    platform::media::MediaTime now() override
    {
        std::lock_guard guard(lock_);
        return platform::media::MediaTime(frames_, 30);
    }
    double seconds() { return now().seconds(); }
    bool waitUntil(platform::capture::CaptureThread::Control& control, const platform::media::MediaTime& time) override
    {
        while (now() < time)
            if (!control.sleepUntil(platform::capture::HostClock::seconds() + 0.001))
                return false;
        return true;
    }
    // One frame on.
    void step()
    {
        std::lock_guard guard(lock_);
        ++frames_;
    }

    // The backend's frame timer: the take's steps wait for frame() to call them.
    auto frameTimer()
    {
        return [weak = weak_from_this()](std::shared_ptr<platform::dispatch::SerialQueue> queue,
                                         CaptureEngine::Backend::FrameStep step) {
            if (const auto self = weak.lock()) {
                std::lock_guard guard(self->lock_);
                self->queue_ = std::move(queue);
                self->step_ = std::move(step);
            }
            return platform::dispatch::TimerHandle();
        };
    }
    // The composed take's frame at the clock's time, on the take's media queue; false when it
    // drew none (no take, no screen frame, or the writer has no room just now).
    bool frame()
    {
        std::shared_ptr<platform::dispatch::SerialQueue> queue;
        CaptureEngine::Backend::FrameStep step;
        {
            std::lock_guard guard(lock_);
            queue = queue_;
            step = step_;
        }
        if (!queue || !step)
            return false;
        const auto at = now();
        return queue->sync([&] { return step(at); });
    }

private:
    std::mutex lock_;
    std::int64_t frames_;
    std::shared_ptr<platform::dispatch::SerialQueue> queue_;
    CaptureEngine::Backend::FrameStep step_;
};

// The scripted pointer at the times of a stepped clock.
class SteppedPointer final : public platform::capture::PointerSource {
public:
    SteppedPointer(std::shared_ptr<SteppedClock> clock, QSizeF screen) : clock_(std::move(clock)), pointer_(screen) {}
    std::optional<QPointF> location() const override { return pointer_.state(clock_->seconds()).location; }
    bool isLeftButtonDown() const override { return pointer_.state(clock_->seconds()).leftButtonDown; }

private:
    std::shared_ptr<SteppedClock> clock_;
    platform::capture::SyntheticPointer pointer_;
};

// Holds up the drawing of output frames while closed: each drawing waits before it starts.
class DrawingGate {
public:
    void close() { set(true); }
    void open()
    {
        set(false);
        opened_.notify_all();
    }
    void waitWhileClosed()
    {
        std::unique_lock lock(lock_);
        opened_.wait(lock, [&] { return !closed_; });
    }

private:
    void set(bool closed)
    {
        std::lock_guard lock(lock_);
        closed_ = closed;
    }
    std::mutex lock_;
    std::condition_variable opened_;
    bool closed_ = false;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { platform::capture::SyntheticDevices::restore(); }
    void TearDown() override
    {
        screen.reset();
        engine.reset();
        platform::capture::PatternFrames::setPacer(nullptr);
        platform::capture::SyntheticDevices::restore();
    }

    CaptureEngine::Backend backend()
    {
        CaptureEngine::Backend b;
        b.cursors = std::make_shared<platform::capture::SyntheticCursorSource>();
        b.hostSeconds = clock;
        if (stepped) {
            b.hostSeconds = [steps = stepped] { return steps->seconds(); };
            b.pointer = std::make_shared<SteppedPointer>(stepped, QSizeF(kScreenWidth, kScreenHeight));
            b.frameTimer = stepped->frameTimer();
        } else {
            b.pointer = std::make_shared<platform::capture::SyntheticPointer>(QSizeF(kScreenWidth, kScreenHeight));
        }
        b.beforeDrawing = beforeDrawing;
        return b;
    }

    // From here on the synthetic sources, and the engines made after, follow a stepped clock.
    void stepTheClock()
    {
        stepped = std::make_shared<SteppedClock>();
        platform::capture::PatternFrames::setPacer(stepped);
    }

    // Steps the clock `frames` frames. Each step first runs `before` (to hand the take a screen
    // frame, say), then waits until the step's frame is written: in a composed take's screen
    // scene the frame timer draws it, in its camera scene and in a plain take the camera's frame
    // of the step. Steps come about 1/30 s apart, as a camera's frames would, and never before
    // the movie's encoder has room for the step's frame (a starved encoder falls behind the
    // steps, and a frame it has no room for is refused); their times are exact however late a
    // step comes.
    void stepFrames(int frames, const std::function<void()>& before = {})
    {
        for (int i = 0; i < frames; ++i) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(33333);
            ASSERT_TRUE(waitUntil([&] { return engine->progress()->readyForVideo; }, drawingBound))
                << "the encoder had no room at step " << i << " (" << describeProgress() << ")";
            const int written = engine->progress()->frames;
            stepped->step();
            if (before)
                before();
            if (composedSteps)
                ASSERT_TRUE(waitUntil([&] { return stepped->frame() || engine->progress()->frames > written; },
                                      drawingBound))
                    << "no frame drawn at step " << i << " (" << describeProgress() << ")";
            ASSERT_TRUE(waitForFrames(written + 1))
                << "no frame written at step " << i << " (" << describeProgress() << ")";
            std::this_thread::sleep_until(next);
        }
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

    // How long a frame may take to be drawn and written before it counts as never: a bound
    // against a hang, not a verdict on speed (a machine starved beside a heavy load has taken
    // more than 10 s for one).
    static constexpr std::chrono::seconds drawingBound{60};

    std::string describeProgress() const
    {
        const auto p = engine->progress();
        if (!p)
            return "no take";
        return "written " + std::to_string(p->frames) + ", refused " + std::to_string(p->droppedFrames)
            + ", warm-up skipped " + std::to_string(p->skippedWarmupFrames) + ", lacking "
            + std::to_string(p->lackingFrames);
    }

    // Waits until the take has written `frames` frames; false when it never did.
    bool waitForFrames(int frames)
    {
        return waitUntil(
            [&] {
                const auto p = engine->progress();
                return p && p->frames >= frames;
            },
            drawingBound);
    }

    // Lets the take run for `seconds` of real time.
    static void run(double seconds)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }

    // A gate, open at first, that the engines made from here on wait at before each drawing.
    std::shared_ptr<DrawingGate> gatedDrawing()
    {
        auto gate = std::make_shared<DrawingGate>();
        beforeDrawing = [gate] { gate->waitWhileClosed(); };
        return gate;
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString moviePath() const { return path("take.mov"); }
    QString sourcePath() const { return path(".kestrine/take/source.mov"); }

    ScratchDir dir;
    MovableClock clock;
    std::shared_ptr<SteppedClock> stepped; // none: the host clock
    bool composedSteps = true;             // stepFrames draws the composed take's frames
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
// The longest a live take may go without a picture, however busy the machine.
inline constexpr double kLongestFrameGap = 0.25;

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
    EXPECT_LE(*std::max_element(g.begin(), g.end()), kLongestFrameGap) << all();
}

} // namespace kestrine::test
