#include "app/selfcheck/Screenshots.h"

#include "app/bar/HUDView.h"
#include "app/editor/EditorModel.h"
#include "app/editor/EditorView.h"
#include "app/library/LibraryModel.h"
#include "app/looks/SplashView.h"
#include "app/recorder/RecorderModel.h"
#include "app/recorder/RecorderServices.h"
#include "app/shell/KestrineApp.h"
#include "app/selfcheck/RunLoop.h"
#include "app/selfcheck/SmokeTest.h"
#include "app/window/ContentView.h"
#include "app/kit/Theme.h"
#include "core/look/Presets.h"
#include "core/render/CaptionRenderer.h"
#include "platform/image/Filter.h"
#include "platform/image/ImageFile.h"
#include "platform/image/RenderContext.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <chrono>
#include <future>
#include <cmath>
#include <numbers>

namespace kestrine::Screenshots {

using platform::image::Bitmap;
using platform::image::Color;
using platform::image::RenderContext;
namespace Filter = platform::image::Filter;
using ImageGraph = platform::image::Image;

namespace {

// The host's one child: the view at its own size hint or stretched, centred in the window.
QWidget* centred(QWidget* view, QSize size, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    frame->setFixedSize(size);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    // A view that can grow fills the frame; one that cannot sits in its middle.
    const QSize most = view->maximumSize();
    grid->addWidget(view, 0, 0, most.width() < size.width() || most.height() < size.height() ? Qt::AlignCenter : Qt::Alignment());
    return frame;
}

// A fill of one colour holding `view` centred on it.
QWidget* onFill(QWidget* view, const QColor& colour)
{
    auto* band = new QWidget;
    band->setAutoFillBackground(true);
    QPalette palette = band->palette();
    palette.setColor(QPalette::Window, colour);
    band->setPalette(palette);
    auto* grid = new QGridLayout(band);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(view, 0, 0, Qt::AlignCenter);
    return band;
}

QColor grey(double white, double alpha = 1) { return QColor::fromRgbF(float(white), float(white), float(white), float(alpha)); }

QColor rgba(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

// The shadow of the plate: a rounded rectangle blurred once, with the picture layer's
// Gaussian, rendered over the whole canvas (rows top first).
QImage blurredPlate(QSize canvas, const QRectF& plate, double radius, double sigma, const QColor& colour)
{
    // The picture layer counts y upwards: the plate's y-down rectangle mirrored.
    const QRectF upward(plate.x(), canvas.height() - plate.bottom(), plate.width(), plate.height());
    const ImageGraph shape =
        Filter::roundedRectangle(upward, radius, Color{colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()});
    const Bitmap bitmap = RenderContext().createBitmap(Filter::gaussianBlur(shape, sigma),
                                                       QRectF(0, 0, canvas.width(), canvas.height()));
    return bitmap.isNull() ? QImage() : bitmap.toQImage();
}

} // namespace

// ---- The host window ----

KeyableWindow::KeyableWindow(QWidget* view, QSize size) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), view_(view)
{
    setPalette(Theme::darkPalette());
    setFixedSize(size);
    move(-20000, -20000);
    centred(view, size, this);
}

void KeyableWindow::keyAndFront()
{
    show();
    // Qt's offscreen platform keeps no stacking order and says so on every call.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        raise();
    activateWindow();
}

void settle(double seconds) { RunLoop::runFor(seconds); }

// ---- Framing and writing ----

namespace {

// The canvas around a picture of `pixels`, 40 × scale larger on every side, with only the plate's
// shadow on it. It depends on nothing but the picture's size, so it can be drawn before the
// picture is, on any thread.
QImage shadowCanvas(QSize pixels, double scale)
{
    const double m = 40 * scale;
    const QSize canvasSize(int(pixels.width() + 2 * m), int(pixels.height() + 2 * m));
    QImage canvas(canvasSize, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return {};
    canvas.fill(Qt::transparent);
    const QRectF plate(m, m, pixels.width(), pixels.height());
    const double radius = 12 * scale;

    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The shadow falls downwards: 10 × scale lower on the screen. A blur of 30 × scale is a
    // Gaussian of about half that spread. So soft a shadow loses nothing when it is blurred at
    // half the size and drawn back at full size, with a quarter of the pixels to blur.
    const double half = 0.5;
    const QRectF smallPlate(plate.topLeft() * half, plate.size() * half);
    const QImage shadow = blurredPlate((QSizeF(canvasSize) * half).toSize(), smallPlate.translated(0, 10 * scale * half),
                                       radius * half, 15 * scale * half, grey(0, 0.45));
    if (!shadow.isNull())
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(canvasSize)), shadow);
    p.end();
    return canvas;
}

// `picture` framed on `canvas`, a shadow canvas made for the picture's size and scale.
QImage framedOn(QImage canvas, const QImage& picture, double scale)
{
    if (canvas.isNull())
        return {};
    const double m = 40 * scale;
    const QRectF plate(m, m, picture.width(), picture.height());
    const double radius = 12 * scale;
    QPainterPath path;
    path.addRoundedRect(plate, radius, radius);

    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillPath(path, grey(0.1));

    p.save();
    p.setClipPath(path);
    QImage unscaled = picture;
    unscaled.setDevicePixelRatio(1);
    p.drawImage(plate, unscaled);
    p.restore();

    p.setPen(QPen(grey(1, 0.12), scale));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.end();
    return canvas;
}

} // namespace

QImage framed(const QImage& picture, double scale)
{
    // Pixels, whatever the picture's pixel ratio.
    return framedOn(shadowCanvas(picture.size(), scale), picture, scale);
}

bool write(QWidget* view, QSizeF size, const QString& path)
{
    const QSize points(int(size.width()), int(size.height()));
    const QSize pixels(int(size.width() * pixelScale), int(size.height() * pixelScale));
    // The shadow is drawn on another thread while the view settles: it needs only the size.
    auto shadow = std::async(std::launch::async, [pixels] { return shadowCanvas(pixels, pixelScale); });
    KeyableWindow window(view, points);
    window.keyAndFront();
    settle(settleSeconds);

    QImage bitmap(pixels, QImage::Format_ARGB32_Premultiplied);
    QString reason;
    if (bitmap.isNull()) {
        reason = QStringLiteral("the picture cannot be made");
    } else {
        bitmap.setDevicePixelRatio(pixelScale);
        bitmap.fill(Qt::transparent);
        // The window's own background stays out: only what the views draw is in the picture.
        window.render(&bitmap, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage picture = framedOn(shadow.get(), bitmap, pixelScale);
        if (picture.isNull()) {
            reason = QStringLiteral("the framed picture cannot be made");
        } else {
            try {
                // Pictures for the documentation are many and large; a quicker squeeze is worth
                // their larger files.
                platform::image::ImageFile::writePNG(picture, path, platform::image::ImageFile::PNGCompression::fastest);
                return true;
            } catch (const platform::image::ImageFileError& e) {
                reason = QString::fromUtf8(e.what());
            }
        }
    }
    SmokeTest::printLine(QStringLiteral("not written: ") + path + QStringLiteral(": ") + reason);
    return false;
}

// ---- Demo material ----

QImage demoScene(int width, int height)
{
    const double w = width;
    const double h = height;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn with the origin at the bottom left, y upwards.
    p.translate(0, h);
    p.scale(1, -1);

    QLinearGradient background(QPointF(0, 0), QPointF(w, h));
    background.setColorAt(0, rgba(0.2, 0.17, 0.3));
    background.setColorAt(0.55, rgba(0.36, 0.25, 0.33));
    background.setColorAt(1, rgba(0.55, 0.36, 0.32));
    p.fillRect(QRectF(0, 0, w, h), background);

    // Both ends transparent beyond the radius, so padding adds nothing past it.
    QRadialGradient glow(QPointF(0.85 * w, 0.75 * h), 0.45 * w);
    glow.setColorAt(0, rgba(1, 0.85, 0.65, 0.55));
    glow.setColorAt(1, rgba(1, 0.85, 0.65, 0));
    p.fillRect(QRectF(0, 0, w, h), glow);

    const struct {
        double x, y, d, alpha;
    } disks[] = {
        {0.12, 0.78, 140, 0.10}, {0.22, 0.62, 80, 0.12}, {0.78, 0.30, 180, 0.08},
        {0.88, 0.55, 100, 0.14}, {0.68, 0.82, 68, 0.12}, {0.30, 0.86, 52, 0.16},
    };
    p.setPen(Qt::NoPen);
    for (const auto& disk : disks) {
        p.setBrush(rgba(1, 0.9, 0.75, disk.alpha));
        p.drawEllipse(QRectF(disk.x * w - disk.d / 2, disk.y * h - disk.d / 2, disk.d, disk.d));
    }

    const QColor dark = rgba(0.1, 0.09, 0.16);
    QPainterPath shoulders;
    shoulders.moveTo(0.3 * w, 0);
    shoulders.cubicTo(QPointF(0.31 * w, 0.3 * h), QPointF(0.4 * w, 0.4 * h), QPointF(0.5 * w, 0.4 * h));
    shoulders.cubicTo(QPointF(0.6 * w, 0.4 * h), QPointF(0.69 * w, 0.3 * h), QPointF(0.7 * w, 0));
    shoulders.closeSubpath();
    shoulders.setFillRule(Qt::WindingFill);
    p.fillPath(shoulders, dark);

    const QRectF head(0.5 * w - 0.13 * h, 0.4 * h, 0.26 * h, 0.32 * h);
    p.setBrush(dark);
    p.drawEllipse(head);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(rgba(1, 0.8, 0.6, 0.35), 6));
    p.drawEllipse(head);
    p.end();
    return image;
}

QImage hueTurned(const QImage& picture, double halfTurns)
{
    const Bitmap source = Bitmap::fromQImage(picture);
    if (source.isNull())
        return picture;
    const ImageGraph turned = Filter::hueAdjust(ImageGraph::fromBitmap(source), halfTurns * std::numbers::pi);
    const Bitmap result = RenderContext().createBitmap(turned, QRectF(0, 0, source.width(), source.height()));
    return result.isNull() ? picture : result.toQImage();
}

namespace {

// Where the demo thumbnails say their files came from.
constexpr QSizeF demoPixelSize(2560, 1440);
// The thumbnails: 640 × 360 points at the pictures' scale of 2.
constexpr QSize thumbnailPixels(1280, 720);

QString demoPath(const QString& name) { return QStringLiteral("/tmp/") + name; }

} // namespace

std::unique_ptr<LibraryModel> demoLibrary(const QImage& scene)
{
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char* name;
        qint64 age;
        double duration;
        qint64 bytes;
        double hue;
    } videos[] = {
        {"Kestrine 2026-11-17 at 16.28.25.mov", 0, 754, 412000000, 0},
        {"Kestrine 2026-11-17 at 11.02.10.mov", 18000, 96, 61000000, 0.55},
        {"Kestrine 2026-11-17 at 09.40.51 (square).mp4", 25200, 71, 38000000, 0.25},
        {"Kestrine 2026-11-16 at 18.15.03.mov", 79200, 1810, 1020000000, 0.8},
        {"Product walkthrough.mov", 259200, 312, 205000000, 0.4},
        {"Kestrine 2026-10-28 at 14.05.44.mov", 1728000, 45, 22000000, 0.1},
    };
    const struct {
        qint64 age;
        double hue;
    } screenshots[] = {{0, 0}, {90, 0.3}, {18000, 0.6}, {93600, 0.15}, {97200, 0.85}};

    // Eleven thumbnails a library, and a library for every picture of the window: each is
    // made at the size the cards draw it, not the scene's.
    const QImage picture = scene.width() > thumbnailPixels.width()
                               ? scene.scaled(thumbnailPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               : scene;
    std::vector<LibraryModel::DemoVideo> demo;
    for (const auto& row : videos) {
        MediaItem item(demoPath(QString::fromUtf8(row.name)), now.addSecs(-row.age), row.bytes);
        demo.push_back({std::move(item), hueTurned(picture, row.hue), row.duration, demoPixelSize});
    }
    const QLocale posix(QLocale::C);
    std::vector<LibraryModel::DemoScreenshot> shots;
    for (const auto& row : screenshots) {
        const QDateTime created = now.addSecs(-row.age);
        const QString name = QStringLiteral("Screenshot ")
                             + posix.toString(created, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss")) + QStringLiteral(".png");
        shots.push_back({MediaItem(demoPath(name), created, 2400000), hueTurned(picture, row.hue), demoPixelSize});
    }
    return std::make_unique<LibraryModel>(std::move(demo), std::move(shots));
}


// ---- The documentation pictures ----

namespace {

// The application icon file, relative to the working folder when the pictures are made from
// the source tree.
const QString iconFile = QStringLiteral("resources/kestrine.svg");

// Makes the icon file the application's icon, which the splash shows; the built-in one stays
// when the file is missing or unreadable.
void useIconFile()
{
    if (!QFileInfo(iconFile).isFile())
        return;
    const QIcon icon(QFileInfo(iconFile).absoluteFilePath());
    if (!icon.isNull() && !icon.pixmap(QSize(64, 64)).isNull())
        QApplication::setWindowIcon(icon);
}

// A recorder model in the fixed demo state, showing `scene`.
std::unique_ptr<RecorderModel> demoModel(const QImage& scene, bool screenMode, bool screenAllowed)
{
    auto model = std::make_unique<RecorderModel>(RecorderServices::system());
    model->loadDemoState(scene, screenMode, screenAllowed);
    return model;
}

PresetLibrary demoLooks()
{
    const CursorStyle pointer{.size = 2.0, .smoothing = 0.65, .click = CursorStyle::ClickEffect::ring,
                              .clickSound = false, .hideWhenIdle = false};
    auto look = [](double padding, double radius, double shadow) {
        LookStyle style;
        style.background = BackgroundKind::gradient(1);
        style.card = CardStyle{padding, radius, shadow, false};
        style.zoomSpeed = ZoomSpeed::medium;
        style.motionBlur = MotionBlur::medium;
        return style;
    };
    PresetLibrary library;
    library.presets = {LookPreset{QUuid::createUuid(), QStringLiteral("Violet card"), look(0.07, 0.025, 0.55), pointer}};
    library.start = LookPreset{QUuid::createUuid(), QStringLiteral("New recordings"), look(0.08, 0.03, 0.6), pointer};
    return library;
}

// The editor's demo still: a portrait piece of the scene with the first caption on it.
QImage editorStill(const QImage& scene)
{
    const QImage crop = scene.copy(696, 0, 608, 1080);
    CaptionRenderer captions;
    const ImageGraph frame = ImageGraph::fromBitmap(Bitmap::fromQImage(crop));
    const ImageGraph captioned = captions.composite(QStringLiteral("Here's how I record with my iPhone"), frame, QSizeF(608, 1080));
    const Bitmap still = RenderContext().createBitmap(captioned, QRectF(0, 0, 608, 1080));
    return still.isNull() ? crop : still.toQImage();
}

// The window's content over a model and a library the picture keeps.
QWidget* window(RecorderModel& model, LibraryModel& library, AppPage page)
{
    return new ContentView(model, &library, page);
}

// True when the variable's value is exactly "1".
bool asked(const char* variable) { return qgetenv(variable) == "1"; }

} // namespace

bool render(const QString& folder)
{
    QDir().mkpath(folder);
    const QDir out(folder);
    useIconFile();
    KestrineApp::registerPages();

    const QImage scene = demoScene(1920, 1080);
    bool all = true;
    // Every picture of the main window gets a library of its own, which goes with its picture.
    std::vector<std::unique_ptr<LibraryModel>> libraries;
    auto library = [&] { return libraries.emplace_back(demoLibrary(scene)).get(); };
    auto picture = [&](QWidget* view, QSizeF size, const char* name) {
        all = write(view, size, out.filePath(QString::fromLatin1(name))) && all;
        libraries.clear();
    };
    const QSizeF windowSize(1280, 800);

    const auto a = demoModel(scene, false, true);
    picture(window(*a, *library(), AppPage::record), windowSize, "recorder.png");

    const auto b = demoModel(scene, true, true);
    b->setIsRecording(false);
    b->setNotice(std::nullopt);
    picture(window(*b, *library(), AppPage::record), windowSize, "screen-mode.png");

    // The bar once on a light and once on a dark desktop, the take running.
    const auto c = demoModel(scene, true, true);
    c->setNotice(std::nullopt);
    {
        auto* bars = new QWidget;
        auto* stack = new QVBoxLayout(bars);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(onFill(new HUDView(*c), grey(0.96)), 1);
        stack->addWidget(onFill(new HUDView(*c), grey(0.1)), 1);
        picture(bars, QSizeF(860, 260), "recording-bar.png");
    }

    const auto d = demoModel(scene, true, true);
    d->setIsRecording(false);
    d->setNotice(std::nullopt);
    d->setDockOpen(true);
    picture(onFill(new HUDView(*d), grey(0.1)), QSizeF(1180, 130), "dock.png");

    b->setScreenBackdrop(true);
    picture(window(*b, *library(), AppPage::record), windowSize, "screen-mode-background.png");
    b->setLooks(demoLooks());
    picture(window(*b, *library(), AppPage::looks), windowSize, "looks.png");
    picture(window(*b, *library(), AppPage::record), windowSize, "screen-mode-gradient.png");
    picture(window(*b, *library(), AppPage::shortcuts), windowSize, "shortcuts.png");
    picture(new SplashView, windowSize, "splash.png");
    b->setScreenBackdrop(false);

    std::unique_ptr<RecorderModel> e;
    if (asked("KESTRINE_RENDER_PERMISSION_CARD")) {
        e = demoModel(scene, true, false);
        e->setIsRecording(false);
        e->setNotice(std::nullopt);
        picture(window(*e, *library(), AppPage::record), windowSize, "screen-permission.png");
    }

    const auto f = demoModel(scene, false, true);
    f->setIsRecording(false);
    f->setNotice(std::nullopt);
    picture(window(*f, *library(), AppPage::library), windowSize, "library.png");
    LibraryModel* screenshots = library();
    screenshots->setTab(LibraryModel::Tab::screenshots);
    picture(window(*f, *screenshots, AppPage::library), windowSize, "library-screenshots.png");
    if (asked("KESTRINE_RENDER_PLAYER")) {
        LibraryModel* player = library();
        player->setPlaying(player->items().empty() ? std::nullopt : std::optional(player->items().front()));
        picture(window(*f, *player, AppPage::library), windowSize, "library-player.png");
    }

    const auto editor = EditorModel::open(QStringLiteral("/tmp/Kestrine 2026-11-17 at 14.20.05.mov"));
    editor->loadDemo(462, 12, 430, OutputFormat::portrait, 0.55);
    picture(new EditorView(editor, editorStill(scene)), QSizeF(1000, 820), "editor.png");

    SmokeTest::printLine(QStringLiteral("Wrote recorder.png, screen-mode.png, library.png and editor.png to ") + folder);
    return all;
}

} // namespace kestrine::Screenshots
