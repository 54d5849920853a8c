#include "app/selfcheck/ScreenshotsChecks.h"

#include "app/editor/EditorModel.h"
#include "app/editor/EditorView.h"
#include "app/editor/LaneMouse.h"
#include "app/library/LibraryModel.h"
#include "app/recorder/RecorderModel.h"
#include "app/recorder/RecorderServices.h"
#include "app/selfcheck/EditorCheck.h"
#include "app/selfcheck/RunLoop.h"
#include "app/selfcheck/Screenshots.h"
#include "app/selfcheck/SmokeTest.h"
#include "app/window/ContentView.h"
#include "platform/foundation/NumberText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

namespace kestrine::Screenshots {

namespace {

using RunLoop::runFor;
using SmokeTest::printLine;

// The longest wait for a recording's project once the movie's duration is known.
constexpr double projectLimit = 120;

// Seconds as the checks print them: 13.5, 60.0.
QString seconds(double value) { return platform::shortestText(value); }

// The editor model on `movie` once it has opened (its duration known and the project of a
// recording open, so no check edits a half-open model) or `limit` seconds have passed for the
// duration; a long take's project gets longer.
std::shared_ptr<EditorModel> openEditor(const QString& movie, double limit)
{
    auto model = EditorModel::open(QFileInfo(movie).absoluteFilePath());
    RunLoop::runUntil([&] { return model->duration() != 0 || model->opened(); }, limit, 0.1);
    if (model->duration() == 0) {
        printLine(QStringLiteral("not loaded: ") + movie);
        return model;
    }
    RunLoop::runUntil([&] { return model->opened(); }, projectLimit, 0.1);
    if (!model->opened())
        printLine(QStringLiteral("project not opened: ") + movie);
    return model;
}

// A mouse event as the window system delivers one: the left button (held while dragging), no
// modifiers, the monotonic clock's milliseconds as its time; `at` in window points from the top
// left. The window hit-tests it and grabs the widget under a press as for real input.
void sendMouse(QWidget& window, QEvent::Type type, QPointF at)
{
    QWindow* handle = window.windowHandle();
    if (!handle)
        return;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, at, handle->mapToGlobal(at), button, held, Qt::NoModifier);
    const auto uptime = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    event.setTimestamp(quint64(uptime.count()));
    QGuiApplication::sendEvent(handle, &event);
}

} // namespace

std::vector<LaneMouseView*> lanes(QWidget* view)
{
    if (auto* lane = qobject_cast<LaneMouseView*>(view))
        return {lane};
    std::vector<LaneMouseView*> found;
    for (QObject* child : view->children())
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            const std::vector<LaneMouseView*> below = lanes(widget);
            found.insert(found.end(), below.begin(), below.end());
        }
    return found;
}

LaneMouseView* clipLane(QWidget* view)
{
    for (LaneMouseView* lane : lanes(view))
        if (lane->config() && lane->config()->trim)
            return lane;
    return nullptr;
}

QPointF fromBottomLeft(QPointF point, double height) { return {point.x(), height - point.y()}; }

bool checkEditor(const QString& movie)
{
    const auto model = openEditor(movie, 8);
    // Edits of a recording whose project never opened would be checked against a moving start.
    if (model->duration() != 0 && !model->opened())
        return false;
    runFor(1.5);
    return EditorCheck::run(*model, runFor, [](const QString& name, bool passed) {
        printLine((passed ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name);
    });
}

bool checkCutDrag(const QString& movie)
{
    constexpr QSize size(1100, 720);
    const auto model = openEditor(movie, 6);
    runFor(1);

    auto* view = new EditorView(model);
    KeyableWindow window(view, size);
    window.keyAndFront();

    // The first cut's ends; none without a cut.
    const auto firstCut = [&]() -> std::optional<std::pair<double, double>> {
        if (model->cuts().empty())
            return std::nullopt;
        return std::pair(model->cuts().front().start, model->cuts().front().end);
    };

    model->seek(14);
    model->addCut();
    runFor(1);
    const auto added = firstCut();
    if (!added) {
        printLine(QStringLiteral("no cut"));
        return false;
    }
    const auto [s0, e0] = *added;
    printLine(QStringLiteral("cut added: %1–%2 duration=%3").arg(seconds(s0), seconds(e0), seconds(model->duration())));

    LaneMouseView* lane = clipLane(view);
    if (!lane) {
        printLine(QStringLiteral("no clip lane"));
        return false;
    }
    // The lane in window points, read when a time is placed on it.
    const auto laneRect = [&] { return QRectF(lane->mapTo(&window, QPointF(0, 0)), QSizeF(lane->size())); };
    const auto x = [&](double t) {
        const QRectF f = laneRect();
        return t / model->duration() * f.width() + f.left();
    };
    const double y = laneRect().center().y();
    const auto send = [&](QEvent::Type type, double at, double wait) {
        sendMouse(window, type, QPointF(at, y));
        runFor(wait);
    };

    // A click on the player first, as a person's hand would land in the window.
    const QPointF player = fromBottomLeft({300, 620}, size.height());
    sendMouse(window, QEvent::MouseButtonPress, player);
    runFor(0.1);
    sendMouse(window, QEvent::MouseButtonRelease, player);
    runFor(0.6);

    const double x1 = qgetenv("KESTRINE_DRAG_AT") == "mid" ? x((s0 + e0) / 2) : x(e0) - 3;
    send(QEvent::MouseButtonPress, x1, 0.2);
    for (int i = 1; i <= 24; ++i)
        send(QEvent::MouseMove, x1 + 5 * i, 0.03);
    send(QEvent::MouseButtonRelease, x1 + 120, 0.04);
    runFor(0.8);

    const auto dragged = firstCut();
    if (!dragged) {
        printLine(QStringLiteral("after dragging the right edge: none"));
        return false;
    }
    const auto [s1, e1] = *dragged;
    printLine(QStringLiteral("after dragging the right edge: %1–%2").arg(seconds(s1), seconds(e1)));

    model->seek(30);
    runFor(0.4);
    const double x2 = x(firstCut().value_or(std::pair(0.0, 0.0)).second) - 2;
    const double x3 = x(30) - 4;
    send(QEvent::MouseButtonPress, x2, 0.2);
    for (int i = 1; i <= 10; ++i)
        send(QEvent::MouseMove, x2 + i * (x3 - x2) / 10, 0.03);
    send(QEvent::MouseButtonRelease, x3, 0.04);
    runFor(0.5);

    const double e2 = firstCut().value_or(std::pair(0.0, 0.0)).second;
    printLine(QStringLiteral("after dropping near the playhead (30 s): end=%1").arg(seconds(e2)));
    return (e1 - s1) > (e0 - s0) + 1 && std::abs(e2 - 30) < 0.0001;
}

bool checkModeTabClick()
{
    constexpr QSize size(1280, 800);
    RecorderModel model(RecorderServices::system());
    const QImage scene = demoScene(1920, 1080);
    model.loadDemoState(scene, true, true);
    model.setIsRecording(false);
    model.setNotice(std::nullopt);
    const std::unique_ptr<LibraryModel> library = demoLibrary(scene);

    // Demonstration state: the window shows no splash.
    KeyableWindow window(new ContentView(model, library.get(), AppPage::record), size);
    window.keyAndFront();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    runFor(0.8);

    // The Camera segment of the mode switch, 764 points up from the window's bottom edge.
    const QPointF camera = fromBottomLeft({1019, 764}, size.height());
    sendMouse(window, QEvent::MouseButtonPress, camera);
    runFor(0.15);
    sendMouse(window, QEvent::MouseButtonRelease, camera);
    runFor(0.15);
    runFor(0.3);

    const bool isCamera = model.mode() == RecordingMode::camera;
    printLine(QStringLiteral("mode after clicking Camera at (1019.0, 764.0): ") +
              (isCamera ? QStringLiteral("camera") : QStringLiteral("screen")));
    return isCamera;
}

} // namespace kestrine::Screenshots
