/*
 * Records part of the root window as a stream of samples, and takes single pictures with the same
 * region, layout and conversion code. start settles connection, region and layout, throwing if one
 * fails, before it builds Source. Two timers on the request's queue then drive it: tick asks
 * DamageWatch whether anything changed and delivers a complete or idle sample, and checkDisplay
 * ends the stream when the monitor goes. Both end through stop and do nothing afterwards.
 * captureImage opens its own connection for one plain read.
 */
#include "platform/capture/x11/X11ScreenFrames.h"

#include "platform/capture/CapturePools.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/x11/X11Monitors.h"
#include "platform/capture/x11/X11Pixels.h"
#include "platform/capture/x11/X11Screens.h"
#include "platform/image/Image.h"
#include "platform/image/RenderContext.h"

#include <xcb/damage.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace kestrine::platform::capture::X11ScreenFrames {

namespace {

using Seconds = dispatch::SerialQueue::Seconds;

// How often the display is looked for: the server sends no event when a monitor is deleted.
constexpr double monitorCheckInterval = 1.0;

// What XDamage tells of changed pixels; without the extension everything always changed.
class DamageWatch {
public:
    // Each early return leaves damage_ at XCB_NONE, which changed reads as a change at every call.
    explicit DamageWatch(XcbConnection& connection) : connection_(connection)
    {
        xcb_connection_t* c = connection.get();
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_damage_id);
        if (!extension || !extension->present)
            return;
        // The extension expects a client to state its version before it sends other requests.
        XcbReply<xcb_damage_query_version_reply_t> version(
            xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        if (!version)
            return;
        damage_ = xcb_generate_id(c);
        XcbReply<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_damage_create_checked(c, damage_, connection.screen()->root,
                                         XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)));
        if (error) {
            // The ID was generated but names nothing on the server, so it is reset to keep the
            // destructor from destroying it.
            damage_ = XCB_NONE;
            return;
        }
        // The server assigns each extension's event numbers at run time, so the type to compare
        // with has to be computed.
        notify_ = std::uint8_t(extension->first_event + XCB_DAMAGE_NOTIFY);
    }
    ~DamageWatch()
    {
        if (damage_ != XCB_NONE && !connection_.hasError()) {
            xcb_damage_destroy(connection_.get(), damage_);
            xcb_flush(connection_.get());
        }
    }
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // Whether `pixels` changed since the last call. Raw rectangles need no subtracting: each
    // change is one event, so none is lost between two looks.
    bool changed(const QRect& pixels)
    {
        bool hit = damage_ == XCB_NONE;
        // Drains the queue even after a hit; a leftover event would pass for a new change at the
        // next tick. It drains without damage too, so events do not pile up.
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_.get())) {
            XcbReply<xcb_generic_event_t> event(raw);
            if (damage_ != XCB_NONE && (event->response_type & 0x7F) == notify_) {
                const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
                const QRect area(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
                // Both rectangles are in root window coordinates, as the damage is on the root. An
                // area at x = 1900, 40 wide, touches a region starting at 1920 if their rows
                // overlap.
                hit = hit || area.intersects(pixels);
            }
        }
        return hit;
    }

private:
    XcbConnection& connection_;
    xcb_damage_damage_t damage_ = XCB_NONE;
    std::uint8_t notify_ = 0;
};

class Source final : public ScreenFrameSource {
public:
    // The `connection` parameter is empty once moved, so later initialisers use the member. Damage
    // is watched before the first read, so a change during that read is still reported.
    Source(ScreenFrameRequest request, std::unique_ptr<XcbConnection> connection, X11Region region,
           X11PixelFormat format, bool watchesMonitor)
        : request_(std::move(request))
        , connection_(std::move(connection))
        , region_(region)
        , format_(format)
        , watchesMonitor_(watchesMonitor)
        , bytesPerRow_(format.bytesPerRow(region.pixels.width()))
        , damage_(*connection_)
        , converter_(format, region.pixels.width(), region.pixels.height(), region.width, region.height)
        , pool_(region.width, region.height, std::max(1, request_.configuration.queueDepth))
    {
        // Holds every row with its padding: 1920 by 1080 at 4 bytes a pixel needs 7680 * 1080 =
        // 8294400 bytes. A null result is fine, as read then uses x11GetImage.
        shared_ = X11SharedImage::make(*connection_, bytesPerRow_ * std::size_t(region.pixels.height()));
        double interval = 1.0 / maxFramesPerSecond;
        const media::MediaTime& asked = request_.configuration.minimumFrameInterval;
        if (asked.isNumeric() && asked.value > 0)
            interval = std::max(interval, asked.seconds());
        dispatch::SerialQueue& queue = *request_.queue;
        // Scheduled last, with no delay before the first tick: the queue may run it while this
        // constructor is still finishing, so all that tick uses must be ready.
        frameTimer_ = queue.scheduleTimer(Seconds(0), Seconds(interval), Seconds(0.001), [this] { tick(); });
        monitorTimer_ = queue.scheduleTimer(Seconds(monitorCheckInterval), Seconds(monitorCheckInterval),
                                            Seconds(0.05), [this] { checkDisplay(); });
    }

    ~Source() override
    {
        // Cancelling comes first so that no new tick follows the one the empty sync waits for. On
        // the queue itself the sync is skipped, since it would wait for its own caller.
        frameTimer_.cancel();
        monitorTimer_.cancel();
        // A tick under way finishes before the connection and the memory go.
        if (!request_.queue->isCurrent())
            request_.queue->sync([] {});
    }

private:
    void tick()
    {
        if (stopped_)
            return;
        if (connection_->hasError()) {
            stop(QStringLiteral("The connection to the display server was lost."));
            return;
        }
        // A change seen while every picture is held waits for the next tick.
        dirty_ = damage_.changed(region_.pixels) || dirty_;
        ScreenSample sample;
        sample.presentationTime = HostClock::now();
        if (!dirty_) {
            // An idle sample carries a time but no picture, so the receiver still hears of a tick
            // without changes.
            sample.status = ScreenFrameStatus::idle;
            request_.onSample(sample);
            return;
        }
        // With every pooled picture held, the tick ends without a sample and dirty_ stays set.
        auto frame = pool_.take();
        if (!frame)
            return;
        if (!read(*frame))
            return; // the server refused this time (the part left the root window meanwhile)
        // Cleared only after a successful read. Events were drained before it, so a change during
        // the read shows up at the next tick: a picture may be read twice, but the change is not
        // missed.
        dirty_ = false;
        sample.status = ScreenFrameStatus::complete;
        sample.pixelBuffer = std::move(frame);
        request_.onSample(sample);
    }

    bool read(image::PixelBuffer& frame)
    {
        if (shared_) {
            if (!shared_->read(region_.pixels))
                return false;
            // The conversion finishes before this returns, so the next read may overwrite the one
            // shared segment.
            converter_.convert(shared_->data(), bytesPerRow_, frame);
            return true;
        }
        const auto image = x11GetImage(*connection_, region_.pixels);
        if (!image)
            return false;
        converter_.convert(xcb_get_image_data(image.get()), bytesPerRow_, frame);
        return true;
    }

    void checkDisplay()
    {
        if (stopped_)
            return;
        if (connection_->hasError()) {
            stop(QStringLiteral("The connection to the display server was lost."));
            return;
        }
        if (!watchesMonitor_)
            return;
        const auto ids = X11Monitors::currentIDs(connection_->get(), connection_->screen()->root);
        // Tested before the ID is looked up, because a lost connection may also yield a list
        // without it and would be reported as a disconnected display.
        if (connection_->hasError())
            stop(QStringLiteral("The connection to the display server was lost."));
        else if (std::find(ids.begin(), ids.end(), region_.monitorID) == ids.end())
            stop(QStringLiteral("The display was disconnected."));
    }

    void stop(const QString& description)
    {
        // Set before the callback, so onStop is called at most once. The timers keep firing until
        // destruction, but their handlers return at once.
        stopped_ = true;
        if (request_.onStop)
            request_.onStop(DeviceError(description));
    }

    ScreenFrameRequest request_;
    // Declared ahead of damage_ and shared_, which refer to it. Members are destroyed in reverse
    // order, so both can still send their last requests.
    std::unique_ptr<XcbConnection> connection_;
    X11Region region_;
    X11PixelFormat format_;
    bool watchesMonitor_;
    std::size_t bytesPerRow_;
    DamageWatch damage_;
    X11FrameConverter converter_;
    FramePool pool_;
    std::unique_ptr<X11SharedImage> shared_;
    bool dirty_ = true; // the first tick always reads
    bool stopped_ = false;
    dispatch::TimerHandle frameTimer_;
    dispatch::TimerHandle monitorTimer_;
};

} // namespace

std::unique_ptr<ScreenFrameSource> start(ScreenFrameRequest request, const char* display)
{
    auto connection = XcbConnection::open(display);
    if (!connection)
        throw X11Screens::unreachable();
    const X11Monitors monitors(*connection, toolkitSharesDisplay(display));
    const X11Region region = x11Region(monitors, request.filter, request.configuration);
    const X11PixelFormat format = X11PixelFormat::of(*connection);
    // A server without RandR monitors has the root window as its one display, which stays.
    const bool watchesMonitor = region.monitorID != connection->screen()->root;
    // Moved only now, since the region, the layout and the root window ID above are read from
    // them.
    return std::make_unique<Source>(std::move(request), std::move(connection), region, format, watchesMonitor);
}

image::Bitmap captureImage(const ContentFilter& filter, const StreamConfiguration& configuration, const char* display)
{
    auto connection = XcbConnection::open(display);
    if (!connection)
        throw X11Screens::unreachable();
    const X11Monitors monitors(*connection, toolkitSharesDisplay(display));
    const X11Region region = x11Region(monitors, filter, configuration);
    const X11PixelFormat format = X11PixelFormat::of(*connection);
    const auto image = x11GetImage(*connection, region.pixels);
    if (!image)
        throw DeviceError(QStringLiteral("The display could not be read."));
    auto frame = image::PixelBuffer::create(image::PixelFormat::BGRA, region.width, region.height);
    // The reply carries no row length, so it is worked out from the layout: 5 pixels of 16 bits
    // padded to 32 are 80 bits, rounded up to 96, or 12 bytes. `image` owns the source bytes and
    // must live until convert returns.
    X11FrameConverter(format, region.pixels.width(), region.pixels.height(), region.width, region.height)
        .convert(xcb_get_image_data(image.get()), format.bytesPerRow(region.pixels.width()), *frame);
    return image::RenderContext().createBitmap(image::Image::fromPixelBuffer(std::move(frame)),
                                               QRectF(0, 0, region.width, region.height));
}

} // namespace kestrine::platform::capture::X11ScreenFrames
