// The zoom picker as a real window on the X display named by DISPLAY (with whatever window
// manager and compositor the test started there), over two RandR monitors side by side and a
// desktop of one known colour, while another program's window has the keyboard. It is opened
// over a region lying mostly on the second monitor and driven through XTest: a key, a click, Esc,
// and the second monitor taken away while it is open. Pixels are read from the root window.
// Every place is in the root's pixels, whatever Qt's scale. Prints one "name: value" line per
// finding, then "done". Run with QT_QPA_PLATFORM=xcb.
#include "app/bar/FloatingPanel.h"
#include "app/bar/SelectorView.h"
#include "app/bar/ZoomSelectorPanel.h"
#include "support/MainLoop.h"
#include "support/X11Fixtures.h"

#include <QApplication>
#include <QScreen>

#include <xcb/xtest.h>

#include <cmath>
#include <cstdio>

using namespace kestrine;
using platform::capture::XcbReply;

namespace {

const QColor desktop(200, 100, 40);

void print(const char* name, const QString& value)
{
    std::printf("%s: %s\n", name, value.toUtf8().constData());
    std::fflush(stdout);
}

QString yes(bool ok, const QString& otherwise = {})
{
    return ok ? QStringLiteral("yes") : QStringLiteral("no") + (otherwise.isEmpty() ? QString() : QStringLiteral(" (") + otherwise + QLatin1Char(')'));
}

QString rect(const QRectF& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Whether `c` is `base` (what the screen showed there before) darkened by black of opacity `dim`.
bool dimmed(const QColor& c, const QColor& base, double dim)
{
    const double keep = 1 - dim;
    return std::abs(c.red() - base.red() * keep) <= 3 && std::abs(c.green() - base.green() * keep) <= 3
           && std::abs(c.blue() - base.blue() * keep) <= 3;
}

bool windowManagerRuns(test::X11Client& x)
{
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        x.get(), xcb_get_property(x.get(), 0, x.root(), x.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    return reply && xcb_get_property_value_length(reply.get()) >= 4;
}

// Whether another client could grab the keyboard now, that is, whether nobody holds it.
bool keyboardFree(test::X11Client& x)
{
    XcbReply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
        x.get(), xcb_grab_keyboard(x.get(), 0, x.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    xcb_ungrab_keyboard(x.get(), XCB_CURRENT_TIME);
    x.sync();
    return free;
}

xcb_keycode_t keycode(test::X11Client& x, xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(x.get());
    const int count = setup->max_keycode - setup->min_keycode + 1;
    XcbReply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        x.get(), xcb_get_keyboard_mapping(x.get(), setup->min_keycode, std::uint8_t(count)), nullptr));
    if (!map)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < map->keysyms_per_keycode; ++i)
            if (syms[k * map->keysyms_per_keycode + i] == keysym)
                return xcb_keycode_t(setup->min_keycode + k);
    return 0;
}

void press(test::X11Client& x, std::uint8_t type, std::uint8_t detail)
{
    xcb_test_fake_input(x.get(), type, detail, XCB_CURRENT_TIME, x.root(), 0, 0, 0);
    x.sync();
}

void typeKey(test::X11Client& x, xcb_keysym_t keysym)
{
    const xcb_keycode_t code = keycode(x, keysym);
    press(x, XCB_KEY_PRESS, code);
    press(x, XCB_KEY_RELEASE, code);
}

void click(test::X11Client& x)
{
    press(x, XCB_BUTTON_PRESS, 1);
    test::runMainLoop(0.1);
    press(x, XCB_BUTTON_RELEASE, 1);
}

// The picker and what it reported.
struct Picking {
    ZoomSelectorPanel picker;
    std::vector<double> levels;
    std::optional<std::optional<QRectF>> done;

    bool open(const QRectF& region)
    {
        done.reset();
        picker.show(
            region, 2, [this](double level) { levels.push_back(level); },
            [this](std::optional<QRectF> box) { done = box; });
        if (!test::runMainLoop(5.0, [&] { return picker.panel() && picker.panel()->isVisible(); }))
            return false;
        test::runMainLoop(1.0);
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    test::X11Client x(display);
    if (!x.isConnected()) {
        print("error", QStringLiteral("no display"));
        return 1;
    }
    // Two monitors side by side, the left one primary and holding the server's own output.
    x.setMonitor("LEFT", QRect(0, 0, 1280, 1080), true, true);
    x.setMonitor("RIGHT", QRect(1280, 0, 1280, 1080), false);
    // The desktop in one colour.
    const std::uint32_t back = std::uint32_t(desktop.red() << 16 | desktop.green() << 8 | desktop.blue());
    xcb_change_window_attributes(x.get(), x.root(), XCB_CW_BACK_PIXEL, &back);
    xcb_clear_area(x.get(), 0, x.root(), 0, 0, 0, 0);
    x.movePointer(2500, 1050);
    x.sync();

    QApplication app(argc, argv);
    QStringList screens;
    // In the root's pixels, as the picker's region and box are.
    auto pixels = [](const QScreen* s) { return QRectF(s->geometry().topLeft(), QSizeF(s->geometry().size()) * s->devicePixelRatio()); };
    for (QScreen* s : QGuiApplication::screens())
        screens << rect(pixels(s));
    print("screens", screens.join(QStringLiteral("; ")));

    // Another program's window has the keyboard, at the place it asks for.
    const xcb_window_t other = x.window(QRect(1900, 750, 400, 250));
    std::uint32_t hints[18] = {1 | 4, 1900, 750, 400, 250};
    x.property(other, "WM_NORMAL_HINTS", "WM_SIZE_HINTS", 32, hints, 18);
    x.map(other);
    test::runMainLoop(1.0);
    if (windowManagerRuns(x)) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = other;
        message.type = x.atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2;
        xcb_send_event(x.get(), 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        xcb_set_input_focus(x.get(), XCB_INPUT_FOCUS_POINTER_ROOT, other, XCB_CURRENT_TIME);
    }
    x.sync();
    test::runMainLoop(3.0, [&] { return x.activeWindow() == other; });
    print("other active", yes(x.activeWindow() == other));

    // What the screen shows where it is probed (a compositing manager draws its own desktop).
    const QPoint outsideAt(2450, 1000), insideAt(1300, 850), leftAt(600, 500), boxAt(1760, 560);
    const QColor outsideBase = x.rootPixel(outsideAt), insideBase = x.rootPixel(insideAt),
                 leftBase = x.rootPixel(leftAt), boxBase = x.rootPixel(boxAt);
    print("desktop", outsideBase.name());

    // Mostly on the right monitor.
    const QRectF region(1200, 100, 1000, 800);
    Picking picking;
    if (!picking.open(region)) {
        print("error", QStringLiteral("the picker did not show"));
        return 1;
    }
    print("composited", FloatingPanel::compositorRunning() ? QStringLiteral("yes") : QStringLiteral("no"));
    QWidget* panel = picking.picker.panel();
    print("panel frame", rect(QRectF(QPointF(panel->geometry().topLeft()), QSizeF(panel->size()) * panel->devicePixelRatioF())));
    print("window on root", rect(QRectF(x.onRoot(xcb_window_t(panel->winId())))));
    print("keyboard taken", yes(!keyboardFree(x)));

    // The screen beneath: by half outside the region, by a quarter inside it.
    const QColor outside = x.rootPixel(outsideAt);
    const QColor inside = x.rootPixel(insideAt);
    const QColor leftMonitor = x.rootPixel(leftAt);
    print("dimmed outside", yes(dimmed(outside, outsideBase, 0.5), outside.name()));
    print("dimmed inside", yes(dimmed(inside, insideBase, 0.25), inside.name()));
    print("left monitor untouched", yes(dimmed(leftMonitor, leftBase, 0), leftMonitor.name()));

    // A key picks a level.
    typeKey(x, 0x34 /* 4 */);
    test::runMainLoop(3.0, [&] { return !picking.levels.empty(); });
    print("key level", picking.levels.empty() ? QStringLiteral("none") : QString::number(picking.levels.back()));

    // Hovering shows the box clear; a click picks it.
    x.movePointer(1700, 500);
    test::runMainLoop(3.0, [&] { return picking.picker.view() && picking.picker.view()->box().has_value(); });
    test::runMainLoop(0.5);
    const QColor inBox = x.rootPixel(boxAt);
    print("box clear", yes(dimmed(inBox, boxBase, 0), inBox.name()));
    click(x);
    test::runMainLoop(3.0, [&] { return picking.done.has_value(); });
    const QRectF expected(1700 - 1000.0 / 6, 500 - 800.0 / 6, 1000.0 / 3, 800.0 / 3);
    const bool boxRight = picking.done && *picking.done && std::abs((*picking.done)->x() - expected.x()) < 1e-6
                          && std::abs((*picking.done)->y() - expected.y()) < 1e-6
                          && std::abs((*picking.done)->width() - expected.width()) < 1e-6
                          && std::abs((*picking.done)->height() - expected.height()) < 1e-6;
    print("click box", yes(boxRight, picking.done ? (*picking.done ? rect(**picking.done) : QStringLiteral("none"))
                                                   : QStringLiteral("not ended")));
    test::runMainLoop(3.0, [&] { return x.activeWindow() == other; });
    print("active again after click", yes(x.activeWindow() == other, QString::number(x.activeWindow())));
    print("keyboard free after click", yes(keyboardFree(x)));

    // Esc.
    x.movePointer(2500, 1050);
    picking.open(region);
    typeKey(x, 0xff1b /* Escape */);
    test::runMainLoop(3.0, [&] { return picking.done.has_value(); });
    print("esc ends with none", yes(picking.done && !*picking.done));
    test::runMainLoop(3.0, [&] { return x.activeWindow() == other; });
    print("active again after esc", yes(x.activeWindow() == other, QString::number(x.activeWindow())));
    print("keyboard free after esc", yes(keyboardFree(x)));

    // The right monitor taken away while the picker is open over it.
    picking.open(region);
    x.deleteMonitor("RIGHT");
    test::runMainLoop(5.0, [&] { return picking.done.has_value(); });
    print("removal ends with none", yes(picking.done && !*picking.done, picking.done ? QStringLiteral("a box") : QStringLiteral("not ended")));
    print("keyboard free after removal", yes(keyboardFree(x)));
    print("closed after removal", yes(!picking.picker.hasPanel()));
    print("done", QStringLiteral("yes"));
    return 0;
}
