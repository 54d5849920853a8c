// Capture from real X servers (a private Xvfb per test): monitors, other programs' windows,
// pictures with their colours in place, idle while still, without the pointer, the stop reports,
// other depths.
#include "platform/capture/ScreenStream.h"
#include "platform/capture/x11/X11Monitors.h"
#include "platform/capture/x11/X11PointerSource.h"
#include "platform/capture/x11/X11ScreenFrames.h"
#include "platform/capture/x11/X11Screens.h"
#include "support/PrivatePulse.h"
#include "support/WriterFixtures.h"
#include "support/X11Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace kestrine::platform::capture {
namespace {

using test::PrivateXvfb;
using test::X11Client;

// Gives null when Xvfb does not start. That counts as a failure only where missing components are
// to fail; elsewhere the caller's NEED_SERVER skips the test. ADD_FAILURE is used because a fatal
// assertion would need a function returning void.
std::unique_ptr<PrivateXvfb> startServer(const QString& screen = QStringLiteral("1280x800x24"))
{
    auto server = PrivateXvfb::start(screen);
    if (!server && test::missingComponentFails())
        ADD_FAILURE() << "Xvfb did not start";
    return server;
}

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself: in a
// helper it would leave only the helper, and the test would go on with a null server.
#define NEED_SERVER(server)                                                                                            \
    if (!(server))                                                                                                     \
    GTEST_SKIP() << "no Xvfb"

// The result points into `content.windows`, so it holds only while `content` lives unchanged. Null
// means the window is not listed, which some tests expect.
const ScreenWindow* findWindow(const ShareableContent& content, std::uint32_t id)
{
    for (const ScreenWindow& w : content.windows)
        if (w.windowID == id)
            return &w;
    return nullptr;
}

// The samples of one stream, kept as they come.
struct Samples {
    // Guards both vectors: the two callbacks write them while the test's thread reads. It is not
    // recursive, so code that holds it must not call the methods below, which take it themselves.
    std::mutex lock;
    // Each sample kept here also keeps its picture's buffer in use, which is how a test can
    // exhaust a stream's pool on purpose.
    std::vector<ScreenSample> all;
    std::vector<QString> stops;

    // The callbacks hold a bare `this`, so the Samples must outlive the stream: the tests declare
    // it first, and the stream is then destroyed before it. Filter and configuration come by
    // value, so a test can use its own again for another stream.
    ScreenFrameRequest request(ContentFilter filter, StreamConfiguration configuration)
    {
        return {std::move(filter), std::move(configuration),
                [this](const ScreenSample& s) {
                    std::lock_guard guard(lock);
                    all.push_back(s);
                },
                std::make_shared<dispatch::SerialQueue>("test.screen"),
                [this](const DeviceError& e) {
                    std::lock_guard guard(lock);
                    stops.push_back(e.localizedDescription());
                }};
    }
    // Counts the samples with a new picture since the start or the last clear(), so after a
    // clear() it begins at 0 again.
    int complete()
    {
        std::lock_guard guard(lock);
        return int(std::count_if(all.begin(), all.end(), [](const ScreenSample& s) { return s.status == ScreenFrameStatus::complete; }));
    }
    // Like complete(), a count since the last clear(); how many came in a stretch of time is the
    // difference of two calls.
    int idle()
    {
        std::lock_guard guard(lock);
        return int(std::count_if(all.begin(), all.end(), [](const ScreenSample& s) { return s.status == ScreenFrameStatus::idle; }));
    }
    // Searches from the newest sample back, since idle samples without a picture may have followed
    // the last complete one. The caller shares ownership, so the picture stays valid after
    // clear(). Null when no picture is kept, hence the tests first wait for complete() to reach 1.
    std::shared_ptr<const image::PixelBuffer> lastPicture()
    {
        std::lock_guard guard(lock);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->pixelBuffer)
                return it->pixelBuffer;
        return nullptr;
    }
    // Lets go of the pictures, so the pool can deliver more.
    void clear()
    {
        // Only the samples go; the stop reports stay, so stopCount() covers the whole life of the
        // object.
        std::lock_guard guard(lock);
        all.clear();
    }
    // Tests wait for this to leave 0, pause and look again, so that a stop reported twice would
    // show.
    std::size_t stopCount()
    {
        std::lock_guard guard(lock);
        return stops.size();
    }
};

// A filter for the whole display: it is of the excluding kind, and its lists of what to exclude
// are empty. An unknown ID records a failure and gives a default filter, as a helper with a result
// cannot end the test.
ContentFilter filterOf(const ShareableContent& content, std::uint32_t displayID)
{
    for (const ScreenDisplay& d : content.displays)
        if (d.displayID == displayID)
            return {d, ContentFilter::Kind::excludingApplications, {}, {}};
    ADD_FAILURE() << "no display " << displayID;
    return {};
}

// Pixels lie in memory as blue, green, red, alpha, while QColor takes red first, hence the order
// 2, 1, 0, 3. Rows are bytesPerRow() apart, which may be more than 4 × width. The point must lie
// inside the frame; nothing here checks it.
QColor at(const image::PixelBuffer& frame, int x, int y)
{
    const std::uint8_t* p = frame.data() + std::size_t(y) * frame.bytesPerRow() + std::size_t(x) * 4;
    return QColor(p[2], p[1], p[0], p[3]);
}

// The tolerance covers the three colours only; alpha must be exactly 255, as captured pictures are
// opaque. The checks are non-fatal, so one wrong pixel reports all its channels.
void expectColour(const image::PixelBuffer& frame, int x, int y, const QColor& wanted, int tolerance, const char* where)
{
    const QColor got = at(frame, x, y);
    EXPECT_NEAR(got.red(), wanted.red(), tolerance) << where;
    EXPECT_NEAR(got.green(), wanted.green(), tolerance) << where;
    EXPECT_NEAR(got.blue(), wanted.blue(), tolerance) << where;
    EXPECT_EQ(got.alpha(), 255) << where;
}

// Each window sets its properties differently, and the listing must cope with all of them at once:
// one odd window may not spoil the entries of the others.
TEST(X11Capture, ListsOtherProgramsWindowsFromTheirOwnProperties)
{
    auto server = startServer();
    NEED_SERVER(server);
    X11Client other(server->display());
    ASSERT_TRUE(other.isConnected());

    const xcb_window_t notes = other.window({100, 50, 400, 300});
    other.wmClass(notes, "notes", "Notes");
    other.text(notes, "_NET_WM_NAME", "UTF8_STRING", "Grüße");
    other.text(notes, "WM_NAME", "STRING", "ignored when _NET_WM_NAME is there");
    other.pid(notes, 4242);
    other.map(notes);

    const xcb_window_t old = other.window({10, 10, 200, 150});
    other.wmClass(old, "xold", "XOld");
    // 0xE9 is é in Latin-1 but, ending a string, is not valid UTF-8. The title "café" expected
    // below thus shows that a WM_NAME of type STRING is not read as UTF-8.
    other.text(old, "WM_NAME", "STRING", QByteArray("caf\xe9", 4)); // Latin-1
    other.text(old, "_NET_WM_PID", "STRING", "4243");                  // the wrong type: no process
    other.map(old);

    const xcb_window_t broken = other.window({20, 20, 200, 150});
    other.wmClass(broken, "broken", "Broken");
    // 0xFF and 0xFE never occur in UTF-8. The length is 4 + 2 + 4 = 10 bytes, and the space after
    // \xfe ends the escape, which would otherwise take in further hex digits.
    other.text(broken, "_NET_WM_NAME", "UTF8_STRING", QByteArray("bad \xff\xfe end", 10));
    other.map(broken);

    const xcb_window_t huge = other.window({30, 30, 200, 150});
    other.wmClass(huge, "huge", "Huge");
    // Far longer than the 4096 characters allowed below: such a title must be cut, neither dropped
    // nor passed on whole.
    other.text(huge, "_NET_WM_NAME", "UTF8_STRING", QByteArray(200000, 'x'));
    other.map(huge);

    // This window and the next each miss one condition for being listed: this one is mapped but
    // has no WM_CLASS, the next has a class but is never mapped.
    const xcb_window_t classless = other.window({40, 40, 200, 150});
    other.text(classless, "WM_NAME", "STRING", "no class");
    other.map(classless);
    const xcb_window_t unmapped = other.window({50, 50, 200, 150});
    other.wmClass(unmapped, "hidden", "Hidden");

    const ShareableContent content = X11Screens::content({}, server->display().c_str());
    ASSERT_EQ(content.displays.size(), 1u);
    EXPECT_EQ(content.displays[0].frame, QRectF(0, 0, 1280, 800));

    const ScreenWindow* n = findWindow(content, notes);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->frame, QRectF(100, 50, 400, 300));
    EXPECT_EQ(n->title, QStringLiteral("Grüße"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Process, instance name and class name come from _NET_WM_PID and the two parts of
    // WM_CLASS.
    EXPECT_EQ(n->owningApplication, (RunningApplication{4242, "notes", "Notes"}));
    EXPECT_EQ(n->windowLayer, 0);
    EXPECT_TRUE(n->isOnScreen);

    const ScreenWindow* o = findWindow(content, old);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->title, QStringLiteral("café"));
    // The process ID was set with type STRING, so it counts as absent and reads 0; the application
    // is still known by its class.
    EXPECT_EQ(o->owningApplication, (RunningApplication{0, "xold", "XOld"}));

    const ScreenWindow* b = findWindow(content, broken);
    ASSERT_TRUE(b);
    // The readable start of the title has to survive, with the bad bytes shown as U+FFFD.
    EXPECT_TRUE(b->title->startsWith("bad ")) << b->title->toStdString();
    EXPECT_TRUE(b->title->contains(QChar::ReplacementCharacter));

    const ScreenWindow* h = findWindow(content, huge);
    ASSERT_TRUE(h);
    EXPECT_GT(h->title->size(), 0);
    EXPECT_LE(h->title->size(), 4096);

    // Without a window manager only mapped windows that name their program are listed.
    EXPECT_FALSE(findWindow(content, classless));
    EXPECT_FALSE(findWindow(content, unmapped));
    // Front to back: the last mapped first.
    ASSERT_GE(content.windows.size(), 4u);
    // The window without a class was mapped later still, but it is not listed, so `huge` comes
    // first.
    EXPECT_EQ(content.windows.front().windowID, huge);
    // Every listed window has a WM_CLASS of its own, so there is one application for each.
    EXPECT_EQ(content.applications.size(), content.windows.size());
}

// With _NET_CLIENT_LIST_STACKING on the root window, the list comes from that property. Titles and
// classes are read from the client, the rectangle from the frame around it.
TEST(X11Capture, UnderAWindowManagerTheFrameIsTheOutermostAncestor)
{
    auto server = startServer();
    NEED_SERVER(server);
    X11Client wm(server->display());
    // A frame with the client reparented into it at (5, 25), as window managers do.
    const xcb_window_t frame = wm.window({300, 200, 410, 330});
    // The position is relative to the frame. The client alone would be 400 × 300 at (305, 225) on
    // the screen; the frame adds 5 left, right and below and 25 on top, which makes the 410 × 330
    // at (300, 200) expected below.
    const xcb_window_t client = wm.window({5, 25, 400, 300}, frame);
    wm.wmClass(client, "editor", "Editor");
    wm.text(client, "_NET_WM_NAME", "UTF8_STRING", "draft");
    wm.map(client);
    wm.map(frame);
    const xcb_window_t dock = wm.window({0, 0, 1280, 30});
    wm.wmClass(dock, "panel", "Panel");
    // The window type is what sets the dock apart: it is expected on layer 1, where an ordinary
    // window is on layer 0.
    const std::uint32_t dockType = wm.atom("_NET_WM_WINDOW_TYPE_DOCK");
    wm.property(dock, "_NET_WM_WINDOW_TYPE", "ATOM", 32, &dockType, 1);
    wm.map(dock);
    // Created and then destroyed so that its ID is well formed but stale, as happens when a window
    // closes between the reading of the list and the questions about its members.
    const xcb_window_t gone = wm.window({0, 0, 10, 10});
    // The stacking list, bottom to top, names a window that no longer exists.
    const std::uint32_t stacking[] = {client, gone, dock};
    wm.destroy(gone);
    wm.property(wm.root(), "_NET_CLIENT_LIST_STACKING", "WINDOW", 32, stacking, 3);
    // The listing goes by the display's name, not through `wm`, so all that `wm` has asked for
    // must have reached the server before it looks.
    wm.sync();

    const ShareableContent content = X11Screens::content({}, server->display().c_str());
    // The property reads client, gone, dock from the bottom up. Turned round to front first and
    // with the stale ID dropped, that leaves dock, client. The frame is no entry of its own.
    ASSERT_EQ(content.windows.size(), 2u);
    EXPECT_EQ(content.windows[0].windowID, dock);
    EXPECT_EQ(content.windows[0].windowLayer, 1);
    EXPECT_EQ(content.windows[1].windowID, client);
    EXPECT_EQ(content.windows[1].frame, QRectF(300, 200, 410, 330));
    EXPECT_EQ(content.windows[1].title, QStringLiteral("draft"));
}

// Follows monitors as they are added, recorded and deleted on one server: their IDs and names,
// which one is main, and what a stream hears when its monitor goes.
TEST(X11Capture, MonitorsAreTheDisplaysThePrimaryIsMainAndADeletedOneStopsItsStream)
{
    auto server = startServer(QStringLiteral("2560x1600x24"));
    NEED_SERVER(server);
    X11Client other(server->display());
    const char* display = server->display().c_str();
    // Xvfb's own monitor is named after its output and is not primary.
    auto before = X11Screens::screens(display);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].localizedName, "screen");
    // With no primary monitor, the first one counts as main.
    EXPECT_EQ(X11Screens::mainDisplayID(display), before[0].displayID);

    const xcb_window_t canvas = other.window({0, 0, 2560, 1600});
    other.map(canvas);
    other.fill(canvas, {0, 0, 1280, 1600}, QColor(200, 30, 30));
    other.fill(canvas, {1280, 0, 1280, 1600}, QColor(30, 30, 200));
    // The last argument makes a monitor primary. It is given to RIGHT, the one set second, so that
    // being main cannot come from the order alone.
    const std::uint32_t left = other.setMonitor("LEFT", {0, 0, 1280, 1600}, false);
    const std::uint32_t right = other.setMonitor("RIGHT", {1280, 0, 1280, 1600}, true);

    EXPECT_EQ(X11Screens::mainDisplayID(display), right);
    const auto screens = X11Screens::screens(display);
    QStringList names;
    for (const auto& s : screens)
        names << s.localizedName;
    EXPECT_TRUE(names.contains("LEFT") && names.contains("RIGHT")) << names.join(",").toStdString();
    const ShareableContent content = X11Screens::content({}, display);
    const ContentFilter onLeft = filterOf(content, left);
    EXPECT_EQ(onLeft.display.frame, QRectF(0, 0, 1280, 1600));

    // The stream of the left monitor reads the left half.
    Samples samples;
    StreamConfiguration configuration;
    // Half the monitor's 1280 × 1600 on both axes, so the shape is kept.
    configuration.width = 640;
    configuration.height = 800;
    configuration.queueDepth = 6;
    auto stream = X11ScreenFrames::start(samples.request(onLeft, configuration), display);
    ASSERT_TRUE(test::waitUntil([&] { return samples.complete() >= 1; }));
    const auto picture = samples.lastPicture();
    ASSERT_EQ(picture->width(), 640);
    ASSERT_EQ(picture->height(), 800);
    // The middle of the picture is (640, 800) on the left monitor, well inside the red. Had the
    // whole 2560 wide screen been squeezed into 640, x = 320 would fall on 1280, where the blue
    // begins.
    expectColour(*picture, 320, 400, QColor(200, 30, 30), 2, "left monitor");

    // Deleted while recorded: reported within two seconds, once.
    const auto deleted = std::chrono::steady_clock::now();
    other.deleteMonitor("LEFT");
    ASSERT_TRUE(test::waitUntil([&] { return samples.stopCount() > 0; }));
    EXPECT_LE(std::chrono::steady_clock::now() - deleted, std::chrono::milliseconds(2100));
    // Leaves time for a second report to arrive before the count is checked to be still 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_EQ(samples.stopCount(), 1u);
    EXPECT_EQ(samples.stops[0], "The display was disconnected.");

    // A monitor that is gone cannot be started.
    EXPECT_THROW(X11ScreenFrames::start(samples.request(onLeft, configuration), display), DeviceError);
    // The primary can go too; then the first is main.
    other.deleteMonitor("RIGHT");
    // The same ID as before LEFT and RIGHT came and went: an ID must stay with its monitor through
    // such changes.
    EXPECT_EQ(X11Screens::mainDisplayID(display), before[0].displayID);
}

// Paints each quarter of the screen in its own colour, so that a picture which is shifted,
// mirrored, wrongly scaled or has its channels swapped shows the wrong colour at some checked
// point.
TEST(X11Capture, PicturesHoldTheScreensColoursInPlaceCroppedAndScaled)
{
    auto server = startServer(QStringLiteral("1280x800x24"));
    NEED_SERVER(server);
    X11Client other(server->display());
    const xcb_window_t canvas = other.window({0, 0, 1280, 800});
    other.map(canvas);
    const struct {
        QRect rect;
        QColor colour;
    } fields[] = {
        {{0, 0, 640, 400}, QColor(230, 40, 40)},
        {{640, 0, 640, 400}, QColor(40, 200, 60)},
        {{0, 400, 640, 400}, QColor(50, 70, 220)},
        {{640, 400, 640, 400}, QColor(235, 235, 235)},
    };
    for (const auto& f : fields)
        other.fill(canvas, f.rect, f.colour);
    const char* display = server->display().c_str();
    const ContentFilter filter = filterOf(X11Screens::content({}, display), X11Screens::mainDisplayID(display));

    // The crop is the middle of the screen, with a 320 × 200 piece of every quarter in it. Its
    // output has the size of the crop, so this case does not scale; the second case does, by one
    // half.
    const struct {
        const char* name;
        std::optional<QRectF> sourceRect;
        QSize size;
    } cases[] = {
        {"whole", std::nullopt, {1280, 800}},
        {"scaled", std::nullopt, {640, 400}},
        {"cropped", QRectF(320, 200, 640, 400), {640, 400}},
    };
    for (const auto& c : cases) {
        // New for every case, so the wait below cannot be met by a picture from the stream before.
        Samples samples;
        StreamConfiguration configuration;
        configuration.sourceRect = c.sourceRect;
        configuration.width = c.size.width();
        configuration.height = c.size.height();
        auto stream = X11ScreenFrames::start(samples.request(filter, configuration), display);
        ASSERT_TRUE(test::waitUntil([&] { return samples.complete() >= 1; })) << c.name;
        const auto picture = samples.lastPicture();
        ASSERT_EQ(QSize(picture->width(), picture->height()), c.size) << c.name;
        // The middle of each field, in the picture's own coordinates.
        for (const auto& f : fields) {
            // Without a crop this is the quarter's centre, (320, 200) for the first. With one, the
            // point moves to the centre of the piece inside the crop and then into the crop's
            // coordinates: (320, 200) + (160, 100) − (320, 200) = (160, 100). QRectF is used
            // because QRect's own centre is rounded to whole pixels.
            QPointF centre = QRectF(f.rect).center();
            if (c.sourceRect)
                centre = (centre + QPointF(f.rect.x() < 640 ? 160 : -160, f.rect.y() < 400 ? 100 : -100))
                    - c.sourceRect->topLeft();
            // In the scaled case 640 / 1280 = 0.5, so the first centre (320, 200) is looked for at
            // (160, 100).
            const double scale = c.sourceRect ? 1.0 : double(c.size.width()) / 1280;
            expectColour(*picture, int(centre.x() * scale), int(centre.y() * scale), f.colour, 2, c.name);
        }
        // One still of the same.
        const image::Bitmap still = X11ScreenFrames::captureImage(filter, configuration, display);
        ASSERT_EQ(QSize(still.width(), still.height()), c.size);
        // The point (2, 2) is in the red quarter in every case; with the crop it is (322, 202) on
        // the screen. Red is the first byte of a bitmap, unlike the stream's pictures, where blue
        // is.
        const std::uint8_t* p = still.pixel(2, 2);
        EXPECT_NEAR(p[0], c.sourceRect ? 230 : 230, 2) << c.name;
        EXPECT_EQ(p[3], 255);
    }
}

// The stream is left alone, then given a pointer move, then a painted patch; only the patch may
// bring a new picture.
TEST(X11Capture, AStillScreenGivesIdleSamplesAndAChangeAPictureWithoutThePointer)
{
    auto server = startServer(QStringLiteral("640x480x24"));
    NEED_SERVER(server);
    X11Client other(server->display());
    const xcb_window_t canvas = other.window({0, 0, 640, 480});
    other.map(canvas);
    other.fill(canvas, {0, 0, 640, 480}, QColor(20, 120, 220));
    const char* display = server->display().c_str();
    const ContentFilter filter = filterOf(X11Screens::content({}, display), X11Screens::mainDisplayID(display));

    // The pointer sits in the middle; XTest moves it where QueryPointer sees it.
    other.movePointer(320, 240);
    const auto pointer = X11PointerSource::connect(display);
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->location(), QPointF(320, 240));
    EXPECT_FALSE(pointer->isLeftButtonDown());

    Samples samples;
    StreamConfiguration configuration;
    // The same size as the screen, so the pixel positions below need no scaling.
    configuration.width = 640;
    configuration.height = 480;
    auto stream = X11ScreenFrames::start(samples.request(filter, configuration), display);
    ASSERT_TRUE(test::waitUntil([&] { return samples.complete() >= 1; }));
    const auto first = samples.lastPicture();
    // No pointer drawn: the pixels around its hot spot are the background's.
    for (int dy = 0; dy < 16; ++dy)
        for (int dx = 0; dx < 16; ++dx)
            ASSERT_EQ(at(*first, 320 + dx, 240 + dy), QColor(20, 120, 220)) << dx << "," << dy;

    // Still: only idle samples come.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Taken after a pause, so a picture still under way from the start is already in the count.
    const int completeBefore = samples.complete(), idleBefore = samples.idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(samples.complete(), completeBefore);
    // At 30 a second, 500 ms would bring about 15 samples; asking for 5 leaves room for a busy
    // machine.
    EXPECT_GE(samples.idle() - idleBefore, 5);
    // Idle samples carry no picture.
    {
        // `all` is read directly here, so the lock is taken by hand; calling complete() or idle()
        // inside this block would deadlock.
        std::lock_guard guard(samples.lock);
        for (const ScreenSample& s : samples.all)
            EXPECT_EQ(s.status == ScreenFrameStatus::complete, s.pixelBuffer != nullptr);
    }
    // Moving the pointer is no change of the picture; painting is.
    other.movePointer(100, 100);
    // Several ticks long, so a picture caused by the pointer would have arrived by the next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(samples.complete(), completeBefore);
    other.fill(canvas, {600, 440, 20, 20}, QColor(250, 250, 0));
    ASSERT_TRUE(test::waitUntil([&] { return samples.complete() > completeBefore; }));
    // (610, 450) is the centre of the 20 × 20 patch painted at (600, 440).
    expectColour(*samples.lastPicture(), 610, 450, QColor(250, 250, 0), 1, "painted");
    // At most 30 a second.
    {
        std::lock_guard guard(samples.lock);
        // Idle samples count too, since the limit is on ticks. The number of intervals is one less
        // than that of samples: 31 samples spread over one second make 30 a second.
        const double span = (samples.all.back().presentationTime - samples.all.front().presentationTime).seconds();
        EXPECT_LE(double(samples.all.size() - 1) / span, 31.0);
    }
}

// The pool is the limit on pictures in flight: while the receiver holds all of them, ticks bring
// no new one, and delivery goes on once they are let go.
TEST(X11Capture, EveryHeldPictureSkipsTheTick)
{
    auto server = startServer(QStringLiteral("320x240x24"));
    NEED_SERVER(server);
    X11Client other(server->display());
    const xcb_window_t canvas = other.window({0, 0, 320, 240});
    other.map(canvas);
    const char* display = server->display().c_str();
    const ContentFilter filter = filterOf(X11Screens::content({}, display), X11Screens::mainDisplayID(display));
    Samples samples;
    StreamConfiguration configuration;
    configuration.width = 320;
    configuration.height = 240;
    // The size of the pool, and so the exact number of pictures expected before delivery pauses.
    configuration.queueDepth = 6;
    auto stream = X11ScreenFrames::start(samples.request(filter, configuration), display);
    // A changing screen, and a consumer that holds every picture.
    std::atomic<bool> painting{true};
    // The thread has a client of its own, so the connection of `other` is not shared between
    // threads. It paints about every 10 ms, faster than the stream's ticks, and a slightly
    // different red each time, so every tick finds a change.
    std::thread painter([&] {
        X11Client p(server->display());
        for (int i = 0; painting; ++i) {
            p.fill(canvas, {0, 0, 320, 240}, QColor(i % 256, 0, 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return samples.complete() >= 6; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // 400 ms is some 12 ticks at 30 a second, all with a changed screen; still there may be no
    // seventh picture.
    EXPECT_EQ(samples.complete(), 6);
    samples.clear();
    // The count restarted at 0, so one more picture shows that the stream recovered by itself.
    ASSERT_TRUE(test::waitUntil([&] { return samples.complete() >= 1; }));
    // The painter loops until this is cleared; joining it first would wait for ever.
    painting = false;
    painter.join();
}

TEST(X11Capture, OtherDepthsComeOutInTheirColours)
{
    // Each depth needs a server of its own, as it is fixed when the server starts. A skip inside
    // the loop leaves the whole test, not just this depth.
    for (const char* depth : {"16", "30"}) {
        auto server = startServer(QStringLiteral("640x480x") + depth);
        NEED_SERVER(server);
        X11Client other(server->display());
        const xcb_window_t canvas = other.window({0, 0, 640, 480});
        other.map(canvas);
        other.fill(canvas, {0, 0, 320, 480}, QColor(255, 0, 0));
        other.fill(canvas, {320, 0, 320, 240}, QColor(0, 255, 0));
        other.fill(canvas, {320, 240, 320, 240}, QColor(40, 80, 160));
        const char* display = server->display().c_str();
        const ContentFilter filter = filterOf(X11Screens::content({}, display), X11Screens::mainDisplayID(display));
        // One size as it is and one at half scale, so converting the depth is tried both with and
        // without scaling.
        for (const QSize size : {QSize(640, 480), QSize(320, 240)}) {
            Samples samples;
            StreamConfiguration configuration;
            configuration.width = size.width();
            configuration.height = size.height();
            auto stream = X11ScreenFrames::start(samples.request(filter, configuration), display);
            ASSERT_TRUE(test::waitUntil([&] { return samples.complete() >= 1; })) << depth;
            const auto picture = samples.lastPicture();
            const double s = size.width() / 640.0;
            // 16 bits keep 5 or 6 of each colour's 8.
            const int tolerance = std::string(depth) == "16" ? 8 : 2;
            // The three points are the centres of the painted areas. At 16 bits, a blue of 160 cut
            // to five bits is 20 of 31, which spread over 0 to 255 is about 165: within 8, but not
            // within 2.
            expectColour(*picture, int(160 * s), int(240 * s), QColor(255, 0, 0), tolerance, depth);
            expectColour(*picture, int(480 * s), int(120 * s), QColor(0, 255, 0), tolerance, depth);
            expectColour(*picture, int(480 * s), int(360 * s), QColor(40, 80, 160), tolerance, depth);
        }
    }
}

// Losing the server has to arrive as an ordinary stop report. Xlib's default answer to a lost
// connection is to end the process, which here would take the whole test program along.
TEST(X11Capture, AServerThatDiesStopsTheStreamAndNothingElse)
{
    auto server = startServer(QStringLiteral("320x240x24"));
    NEED_SERVER(server);
    const char* display = server->display().c_str();
    const ContentFilter filter = filterOf(X11Screens::content({}, display), X11Screens::mainDisplayID(display));
    Samples samples;
    StreamConfiguration configuration;
    auto stream = X11ScreenFrames::start(samples.request(filter, configuration), display);
    ASSERT_TRUE(test::waitUntil([&] { return samples.complete() >= 1; }));
    server->kill();
    ASSERT_TRUE(test::waitUntil([&] { return samples.stopCount() > 0; }));
    // Time for a repeated report to show; the stop must be told exactly once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(samples.stopCount(), 1u);
    EXPECT_EQ(samples.stops[0], "The connection to the display server was lost.");
    // Taking the stream down must work with its server already gone, and is done here, before the
    // display is asked again.
    stream.reset();
    // Asked again, the display server is out of reach.
    EXPECT_THROW(X11Screens::content({}, display), DeviceError);
    // The same loss gives an exception from content() but an empty list from screens().
    EXPECT_TRUE(X11Screens::screens(display).empty());
}

// Builds a 128-byte EDID block by hand, with nothing in it but the fixed header and one
// descriptor.
TEST(X11Capture, TheEdidNamesTheModel)
{
    std::vector<std::uint8_t> edid(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    // The third descriptor names the monitor.
    const std::uint8_t descriptor[18] = {0, 0, 0, 0xFC, 0, 'S', 'y', 'n', 'c', 'M', 'a', 's', 't', 'e', 'r', 0x0A, 0x20, 0x20};
    // Descriptors are 18 bytes each and begin at byte 54, so the third is at 54 + 2 × 18 = 90. Its
    // kind is in byte 3, at 90 + 3 = 93: 0xFC marks a name. The text starts at byte 5, ends at the
    // line feed 0x0A and is padded with spaces, neither of which may reach the result.
    std::copy(std::begin(descriptor), std::end(descriptor), edid.begin() + 90);
    // The checksum in the last byte is left at 0 and does not fit the block, so a name is expected
    // without a valid checksum.
    EXPECT_EQ(edidModelName(edid.data(), edid.size()), QStringLiteral("SyncMaster"));
    edid[93] = 0xFF; // a serial number, not a name
    EXPECT_EQ(edidModelName(edid.data(), edid.size()), std::nullopt);
    EXPECT_EQ(edidModelName(edid.data(), 100), std::nullopt);
    edid[0] = 1;
    EXPECT_EQ(edidModelName(edid.data(), edid.size()), std::nullopt);
}

} // namespace
} // namespace kestrine::platform::capture
