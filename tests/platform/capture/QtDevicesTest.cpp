// Cameras and microphones through Qt Multimedia: picture layouts into BGRA, what sysfs tells of
// a camera and a PipeWire test camera's bars.
#include "platform/capture/qt/CameraSysfs.h"
#include "platform/capture/qt/QtDevices.h"
#include "platform/capture/qt/QtVideoFrames.h"

#include "core/capture/MovieWriter.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/DeviceDiscovery.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/log/AppLog.h"
#include "platform/media/Asset.h"
#include "support/PrivatePulse.h"
#include "support/ScratchDir.h"
#include "support/SoundFixtures.h"
#include "support/TestCamera.h"
#include "support/TestFiles.h"
#include "support/WriterFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

namespace kestrine::platform::capture {
namespace {

using namespace std::chrono_literals;

// ---- Picture layouts ----

struct Rgb {
    int r, g, b;
};
const Rgb left{200, 60, 30};
const Rgb right{20, 150, 230};

// BT.601 video-range YCbCr of a colour.
void ycbcr(const Rgb& c, int& y, int& cb, int& cr)
{
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    y = int(std::lround(16 + 219 * luma));
    cb = int(std::lround(128 + 224 * (b - luma) / 1.772));
    cr = int(std::lround(128 + 224 * (r - luma) / 1.402));
}

// A 64 × 32 frame of `format` whose left half is `left` and right half `right`.
QVideoFrame twoColourFrame(QVideoFrameFormat::PixelFormat format)
{
    QVideoFrameFormat surface(QSize(64, 32), format);
    surface.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
    surface.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(surface);
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    using F = QVideoFrameFormat;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const Rgb& c = x < 32 ? left : right;
            int Y, cb, cr;
            ycbcr(c, Y, cb, cr);
            std::uint8_t* row0 = frame.bits(0) + y * frame.bytesPerLine(0);
            const auto put4 = [&](int a, int b, int c2, int d) {
                std::uint8_t* p = row0 + 4 * x;
                p[0] = std::uint8_t(a), p[1] = std::uint8_t(b), p[2] = std::uint8_t(c2), p[3] = std::uint8_t(d);
            };
            switch (format) {
            case F::Format_ARGB8888: put4(255, c.r, c.g, c.b); break;
            case F::Format_XRGB8888: put4(0, c.r, c.g, c.b); break;
            case F::Format_BGRA8888: put4(c.b, c.g, c.r, 255); break;
            case F::Format_BGRX8888: put4(c.b, c.g, c.r, 0); break;
            case F::Format_ABGR8888: put4(255, c.b, c.g, c.r); break;
            case F::Format_XBGR8888: put4(0, c.b, c.g, c.r); break;
            case F::Format_RGBA8888: put4(c.r, c.g, c.b, 255); break;
            case F::Format_RGBX8888: put4(c.r, c.g, c.b, 0); break;
            case F::Format_YUYV:
            case F::Format_UYVY: {
                std::uint8_t* p = row0 + 2 * x;
                const bool luma0 = format == F::Format_YUYV;
                p[luma0 ? 0 : 1] = std::uint8_t(Y);
                p[luma0 ? 1 : 0] = std::uint8_t(x % 2 == 0 ? cb : cr);
                break;
            }
            case F::Format_Y8: row0[x] = std::uint8_t(Y); break;
            case F::Format_NV12:
            case F::Format_NV21:
            case F::Format_P010: {
                const bool wide = format == F::Format_P010;
                if (wide)
                    reinterpret_cast<std::uint16_t*>(row0)[x] = std::uint16_t(Y << 8);
                else
                    row0[x] = std::uint8_t(Y);
                if (y % 2 == 0 && x % 2 == 0) {
                    std::uint8_t* chroma = frame.bits(1) + (y / 2) * frame.bytesPerLine(1);
                    const int first = format == F::Format_NV21 ? cr : cb, second = format == F::Format_NV21 ? cb : cr;
                    if (wide) {
                        reinterpret_cast<std::uint16_t*>(chroma)[x] = std::uint16_t(first << 8);
                        reinterpret_cast<std::uint16_t*>(chroma)[x + 1] = std::uint16_t(second << 8);
                    } else {
                        chroma[x] = std::uint8_t(first);
                        chroma[x + 1] = std::uint8_t(second);
                    }
                }
                break;
            }
            case F::Format_YUV420P:
            case F::Format_YV12:
            case F::Format_YUV422P: {
                row0[x] = std::uint8_t(Y);
                const bool half = format != F::Format_YUV422P;
                if (x % 2 == 0 && (!half || y % 2 == 0)) {
                    const int cy = half ? y / 2 : y;
                    const int u = format == F::Format_YV12 ? 2 : 1, v = format == F::Format_YV12 ? 1 : 2;
                    frame.bits(u)[cy * frame.bytesPerLine(u) + x / 2] = std::uint8_t(cb);
                    frame.bits(v)[cy * frame.bytesPerLine(v) + x / 2] = std::uint8_t(cr);
                }
                break;
            }
            default: ADD_FAILURE() << "no fill for format " << int(format); break;
            }
        }
    frame.unmap();
    return frame;
}

TEST(QtVideoFrames, EveryLayoutComesOutAsOpaqueBgraWithItsColoursInPlace)
{
    using F = QVideoFrameFormat;
    const struct {
        F::PixelFormat format;
        const char* name;
        int tolerance; // grey has no colour; YCbCr rounds
    } layouts[] = {
        {F::Format_ARGB8888, "ARGB", 0}, {F::Format_XRGB8888, "XRGB", 0}, {F::Format_BGRA8888, "BGRA", 0},
        {F::Format_BGRX8888, "BGRX", 0}, {F::Format_ABGR8888, "ABGR", 0}, {F::Format_XBGR8888, "XBGR", 0},
        {F::Format_RGBA8888, "RGBA", 0}, {F::Format_RGBX8888, "RGBX", 0}, {F::Format_YUYV, "YUYV", 4},
        {F::Format_UYVY, "UYVY", 4},     {F::Format_NV12, "NV12", 4},     {F::Format_NV21, "NV21", 4},
        {F::Format_YUV420P, "I420", 4},  {F::Format_YV12, "YV12", 4},     {F::Format_P010, "P010", 4},
        {F::Format_Y8, "Y8", -1},
        // YUV422P is left out: Qt 6.4 lays out a frame of it in memory with chroma rows a quarter
        // of the width, so such a frame cannot be made here.
    };
    for (const auto& l : layouts) {
        QtVideoFrames frames(2);
        const auto out = frames.convert(twoColourFrame(l.format));
        ASSERT_TRUE(out) << l.name;
        ASSERT_EQ(out->format(), image::PixelFormat::BGRA);
        ASSERT_EQ(out->width(), 64);
        ASSERT_EQ(out->height(), 32);
        for (const auto& [x, c] : {std::pair{8, left}, std::pair{56, right}}) {
            const std::uint8_t* p = out->data() + 16 * out->bytesPerRow() + 4 * std::size_t(x);
            EXPECT_EQ(p[3], 255) << l.name;
            if (l.tolerance < 0) { // grey: its luma
                int Y, cb, cr;
                ycbcr(c, Y, cb, cr);
                const int grey = int(std::lround((Y - 16) * 255.0 / 219));
                EXPECT_NEAR(p[0], grey, 3) << l.name;
                EXPECT_NEAR(p[2], grey, 3) << l.name;
                continue;
            }
            EXPECT_NEAR(p[2], c.r, l.tolerance) << l.name << " red at " << x;
            EXPECT_NEAR(p[1], c.g, l.tolerance) << l.name << " green at " << x;
            EXPECT_NEAR(p[0], c.b, l.tolerance) << l.name << " blue at " << x;
        }
    }
}

TEST(QtVideoFrames, APoolWhoseFramesAreAllHeldGivesNone)
{
    QtVideoFrames frames(2);
    const QVideoFrame frame = twoColourFrame(QVideoFrameFormat::Format_YUYV);
    auto a = frames.convert(frame), b = frames.convert(frame);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(frames.convert(frame));
    a.reset();
    EXPECT_TRUE(frames.convert(frame));
}

// ---- sysfs ----

TEST(CameraSysfs, TellsBuiltInAndExternalUsbCamerasAndTheirModel)
{
    test::ScratchDir dir;
    const QString root = dir.path() + "/sys";
    const auto usbDevice = [&](const QString& name, const QString& removable, bool withIds) {
        const QString device = root + "/devices/pci0000:00/0000:00:14.0/usb1/" + name;
        QDir().mkpath(device + "/" + name + ":1.0");
        if (withIds) {
            test::writeFile(device + "/idVendor", "046d\n");
            test::writeFile(device + "/idProduct", "0825\n");
        }
        test::writeFile(device + "/removable", removable.toUtf8() + "\n");
        return device + "/" + name + ":1.0";
    };
    const auto node = [&](const QString& video, const QString& target) {
        QDir().mkpath(root + "/class/video4linux/" + video);
        ASSERT_TRUE(QFile::link(target, root + "/class/video4linux/" + video + "/device"));
    };
    node("video0", usbDevice("1-5", "fixed", true));
    node("video2", usbDevice("1-6", "removable", true));
    node("video4", usbDevice("1-7", "fixed", false)); // no ids anywhere up the tree
    QDir().mkpath(root + "/class/video4linux/video6");  // no device link

    const struct {
        const char* id;
        CameraSysfs::Facts facts;
    } cases[] = {
        {"/dev/video0", {DeviceType::builtInWideAngleCamera, "046d:0825"}},
        {"/dev/video2", {DeviceType::external, "046d:0825"}},
        {"/dev/video4", {DeviceType::external, ""}},
        {"/dev/video6", {DeviceType::external, ""}},
        {"/dev/video8", {DeviceType::external, ""}},
        {"0", {DeviceType::external, ""}},
        {"/dev/video0/../video2", {DeviceType::external, ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraSysfs::classify(c.id, root), c.facts) << c.id;
}

// ---- The test camera ----

// The PipeWire test camera as this process's Qt Multimedia lists it, and what reaches an output
// of a session on it.
struct CameraRun {
    std::shared_ptr<CaptureDevice> device;
    std::mutex lock;
    std::shared_ptr<const image::PixelBuffer> picture;
    int pictures = 0, drops = 0;
    std::shared_ptr<dispatch::SerialQueue> queue = std::make_shared<dispatch::SerialQueue>("test.camera");

    // Whether the camera runs; its device is then looked for with `list`. One camera serves
    // the whole test program: Qt Multimedia keeps to the PipeWire server it first found.
    static bool start()
    {
        // Started before Qt Multimedia looks for cameras in this process.
        static const std::unique_ptr<test::TestCamera> camera = test::TestCamera::start();
        return camera != nullptr;
    }

    bool list()
    {
        return test::waitUntil([&] {
            for (const auto& d : DiscoverySession({DeviceType::external}, MediaType::video, {}).devices())
                if (d->localizedName() == test::TestCamera::name)
                    device = d;
            return device != nullptr;
        });
    }

    std::shared_ptr<VideoDataOutput> output()
    {
        auto out = std::make_shared<VideoDataOutput>();
        out->setSampleBufferDelegate(
            [this](const VideoDataOutput::Sample& s) {
                std::lock_guard guard(lock);
                picture = s.pixelBuffer;
                ++pictures;
            },
            [this] {
                std::lock_guard guard(lock);
                ++drops;
            },
            queue);
        return out;
    }

    int count()
    {
        std::lock_guard guard(lock);
        return pictures;
    }

    // Runs `session` until `wanted` more pictures have come. The camera's pipeline can stall on
    // a busy machine and give no more pictures; as a person would, the camera is then started
    // again (the program's frozen-camera warning asks them to): up to three starts of 20 s each.
    // The session is stopped either way, never left running.
    bool runFor(CaptureSession& session, int wanted)
    {
        const int goal = count() + wanted;
        bool arrived = false;
        for (int attempt = 0; attempt < 3 && !arrived; ++attempt) {
            if (attempt > 0)
                session.stopRunning();
            session.startRunning();
            arrived = test::waitUntil([&] { return count() >= goal; }, std::chrono::seconds(20));
        }
        session.stopRunning();
        return arrived;
    }
};

TEST(QtCameras, TheTestCamerasBarsArriveAsBgra)
{
    CameraRun run;
    if (!run.start()) {
        if (test::missingComponentFails())
            FAIL() << "the PipeWire test camera did not start";
        GTEST_SKIP() << "no PipeWire test camera";
    }
    ASSERT_TRUE(run.list());
    EXPECT_TRUE(run.device->uniqueID().size() > 0);
    EXPECT_EQ(run.device->modelID(), ""); // not a V4L2 node: nothing more is known
    ASSERT_FALSE(run.device->formats().empty());
    EXPECT_EQ(run.device->activeFormat().width, 1280);
    EXPECT_EQ(run.device->activeFormat().height, 720);

    const auto output = run.output();
    {
        CaptureSession session;
        session.addInput(CaptureDeviceInput::make(run.device));
        session.addOutput(output);
        ASSERT_TRUE(run.runFor(session, 10));
    }
    run.queue->sync([] {});
    output->clearSampleBufferDelegate();

    std::lock_guard guard(run.lock);
    const auto& picture = run.picture;
    ASSERT_EQ(picture->width(), 1280);
    ASSERT_EQ(picture->height(), 720);
    // The top two thirds: seven bars of full colour.
    const Rgb bars[7] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                         {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    for (int i = 0; i < 7; ++i) {
        const int x = int((i + 0.5) * 1280 / 7);
        const std::uint8_t* p = picture->data() + 200 * picture->bytesPerRow() + 4 * std::size_t(x);
        EXPECT_NEAR(p[2], bars[i].r, 16) << "bar " << i;
        EXPECT_NEAR(p[1], bars[i].g, 16) << "bar " << i;
        EXPECT_NEAR(p[0], bars[i].b, 16) << "bar " << i;
        EXPECT_EQ(p[3], 255);
    }
}

TEST(QtCameras, AWedgedTearDownHoldsUpNeitherTheStopNorTheNextCamera)
{
    CameraRun run;
    if (!run.start()) {
        if (test::missingComponentFails())
            FAIL() << "the PipeWire test camera did not start";
        GTEST_SKIP() << "no PipeWire test camera";
    }
    ASSERT_TRUE(run.list());
    // The first tear-down wedges until the test lets it go; later ones run as usual.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> teardowns{0};
    QtDevices::testing::setTeardownLimit(300ms);
    QtDevices::testing::setTeardownHook([&, released] {
        if (teardowns++ == 0)
            released.wait();
    });
    struct Restore {
        std::promise<void>& release;
        ~Restore()
        {
            release.set_value();
            QtDevices::testing::setTeardownHook({});
            QtDevices::testing::setTeardownLimit(5000ms);
        }
    } restore{release};

    const auto output = run.output();
    CaptureSession first;
    first.addInput(CaptureDeviceInput::make(run.device));
    first.addOutput(output);
    first.startRunning();
    // Stopping returns although the camera's tear-down never does (a hang here would run into
    // the test's time-out instead: the wait below only tells it apart).
    auto stopped = std::async(std::launch::async, [&] { first.stopRunning(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(teardowns.load(), 1);

    // Another session on the camera starts and stops while the first one's tear-down is still
    // stuck: cameras do not share the thread it is stuck on. (Its pictures are not asked for:
    // the stuck pipeline holds the test camera's buffers.)
    first.removeOutput(output);
    CaptureSession second;
    second.addInput(CaptureDeviceInput::make(run.device));
    second.addOutput(output);
    auto cycled = std::async(std::launch::async, [&] {
        second.startRunning();
        second.stopRunning();
    });
    ASSERT_EQ(cycled.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(teardowns.load(), 2);

    AppLog::flush();
    QFile log(AppLog::url());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(QByteArray("camera: ") + test::TestCamera::name + " did not stop within 0.3 s"));
    run.queue->sync([] {});
    output->clearSampleBufferDelegate();
}

} // namespace
} // namespace kestrine::platform::capture
