// The screen capture on a real X server (a private Xvfb) with other programs' windows, and
// with a sound server that cannot be reached: what it lists, what it records, how it fails.
#include "app/capture/ScreenCapture.h"

#include "core/capture/MovieWriter.h"
#include "support/EnvironmentGuard.h"
#include "support/PrivatePulse.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"
#include "support/WriterFixtures.h"
#include "support/X11Fixtures.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace kestrine {
namespace {

using namespace platform::capture;
namespace image = platform::image;
namespace media = platform::media;
using namespace std::chrono_literals;

// Runs ScreenCapture against a private Xvfb server that holds another X client's windows, so
// listing, cropping, pixels and failures are judged on a live screen. The fixture brings the
// server up, points DISPLAY at it and paints the windows; each test then makes its own capture
// with this default choice. Frames come through callbacks, which the tests guard with a mutex or
// pass on to a serial queue. Without Xvfb the tests are skipped or fail, as
// missingComponentFails() says.
const SyntheticChoice real{};

class RealTimeScreenCapture : public ::testing::Test {
protected:
    // The order matters: DISPLAY can be set and the second client can connect once the server has
    // its display name. The canvas covers the whole 1280×800 screen in dark grey, and the smaller
    // notes window is created after it, which puts it on top.
    void SetUp() override
    {
        server = test::PrivateXvfb::start("1280x800x24");
        if (!server) {
            if (test::missingComponentFails())
                FAIL() << "Xvfb did not start";
            GTEST_SKIP() << "no Xvfb";
        }
        display.emplace("DISPLAY", QString::fromStdString(server->display()));
        other = std::make_unique<test::X11Client>(server->display());
        canvas = other->window({0, 0, 1280, 800});
        other->map(canvas);
        other->fill(canvas, {0, 0, 1280, 800}, QColor(40, 40, 40));
        notes = other->window({100, 60, 400, 300});
        other->wmClass(notes, "notes", "Notes");
        other->text(notes, "_NET_WM_NAME", "UTF8_STRING", "Grüße");
        other->pid(notes, 4242);
        other->map(notes);
        other->fill(notes, {0, 0, 400, 300}, QColor(220, 180, 20));
    }

    // Destroyed in reverse order: the client disconnects and the DISPLAY guard goes before the
    // server they refer to.
    std::unique_ptr<test::PrivateXvfb> server;
    std::optional<test::EnvironmentGuard> display;
    std::unique_ptr<test::X11Client> other;
    xcb_window_t canvas = 0, notes = 0;
};

TEST_F(RealTimeScreenCapture, ListsAndRecordsAnotherProgramsWindow)
{
    const auto sources = ScreenCapture::availableSources(real);
    ASSERT_EQ(sources.displays.size(), 1u);
    EXPECT_EQ(sources.displays[0].title, "screen (1280×800)");
    ASSERT_EQ(sources.windows.size(), 1u); // the canvas names no program
    EXPECT_EQ(sources.windows[0].title, "Notes — Grüße");
    EXPECT_EQ(sources.windows[0].source, ScreenSource::window(notes));

    auto capture = ScreenCapture::make(real);
    std::mutex lock;
    std::shared_ptr<const image::PixelBuffer> last;
    capture->onFrame = [&](const std::shared_ptr<const image::PixelBuffer>& f, const media::MediaTime&) {
        std::lock_guard guard(lock);
        last = f;
    };
    const auto started = capture->start(ScreenSource::window(notes), {});
    // One pixel a point: the screen is known and of scale 1.
    EXPECT_EQ(started.region, QRectF(100, 60, 400, 300));
    EXPECT_EQ(started.size, QSize(400, 300));
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return last != nullptr;
    }));
    capture->stop();
    std::lock_guard guard(lock);
    ASSERT_EQ(last->width(), 400);
    // The middle of the 400×300 picture: row 150, column 200, four bytes a pixel. The row offset
    // uses bytesPerRow() since rows may be padded. Bytes lie as blue, green, red, alpha, so
    // indices 2, 1, 0, 3 give the fill colour 220, 180, 20, opaque.
    const std::uint8_t* p = last->data() + 150 * last->bytesPerRow() + 200 * 4;
    EXPECT_EQ((std::array<int, 4>{p[2], p[1], p[0], p[3]}), (std::array<int, 4>{220, 180, 20, 255}));

    const image::Bitmap still = ScreenCapture::snapshot(ScreenSource::window(notes), {}, 200, real);
    EXPECT_EQ(still.width(), 200);
    EXPECT_EQ(still.height(), 150);
}

TEST_F(RealTimeScreenCapture, AWindowGoneBeforeTheCaptureIsSourceGoneAndAMonitorGoneFallsBackToTheMain)
{
    other->destroy(notes);
    try {
        ScreenCapture::make(real)->start(ScreenSource::window(notes), {});
        FAIL() << "started";
    } catch (const ScreenCaptureError& e) {
        EXPECT_EQ(e.kind(), ScreenCaptureError::Kind::sourceGone);
    }

    // The id belonged to a monitor that did exist, then went. The region must be the whole
    // 1280×800 screen, not the 640×400 that EXTRA covered.
    const std::uint32_t extra = other->setMonitor("EXTRA", {0, 0, 640, 400}, false);
    other->deleteMonitor("EXTRA");
    const auto started = ScreenCapture::make(real)->start(ScreenSource::display(extra), {});
    EXPECT_EQ(started.region, QRectF(0, 0, 1280, 800));
}

TEST_F(RealTimeScreenCapture, WithoutASoundServerTheMovieIsWrittenWithoutItsSound)
{
    test::EnvironmentGuard pulse("PULSE_SERVER", QStringLiteral("unix:/nonexistent/kestrine/native"));
    // Counted beforehand because earlier tests in the process may have logged such lines too;
    // mid(logged) below leaves those of this take.
    const qsizetype logged = test::logLinesWith("computer audio:").size();
    test::ScratchDir dir;
    const QString path = dir.path() + "/take.mov";
    MovieWriter::Settings settings;
    settings.width = 1280;
    settings.height = 800;
    settings.includeAudio = false;
    settings.includeSystemAudio = true;
    MovieWriter writer(path, settings, nullptr);
    auto queue = std::make_shared<platform::dispatch::SerialQueue>("test.media");
    std::atomic<int> frames{0}, sound{0};

    auto capture = ScreenCapture::make(real);
    capture->capturesSystemAudio = true;
    capture->onFrame = [&](const std::shared_ptr<const image::PixelBuffer>& f, const media::MediaTime& t) {
        queue->async([&, f, t] {
            if (writer.appendVideo(f, t))
                ++frames;
        });
    };
    capture->onAudio = [&](const std::shared_ptr<const media::AudioBuffer>& b) {
        ++sound;
        queue->async([&, b] { writer.appendSystemAudio(*b); });
    };
    capture->start(ScreenSource::display(0), {});
    // A moving picture for a second.
    for (int i = 0; i < 20; ++i) {
        other->fill(canvas, {i * 20, 0, 20, 20}, QColor(255, 255, 255));
        std::this_thread::sleep_for(50ms);
    }
    // Stopped first, then finished on the same serial queue: appends queued before the sync run
    // ahead of finish(), so the writer isn't closed under them.
    capture->stop();
    queue->sync([&] { writer.finish(); });

    EXPECT_GT(frames.load(), 5);
    EXPECT_EQ(sound.load(), 0);
    const QStringList lines = test::logLinesWith("computer audio:").mid(logged);
    // One line for the whole take: the missing server is reported once, not again for each
    // picture.
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("computer audio: no sound server"));
    const QJsonArray streams = test::ffprobeStreams(path);
    ASSERT_GE(streams.size(), 1);
    EXPECT_EQ(streams[0].toObject()["codec_type"].toString(), "video");
}

} // namespace
} // namespace kestrine
