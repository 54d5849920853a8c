/*
 * Runs a throwaway X server as a child process and acts on it through a separate xcb connection.
 * PrivateXvfb::start() tries display numbers until a server answers, and the object owns that
 * process until end() signals and reaps it. X11Client sends xcb requests, which may sit in a
 * queue: mapping, painting, monitor and pointer calls finish with sync(), while window() and the
 * property setters leave theirs pending until a later call sends them. Apart from isConnected()
 * and the destructor, the client's methods need an open connection, so check that first.
 */
#include "support/X11Fixtures.h"

#include "support/ChildProcess.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <xcb/randr.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <sys/uio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace kestrine::test {

using platform::capture::XcbConnection;
using platform::capture::XcbReply;

namespace {

// Starts Xvfb on display `number`; its PID once it takes connections, else 0 (the number was
// taken meanwhile, or the server failed).
pid_t startOn(int number, const std::string& geometry)
{
    // The pipe's write end becomes the server's standard output, where -displayfd 1 makes it
    // report. The parent closes its own copy after the start, so that a server's early end shows
    // as end of file instead of costing the full ten seconds.
    int fds[2];
    if (::pipe(fds) != 0)
        return 0;
    // -noreset: the server would otherwise start afresh whenever its last client leaves, and
    // refuse connections meanwhile.
    const pid_t pid = startChild({"Xvfb", ":" + std::to_string(number), "-displayfd", "1", "-screen", "0", geometry,
                                  "-nolisten", "tcp", "-noreset"},
                                 {.output = fds[1]});
    ::close(fds[1]);
    // The server writes its display number once it takes connections; one whose number is
    // locked by another server ends without a word.
    const std::string written = pid ? readLine(fds[0], 10000) : std::string();
    ::close(fds[0]);
    // waitpid() with WNOHANG gives 0 for a child still running, so a server that reported its
    // number and then died is not accepted.
    if (pid && written == std::to_string(number) && ::waitpid(pid, nullptr, WNOHANG) == 0)
        return pid;
    if (pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return 0;
}

} // namespace

std::unique_ptr<PrivateXvfb> PrivateXvfb::start(const QString& screen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return nullptr;
    // Each server takes a number of its own, guarded by the lock file the server makes; a
    // server left to choose (-displayfd alone) makes none, and two chosen at once can collide.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Gives 200 to 5199, well above the low numbers desktop sessions use. The file check below
        // merely skips numbers visibly in use, at the cost of an attempt; a race for a free one is
        // settled in startOn().
        const int number = 200 + QRandomGenerator::global()->bounded(5000);
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        if (const pid_t pid = startOn(number, screen.toStdString())) {
            auto server = std::unique_ptr<PrivateXvfb>(new PrivateXvfb(pid, ":" + std::to_string(number)));
            // The trial connection closes again at once, which -noreset lets the server survive.
            // If it cannot be opened, `server` goes out of scope, its destructor ends the process,
            // and the next number is tried.
            if (XcbConnection::open(server->display_.c_str()))
                return server;
        }
    }
    return nullptr;
}

PrivateXvfb::~PrivateXvfb()
{
    end(SIGTERM);
}

void PrivateXvfb::kill()
{
    end(SIGKILL);
}

void PrivateXvfb::end(int signal)
{
    // After a first call pid_ is 0, so the destructor does nothing after kill() and cannot remove
    // the files of another server that has since taken the number.
    if (pid_ <= 0)
        return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
    // The number was ours: its lock and socket go with the server (it leaves its socket behind
    // even when it ends normally).
    const std::string number = display_.substr(1);
    ::unlink(("/tmp/.X" + number + "-lock").c_str());
    ::unlink(("/tmp/.X11-unix/X" + number).c_str());
}

X11Client::X11Client(const std::string& display) : connection_(XcbConnection::open(display.c_str()))
{
    // gc_ then stays 0, and isConnected() tells the caller.
    if (!connection_)
        return;
    gc_ = xcb_generate_id(get());
    // Made for the root, so it can paint windows of the root's depth, such as those from window().
    // Its colour is set at each fill().
    xcb_create_gc(get(), gc_, root(), 0, nullptr);
}

X11Client::~X11Client()
{
    // A test may have killed the server by now. The flush is needed because the free request is
    // otherwise just queued.
    if (connection_ && !connection_->hasError()) {
        xcb_free_gc(get(), gc_);
        xcb_flush(get());
    }
}

xcb_window_t X11Client::window(const QRect& rect, xcb_window_t parent)
{
    // The id is chosen on the client's side, so it is returned before the server has made the
    // window, and a refusal would not show here.
    const xcb_window_t w = xcb_generate_id(get());
    const xcb_screen_t* s = connection_->screen();
    // The protocol holds positions in 16 signed bits and sizes in 16 unsigned bits, and refuses a
    // size of zero. No background is set, so the content is undefined until fill().
    xcb_create_window(get(), XCB_COPY_FROM_PARENT, w, parent == XCB_WINDOW_NONE ? root() : parent, std::int16_t(rect.x()),
                      std::int16_t(rect.y()), std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, 0, nullptr);
    return w;
}

void X11Client::map(xcb_window_t window)
{
    // Under a window manager the server passes this request on to it, so the window may still be
    // unmapped when sync() returns.
    xcb_map_window(get(), window);
    sync();
}

xcb_window_t X11Client::canvas(QSize size)
{
    const xcb_window_t w = window(QRect(QPoint(0, 0), size));
    map(w);
    return w;
}

void X11Client::destroy(xcb_window_t window)
{
    xcb_destroy_window(get(), window);
    sync();
}

xcb_atom_t X11Client::atom(const char* name)
{
    // The 0 asks the server to create the atom if the name is new. Each call costs a round trip.
    XcbReply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(get(), xcb_intern_atom(get(), 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QColor X11Client::rootPixel(QPoint p)
{
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        get(), xcb_get_image(get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root(), std::int16_t(p.x()), std::int16_t(p.y()), 1, 1, ~0u),
        nullptr));
    // A point outside the root gets an error instead of a reply, and the caller an invalid QColor.
    if (!image || xcb_get_image_data_length(image.get()) < 4)
        return {};
    // Reads a 32-bit pixel with blue in the lowest byte, as a 24-bit screen on a little-endian
    // server gives it: bytes 10, 20, 30, 0 become red 30, green 20, blue 10.
    const uint8_t* d = xcb_get_image_data(image.get());
    return QColor(d[2], d[1], d[0]);
}

xcb_window_t X11Client::activeWindow()
{
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        get(), xcb_get_property(get(), 0, root(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    // A stored value of 0 is returned as it is; the focus is asked only when the property is
    // missing or of another type.
    if (reply && xcb_get_property_value_length(reply.get()) >= 4)
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(get(), xcb_get_input_focus(get()), nullptr));
    // The focus can also be the protocol's special value PointerRoot (1), which is no window.
    return focus ? focus->focus : XCB_WINDOW_NONE;
}

QRect X11Client::onRoot(xcb_window_t window)
{
    // Geometry is relative to the parent, which may be a window manager's frame, so just the size
    // is taken from it. The position comes from translating the window's own origin: at (5, 25)
    // inside a frame at (100, 100) it is (105, 125). A window that is gone gives an empty
    // rectangle.
    XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(get(), xcb_get_geometry(get(), window), nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(get(), xcb_translate_coordinates(get(), window, root(), 0, 0), nullptr));
    if (!g || !t)
        return {};
    return QRect(t->dst_x, t->dst_y, g->width, g->height);
}

void X11Client::property(xcb_window_t window, const char* name, const char* type, int format, const void* data,
                         std::uint32_t elements)
{
    // `elements` counts items of `format` bits, not bytes, and items of format 32 are four bytes
    // each. The change stays queued; call sync() before another client is to see it.
    xcb_change_property(get(), XCB_PROP_MODE_REPLACE, window, atom(name), atom(type), std::uint8_t(format), elements,
                        data);
}

void X11Client::text(xcb_window_t window, const char* name, const char* type, const QByteArray& bytes)
{
    property(window, name, type, 8, bytes.constData(), std::uint32_t(bytes.size()));
}

void X11Client::wmClass(xcb_window_t window, const QByteArray& instance, const QByteArray& className)
{
    // WM_CLASS is two strings, each ended by a zero byte: "app" and "App" make eight bytes. The
    // length is passed along, so the inner zero does not cut it short.
    const QByteArray both = instance + '\0' + className + '\0';
    text(window, "WM_CLASS", "STRING", both);
}

void X11Client::pid(xcb_window_t window, std::uint32_t pid)
{
    property(window, "_NET_WM_PID", "CARDINAL", 32, &pid, 1);
}

std::uint32_t X11Client::pixel(const QColor& colour) const
{
    const xcb_screen_t* s = connection_->screen();
    const xcb_visualtype_t* visual = nullptr;
    // The colour masks are stored with the visual, and the screen gives just the root visual's id,
    // so the depths are searched for it.
    for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem && !visual; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == s->root_visual)
                visual = v.data;
    if (!visual)
        return 0;
    // Shifting out the mask's low zeros leaves the channel's largest value. For mask 0xF800 that
    // is 31 with a shift of 11, so 128 scales to 16 and lands as 0x8000. An empty mask yields 0.
    const auto place = [](std::uint32_t mask, int value) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        // `value` of 0…255 scaled to the mask's width, rounded.
        const std::uint32_t scaled = std::uint32_t((value * double(mask) + 127.5) / 255.0);
        return scaled << shift;
    };
    return place(visual->red_mask, colour.red()) | place(visual->green_mask, colour.green())
        | place(visual->blue_mask, colour.blue());
}

void X11Client::fill(xcb_window_t window, const QRect& rect, const QColor& colour)
{
    const std::uint32_t value = pixel(colour);
    xcb_change_gc(get(), gc_, XCB_GC_FOREGROUND, &value);
    const xcb_rectangle_t r{std::int16_t(rect.x()), std::int16_t(rect.y()), std::uint16_t(rect.width()),
                            std::uint16_t(rect.height())};
    xcb_poly_fill_rectangle(get(), window, gc_, 1, &r);
    // Once this returns the paint is on the server, so a capture or rootPixel() that follows can
    // see it.
    sync();
}

std::uint32_t X11Client::setMonitor(const char* name, const QRect& pixels, bool primary, bool withOutput)
{
    xcb_randr_output_t output = XCB_NONE;
    if (withOutput) {
        XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
            get(), xcb_randr_get_screen_resources_current(get(), root()), nullptr));
        if (resources && xcb_randr_get_screen_resources_current_outputs_length(resources.get()) > 0)
            output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
    }
    const xcb_atom_t nameAtom = atom(name);
    xcb_randr_monitor_info_t info{};
    info.name = nameAtom;
    info.primary = primary;
    info.automatic = 0;
    // Has to agree with the output appended to the request below, or the server rejects its
    // length.
    info.nOutput = output != XCB_NONE ? 1 : 0;
    info.x = std::int16_t(pixels.x());
    info.y = std::int16_t(pixels.y());
    info.width = std::uint16_t(pixels.width());
    info.height = std::uint16_t(pixels.height());
    // A quarter millimetre per pixel, about 100 dpi: 1920 pixels become 480 mm.
    info.width_in_millimeters = std::uint32_t(pixels.width() / 4);
    info.height_in_millimeters = std::uint32_t(pixels.height() / 4);
    // Tells the server which RandR version this client speaks; monitors came with 1.5. The answer
    // itself is not used.
    XcbReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(get(), xcb_randr_query_version(get(), 1, 6), nullptr));
    // Sent as it stands on the wire: libxcb 1.15's xcb_randr_set_monitor miscounts its length.
    struct {
        xcb_randr_set_monitor_request_t header;
        xcb_randr_monitor_info_t info;
    } request{};
    request.header.window = root();
    request.info = info;
    // xcb_send_request() uses the two entries before the pointer it is given, so the payload
    // starts at parts[2]. With an output the request is 36 bytes, without one 32.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = &output;
    parts[3].iov_len = output != XCB_NONE ? sizeof output : 0;
    // Two parts, and no reply expected. libxcb fills in the opcodes and the length when it sends.
    static const xcb_protocol_request_t kind{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    xcb_send_request(get(), 0, parts + 2, &kind);
    sync();
    return nameAtom;
}

void X11Client::deleteMonitor(const char* name)
{
    xcb_randr_delete_monitor(get(), root(), atom(name));
    sync();
}

void X11Client::movePointer(int x, int y)
{
    // The 0 after the event type makes the position absolute on the root; 1 would make it
    // relative.
    xcb_test_fake_input(get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(), std::int16_t(x), std::int16_t(y), 0);
    sync();
}

void X11Client::button(int number, bool down)
{
    // Acts where the pointer is, so call movePointer() first. A press without its release leaves
    // the button down for whatever follows.
    xcb_test_fake_input(get(), down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, std::uint8_t(number), XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

void X11Client::sync()
{
    // The server handles one connection's requests in order, so the reply to this small query
    // proves the earlier ones are done. It does not report their errors, nor wait for what other
    // clients do in response.
    XcbReply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(get(), xcb_get_input_focus(get()), nullptr));
}

bool waitForRoot(X11Client& x, const char* property, const char* selection, double seconds)
{
    // Twenty looks a second: 10 s makes 201 looks with 200 pauses of 50 ms between them. Either
    // sign is enough, and a null name is not looked for.
    for (int i = 0; i <= int(seconds * 20); ++i) {
        if (i > 0)
            ::usleep(50000);
        if (property) {
            XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
                x.get(), xcb_get_property(x.get(), 0, x.root(), x.atom(property), XCB_ATOM_ANY, 0, 1), nullptr));
            if (r && xcb_get_property_value_length(r.get()) > 0)
                return true;
        }
        if (selection) {
            XcbReply<xcb_get_selection_owner_reply_t> r(
                xcb_get_selection_owner_reply(x.get(), xcb_get_selection_owner(x.get(), x.atom(selection)), nullptr));
            if (r && r->owner != XCB_WINDOW_NONE)
                return true;
        }
    }
    return false;
}

} // namespace kestrine::test
