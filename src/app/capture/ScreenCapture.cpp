/*
 * Turns a chosen display, window or attached device into a running capture, a single still or a
 * menu entry. For displays and windows, plan() settles display, filter and crop from the current
 * screen content and sized() derives the pixel size; start() hands both to a stream, snapshot() to
 * a one-off picture. Devices bypass the plan: a recording opens its own DeviceScreenCapture, while
 * a still goes through the shared DevicePreview on the main thread. Stream samples pass through
 * output() on the picture queue, which holds the last picture until stop() has ended the stream
 * and drops it.
 */
#include "app/capture/ScreenCapture.h"

#include "app/capture/MainThread.h"
#include "core/capture/RecorderError.h"
#include "core/render/Geometry.h"
#include "platform/capture/DesktopPicture.h"
#include "platform/foundation/StandardOrder.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <unistd.h>

#include <algorithm>

namespace kestrine {

using namespace platform::capture;
namespace image = platform::image;

namespace {

// The program's own process; it has no bundle identifier on this system.
bool isOwn(const RunningApplication& application)
{
    return application.processID == std::int64_t(::getpid());
}

// A missing title and a blank one both come out empty, which availableSources() takes as the sign
// to show the application's name alone.
QString trimmedTitle(const std::optional<QString>& title)
{
    if (!title)
        return {};
    // Spaces and tabs only, from both ends.
    qsizetype start = 0, end = title->size();
    while (start < end && (title->at(start) == QLatin1Char(' ') || title->at(start) == QLatin1Char('\t')))
        ++start;
    // The bound is `start`, not 0: for a title of two spaces the first loop ends with start = 2,
    // this one stops at once, and the result is empty.
    while (end > start && (title->at(end - 1) == QLatin1Char(' ') || title->at(end - 1) == QLatin1Char('\t')))
        --end;
    return title->mid(start, end - start);
}

// Rectangles that are apart or merely touch count as 0, so they can't win the comparison in
// plan().
double overlapArea(const QRectF& a, const QRectF& b)
{
    const QRectF i = a.intersected(b);
    return i.isEmpty() ? 0 : i.width() * i.height();
}

} // namespace

std::shared_ptr<ScreenCapture> ScreenCapture::make(const SyntheticChoice& choice)
{
    // Goes through `new` because the constructor is private. The object has to be owned by a
    // shared_ptr, since start() takes weak pointers to it.
    return std::shared_ptr<ScreenCapture>(new ScreenCapture(choice));
}

ScreenCapture::ScreenCapture(const SyntheticChoice& choice)
    : choice_(choice)
    , queue_(std::make_shared<platform::dispatch::SerialQueue>("com.kestrine.screen"))
    , audioQueue_(std::make_shared<platform::dispatch::SerialQueue>("com.kestrine.screen-audio"))
{
}

ScreenCapture::~ScreenCapture()
{
    // The stream's picture and sound callbacks hold a plain `this`, so the stream has to end
    // before the members they use are destroyed.
    stop();
}

// ---- Listing ----

ScreenCapture::Sources ScreenCapture::availableSources(const SyntheticChoice& choice)
{
    const ShareableContent content =
        ShareableContent::current({.excludingDesktopWindows = true, .onScreenWindowsOnly = true}, choice);
    const std::uint32_t mainID = Screens::mainDisplayID(choice);
    const std::vector<ScreenInfo> screens = Screens::all(choice);

    std::vector<ScreenDisplay> displays = content.displays;
    // With the main display at x = 0 and others at -1920 and 2560, the order is 0, -1920, 2560.
    std::stable_sort(displays.begin(), displays.end(), [&](const ScreenDisplay& a, const ScreenDisplay& b) {
        if ((a.displayID == mainID) != (b.displayID == mainID))
            return a.displayID == mainID;
        // Reached with the main display on both sides. An element must not sort before an equal
        // one, or the comparison breaks the sort's ordering rule.
        if (a.displayID == mainID)
            return false;
        return a.frame.left() < b.frame.left();
    });
    Sources sources;
    for (const ScreenDisplay& d : displays) {
        // A display without a matching screen entry is still offered, under a name made from its
        // number, such as "Display 7 (1920×1080)".
        const auto named = std::find_if(screens.begin(), screens.end(),
                                        [&](const ScreenInfo& s) { return s.displayID == d.displayID; });
        const QString name = named != screens.end() ? named->localizedName
                                                    : QStringLiteral("Display %1").arg(d.displayID);
        sources.displays.push_back({ScreenSource::display(d.displayID),
                                    QStringLiteral("%1 (%2×%3)").arg(name).arg(d.width).arg(d.height)});
    }

    struct Titled {
        QString title;
        std::uint32_t windowID;
    };
    std::vector<Titled> windows;
    for (const ScreenWindow& w : content.windows) {
        if (!w.owningApplication)
            continue;
        const RunningApplication& app = *w.owningApplication;
        if (isOwn(app))
            continue;
        if (w.windowLayer != 0 || !w.isOnScreen)
            continue;
        // Either side below 100 is enough to drop a window: 99×800 goes, 100×100 stays.
        if (w.frame.width() < 100 || w.frame.height() < 100)
            continue;
        if (app.applicationName.isEmpty())
            continue;
        const QString title = trimmedTitle(w.title);
        windows.push_back({title.isEmpty() ? app.applicationName : app.applicationName + QStringLiteral(" — ") + title,
                           w.windowID});
    }
    // The labels begin with the application's name, so sorting them tends to bring one program's
    // windows together. Windows with equal labels keep the order in which the system listed them.
    std::stable_sort(windows.begin(), windows.end(), [](const Titled& a, const Titled& b) {
        return platform::StandardOrder::compare(a.title, b.title) < 0;
    });
    for (const Titled& w : windows)
        sources.windows.push_back({ScreenSource::window(w.windowID), w.title});
    return sources;
}

std::vector<ScreenSourceOption> ScreenCapture::deviceSources(const SyntheticChoice& choice)
{
    std::vector<ScreenSourceOption> options;
    for (const auto& device : DeviceScreens::devices(choice))
        options.push_back({ScreenSource::device(device->uniqueID()), device->localizedName()});
    return options;
}

// ---- The plan ----

ScreenCapture::Plan ScreenCapture::plan(const ScreenSource& source, const std::set<int>& keepWindowNumbers,
                                        const SyntheticChoice& choice)
{
    ShareableContent content;
    try {
        // Asks for more than the menus do, desktop and off-screen windows included, so that a
        // window chosen earlier or one to be kept is still found when it isn't on screen now.
        content = ShareableContent::current({.excludingDesktopWindows = false, .onScreenWindowsOnly = false}, choice);
    } catch (const std::exception&) {
        // Whatever went wrong while listing is reported as a missing permission;
        // availableSources() passes the platform's error on instead.
        throw ScreenCaptureError(ScreenCaptureError::Kind::notAllowed);
    }
    const std::uint32_t mainID = Screens::mainDisplayID(choice);
    const auto& displays = content.displays;
    const auto mainDisplay = std::find_if(displays.begin(), displays.end(),
                                          [&](const ScreenDisplay& d) { return d.displayID == mainID; });
    // The main display, else the first one listed, else none. It stands in below for a display
    // that can't be found.
    const std::optional<ScreenDisplay> fallback = mainDisplay != displays.end() ? std::optional(*mainDisplay)
        : displays.empty()                                                        ? std::nullopt
                                                                                  : std::optional(displays.front());

    std::vector<RunningApplication> own;
    for (const RunningApplication& app : content.applications)
        if (isOwn(app))
            own.push_back(app);
    std::vector<ScreenWindow> kept;
    for (const ScreenWindow& w : content.windows)
        if (keepWindowNumbers.count(int(w.windowID)))
            kept.push_back(w);

    if (const auto* d = source.asDisplay()) {
        const auto found = std::find_if(displays.begin(), displays.end(),
                                        [&](const ScreenDisplay& x) { return x.displayID == d->id; });
        // A chosen display that has gone doesn't fail the start: the fallback is captured instead,
        // and noDisplay is thrown when the list is empty. Callers learn the area really taken from
        // Started::region.
        const std::optional<ScreenDisplay> display = found != displays.end() ? std::optional(*found) : fallback;
        if (!display)
            throw ScreenCaptureError(ScreenCaptureError::Kind::noDisplay);
        // The filter names the program's own processes as excluded and the kept windows as
        // exceptions to that. Without a crop the whole display is taken.
        return {*display, {*display, ContentFilter::Kind::excludingApplications, own, kept}, std::nullopt};
    }

    const auto* windowSource = source.asWindow();
    // start() and snapshot() handle devices before they get here. A source that is neither display
    // nor window would leave `windowSource` null, match nothing and end as sourceGone.
    const auto window = std::find_if(content.windows.begin(), content.windows.end(),
                                     [&](const ScreenWindow& w) { return windowSource && w.windowID == windowSource->id; });
    // The check for an empty display list also guards the displays.front() below.
    if (window == content.windows.end() || !window->owningApplication || displays.empty())
        throw ScreenCaptureError(ScreenCaptureError::Kind::sourceGone);
    // Picks the display that shows most of the window. A window 1000×800 with 300 of its width on
    // the first display and 700 on the second compares 240000 with 560000 and goes to the second.
    // On a tie, or with no overlap anywhere, the earlier display stays.
    ScreenDisplay display = displays.front();
    for (std::size_t i = 1; i < displays.size(); ++i)
        if (overlapArea(window->frame, displays[i].frame) > overlapArea(window->frame, display.frame))
            display = displays[i];
    const auto crop = Geometry::windowCrop(window->frame, display.frame, 50);
    if (!crop)
        throw ScreenCaptureError(ScreenCaptureError::Kind::sourceGone);

    // The filter admits the owning application as a whole; it is the crop that narrows the picture
    // to the one window.
    ContentFilter filter{display, ContentFilter::Kind::includingApplications, {*window->owningApplication}, {}};
    // Own windows come in by adding the program's processes and then excepting each of its windows
    // that isn't wanted. With own windows 11, 12 and 13 and only 12 to keep, 11 and 13 are
    // excepted. With nothing to keep, the program isn't added.
    if (!kept.empty()) {
        filter.applications.insert(filter.applications.end(), own.begin(), own.end());
        for (const ScreenWindow& w : content.windows)
            if (w.owningApplication && isOwn(*w.owningApplication) && !keepWindowNumbers.count(int(w.windowID)))
                filter.exceptingWindows.push_back(w);
    }
    return {display, std::move(filter), crop};
}

std::optional<ScreenInfo> ScreenCapture::screen(std::uint32_t displayID, const SyntheticChoice& choice)
{
    for (const ScreenInfo& s : Screens::all(choice))
        if (s.displayID == displayID)
            return s;
    return std::nullopt;
}

StreamConfiguration ScreenCapture::sized(const Plan& plan, double maxWidth, const SyntheticChoice& choice)
{
    // A display no screen is known for counts as one of scale 2.
    const auto s = screen(plan.display.displayID, choice);
    const double scale = s ? s->backingScaleFactor : 2;
    // A crop decides the size when there is one, otherwise the whole display does. A display 1600
    // points wide at scale 2 would need 3200 pixels, which is over the recording's limit of 2560.
    const QSizeF points = plan.crop ? plan.crop->size() : QSizeF(plan.display.width, plan.display.height);
    const QSizeF pixels = Geometry::screenOutputSize(points, scale, maxWidth);
    StreamConfiguration configuration;
    configuration.sourceRect = plan.crop;
    configuration.width = int(pixels.width());
    configuration.height = int(pixels.height());
    configuration.showsCursor = false; // the frame renderer draws the pointer
    return configuration;
}

// ---- Running ----

ScreenCapture::Started ScreenCapture::start(const ScreenSource& source, const std::set<int>& keepWindowNumbers)
{
    // A device has no display, filter or crop, so it branches off before plan(), which would
    // reject it.
    if (const auto* device = source.asDevice())
        return startDevice(device->id);

    const Plan p = plan(source, keepWindowNumbers, choice_);
    StreamConfiguration configuration = sized(p, maxWidth, choice_);
    configuration.minimumFrameInterval = platform::media::MediaTime(1, 30);
    configuration.queueDepth = queueDepth;
    configuration.capturesAudio = capturesSystemAudio;
    if (capturesSystemAudio) {
        configuration.sampleRate = 48000;
        configuration.channelCount = 2;
        configuration.excludesCurrentProcessAudio = true;
    }

    // Reports that the stream ended or lost its sound can come from other threads while the owner
    // lets go of this object. Locking the weak pointer keeps the object alive for the call, or
    // skips the call when it is gone.
    const std::weak_ptr<ScreenCapture> weak = weak_from_this();
    auto stream = std::make_unique<ScreenStream>(
        p.filter, configuration,
        [weak](const DeviceError& error) {
            if (const auto self = weak.lock(); self && self->onStop)
                self->onStop(error);
        },
        choice_);
    // Holds a plain `this`, unlike the reports. That relies on stop(), which the destructor also
    // calls, returning only after the last delivery.
    stream->addScreenOutput([this](const ScreenSample& sample) { output(sample); }, queue_);
    if (capturesSystemAudio)
        stream->addAudioOutput(
            [this](const std::shared_ptr<const platform::media::AudioBuffer>& buffer) {
                // Empty buffers are dropped here to keep the promise that onAudio gets at least
                // one frame.
                if (buffer && buffer->frameCount() > 0 && onAudio)
                    onAudio(buffer);
            },
            audioQueue_,
            [weak] {
                if (const auto self = weak.lock(); self && self->onAudioLost)
                    self->onAudioLost();
            });
    stream->startCapture();
    // Stored only once the capture has started. If startCapture() throws, the local pointer
    // destroys the stream and the object still holds none.
    stream_ = std::move(stream);

    // The crop is local to its display, so the display's origin is added: a crop at (100, 50) on a
    // display at (1440, 0) gives a region at (1540, 50).
    const QRectF region = p.crop ? p.crop->translated(p.display.frame.topLeft()) : p.display.frame;
    return {QSize(configuration.width, configuration.height), region};
}

ScreenCapture::Started ScreenCapture::startDevice(const QString& deviceID)
{
    // The preview's own capture of the device ends before the recording's begins.
    MainThread::run([] { DevicePreview::shared().stop(); });
    std::shared_ptr<CaptureDevice> device;
    for (const auto& d : DeviceScreens::devices(choice_))
        if (d->uniqueID() == deviceID)
            device = d;
    if (!device)
        throw RecorderError::writerFailed(
            QStringLiteral("The iPhone or iPad isn't connected any more. Plug it in, unlock it, and try again."));

    auto capture = std::make_shared<DeviceScreenCapture>();
    const std::weak_ptr<ScreenCapture> weak = weak_from_this();
    // The handlers are set before start(), since pictures may arrive while it is still waiting.
    // They hold a weak pointer, so the device's capture doesn't keep its owner alive.
    capture->onFrame = [weak](const std::shared_ptr<const image::PixelBuffer>& frame, const platform::media::MediaTime& time) {
        if (const auto self = weak.lock(); self && self->onFrame)
            self->onFrame(frame, time);
    };
    if (capturesSystemAudio)
        capture->onAudio = [weak](const std::shared_ptr<const platform::media::AudioBuffer>& buffer) {
            if (const auto self = weak.lock(); self && self->onAudio)
                self->onAudio(buffer);
        };
    const auto size = capture->start(device, capturesSystemAudio, deviceTimeout);
    if (!size) {
        // Running out of time leaves the device's capture running, so it is ended here before the
        // error goes out.
        capture->stop();
        throw RecorderError::writerFailed(
            QStringLiteral("No picture from %1. Unlock it and keep it connected.").arg(device->localizedName()));
    }
    deviceCapture_ = std::move(capture);
    return {*size, QRectF()};
}

// The count goes up only for an idle sample that has a picture to repeat; samples of other kinds
// neither count nor reset it. At 30 idle samples a second the picture goes out on the 8th, 16th
// and 24th, and a new picture starts the count over.
void ScreenCapture::output(const ScreenSample& sample)
{
    // Complete pictures; idle samples mean the last picture still holds. A screen that stays
    // still sends nothing more, so its last picture is handed on again a few times a second: a
    // listener that let it go (a take that started after it came) gets it back.
    if (sample.status == ScreenFrameStatus::complete && sample.pixelBuffer) {
        lastPicture_ = sample.pixelBuffer;
        idleTicks_ = 0;
    } else if (sample.status == ScreenFrameStatus::idle && lastPicture_ && ++idleTicks_ >= idleRepeatTicks) {
        idleTicks_ = 0;
    } else {
        return;
    }
    // A repeated picture carries the time of the idle sample that triggered it, not its own first
    // time, so listeners see time move on.
    if (onFrame)
        onFrame(lastPicture_, sample.presentationTime);
}

void ScreenCapture::stop()
{
    // Emptying the member before stopping makes a second call find nothing to do, as when the
    // destructor follows an explicit stop().
    if (auto device = std::exchange(deviceCapture_, nullptr))
        device->stop();
    // The stream has to end before the last picture is dropped, because output() uses that picture
    // on the stream's queue without a lock.
    if (auto stream = std::exchange(stream_, nullptr))
        stream->stopCapture();
    // Nothing is delivered any more.
    lastPicture_.reset();
}

// ---- Stills and the desktop picture ----

image::Bitmap ScreenCapture::snapshot(const ScreenSource& source, const std::set<int>& keepWindowNumbers,
                                      double maxWidth, const SyntheticChoice& choice)
{
    if (const auto* device = source.asDevice()) {
        std::optional<image::Bitmap> still;
        if (MainThread::isCurrent()) {
            // Here the answer comes through the main loop: run it until then.
            bool done = false;
            // The handler writes to locals of this call, which must therefore not return before
            // the handler has run.
            DevicePreview::shared().still(device->id, [&](const std::optional<image::Bitmap>& s) {
                still = s;
                done = true;
            });
            QEventLoop loop;
            // `done` is tested before waiting because a running preview answers inside still()
            // itself; waiting then could block with no event due. Other main-thread work can run
            // during this loop, so callers must expect changes to their state.
            while (!done)
                loop.processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            using Still = std::optional<image::Bitmap>;
            // ask() wraps the answer in a second optional. An application that ends first and a
            // device that gives no still both become none here, and so noDisplay below.
            still = MainThread::ask<Still>([&](std::function<void(Still)> answer) {
                DevicePreview::shared().still(device->id, std::move(answer));
            }).value_or(std::nullopt);
        }
        if (!still)
            throw ScreenCaptureError(ScreenCaptureError::Kind::noDisplay);
        return *still;
    }

    const Plan p = plan(source, keepWindowNumbers, choice);
    return ScreenshotManager::captureImage(p.filter, sized(p, maxWidth, choice), choice);
}

std::optional<image::Bitmap> ScreenCapture::wallpaper(const ScreenSource& source, int maxSide,
                                                      const SyntheticChoice& choice)
{
    // Windows, devices and displays no longer known leave this empty and get the main screen's
    // picture, or the first screen's when the main one isn't listed.
    std::optional<ScreenInfo> target;
    if (const auto* d = source.asDisplay())
        target = screen(d->id, choice);
    if (!target) {
        const auto screens = Screens::all(choice);
        const std::uint32_t mainID = Screens::mainDisplayID(choice);
        const auto main = std::find_if(screens.begin(), screens.end(),
                                       [&](const ScreenInfo& s) { return s.displayID == mainID; });
        if (main != screens.end())
            target = *main;
        else if (!screens.empty())
            target = screens.front();
    }
    if (!target)
        return std::nullopt;
    const auto url = DesktopPicture::desktopImageURL(*target);
    if (!url)
        return std::nullopt;
    return DesktopPicture::thumbnail(*url, maxSide);
}

} // namespace kestrine
