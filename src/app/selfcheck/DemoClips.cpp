/*
 * Makes two short demonstration clips without recording anything: a desktop with a scripted
 * pointer, and a phone screen with none. For each, a still picture is prepared and take() writes
 * it out as a finished take: a movie, its source tracks and a saved timeline. exportTake() then
 * loads that take back from disk and renders it with fixed edit settings, so it can only follow a
 * take() that succeeded. Errors travel up as exceptions to make(), which prints them and answers
 * false.
 */
#include "app/selfcheck/DemoClips.h"

#include "app/selfcheck/SmokeTest.h"
#include "core/capture/MovieWriter.h"
#include "core/capture/RecorderError.h"
#include "core/capture/SourceWriter.h"
#include "core/look/Look.h"
#include "core/look/SystemCursorBook.h"
#include "core/project/RecordingProject.h"
#include "core/project/TimelineRecorder.h"
#include "core/render/EditorError.h"
#include "core/render/FrameRenderer.h"
#include "core/render/StudioSetup.h"
#include "core/render/VideoEditorExport.h"
#include "platform/image/ImageFile.h"
#include "platform/media/MediaTime.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

namespace kestrine::DemoClips {

using platform::image::Bitmap;
using platform::image::PixelBuffer;
using platform::image::PixelFormat;
using platform::media::MediaTime;

namespace {

// The frame count, the frame times and the movie writer's settings all come from this one number.
// The click window in scriptedPointer() is written out as half a frame at this rate, so the two
// change together.
constexpr int frameRate = 30;
constexpr QSize composedSize(1920, 1080);
constexpr QSize cameraSize(320, 180);
// The composed movie's first frame sits at this capture time, as a real take's would.
constexpr double movieTimeOffset = 100;
// A desktop take's pointer pictures are recorded at twice their point size.
constexpr double pixelsPerPoint = 2;

std::shared_ptr<PixelBuffer> blank(QSize size)
{
    auto buffer = PixelBuffer::create(PixelFormat::BGRA, size.width(), size.height());
    // Clears by bytesPerRow, not by width, so any padding at the row ends is zeroed too. Every
    // pixel starts transparent, not just black.
    std::memset(buffer->mutableData(), 0, buffer->bytesPerRow() * std::size_t(size.height()));
    return buffer;
}

// A painter's view of a BGRA buffer: premultiplied ARGB32 is BGRA in memory here.
QImage over(PixelBuffer& buffer)
{
    // The image copies nothing: painting on it writes straight into the buffer, which must outlive
    // it. The row length is passed along because rows may be longer than width times four bytes.
    return QImage(buffer.mutableData(), buffer.width(), buffer.height(), qsizetype(buffer.bytesPerRow()),
                  QImage::Format_ARGB32_Premultiplied);
}

// Shows the arrow every time: the pointer of a take on a system that shows none.
class ArrowSource final : public platform::capture::SystemCursorSource {
public:
    std::optional<platform::capture::SystemCursorImage> current() override
    {
        const auto arrow = SystemCursorBook::arrow();
        if (!arrow)
            return std::nullopt;
        return platform::capture::SystemCursorImage{arrow->first.size, arrow->first.hotSpot, arrow->second, 1};
    }
};

// The system pointer showing now as shape 0; the arrow when the system shows none (no display),
// so the take's clip still has a pointer to draw.
SystemCursorBook pointerBook()
{
    SystemCursorBook book;
    // Called for its effect: the shape it finds is entered in the book, which is what the next
    // test looks at.
    book.current();
    if (!book.shapes().empty())
        return book;
    SystemCursorBook arrow(std::make_shared<ArrowSource>());
    arrow.current();
    return arrow;
}

// Waits in short sleeps until `ready` says yes, for at most `seconds`; false when it never did.
bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds sleep, double seconds)
{
    // A steady clock, so a change of the system time can't stretch or cut the wait. The condition
    // is tried before the deadline is, so even a wait of 0 seconds gives it one chance.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(sleep);
    }
    return true;
}

// The error of a writer that stopped taking frames: its own failure when it has one.
RecorderError stalled(const std::optional<platform::media::MediaError>& failure, const char* writer)
{
    if (failure)
        return RecorderError::writerFailed(failure->message());
    return RecorderError::writerFailed(QString::fromLatin1(writer) + QStringLiteral(" took no frame"));
}

void removeTake(const QString& movie)
{
    // Results are ignored on purpose: a movie or project folder that isn't there is the usual case
    // before a first take.
    QFile::remove(movie);
    QDir(RecordingProject::folder(movie)).removeRecursively();
}

} // namespace

QPointF point(double t)
{
    // Written as a negated test so that a NaN time also ends here, as do times before the first
    // keyframe.
    if (!(t >= path.front().time))
        return restingPoint;
    // Finds the first keyframe later than t. The one before it is then at or before t, so the
    // division below never meets a zero span, even if two keyframes share a time. Past the last
    // keyframe the loop runs out and the pointer rests.
    for (std::size_t k = 1; k < path.size(); ++k) {
        if (path[k].time <= t)
            continue;
        const Keyframe& from = path[k - 1];
        const Keyframe& to = path[k];
        const double u = (t - from.time) / (to.time - from.time);
        // Eases in and out of each keyframe: a quarter of the way through the time (u = 0.25) the
        // pointer has covered 0.15625 of the distance, and at u = 0.5 exactly half.
        const double s = u * u * (3 - 2 * u);
        const QPointF eased = from.point + s * (to.point - from.point);
        // A small wobble, at most 0.0025 on each axis. It depends on t alone, so the same time
        // gives the same point on every run.
        return eased + QPointF(0.0025 * std::sin(37 * t), 0.0025 * std::cos(29 * t));
    }
    return restingPoint;
}

void scriptedPointer(TimelineRecorder& recorder, double t)
{
    bool down = false;
    // The button counts as down within half a frame of a click: one at 2.0 s marks the frame at
    // 2.0 s but not its neighbours, 1/30 s away.
    for (const double click : clicks)
        down = down || std::fabs(t - click) < 1.0 / 60;
    recorder.sample(t, point(t), down, std::nullopt, 0);
}

// Still gives the recorder a sample for each frame, only without a position or a pressed button.
void noPointer(TimelineRecorder& recorder, double t) { recorder.sample(t, std::nullopt, false, std::nullopt, 0); }

void take(const QString& movie, const std::shared_ptr<const PixelBuffer>& screen, QSizeF screenSize, double seconds,
          bool device, const Sampler& sample, double waitSeconds)
{
    removeTake(movie);
    const double frames = seconds * frameRate;
    // Checked before the cast to int, which is undefined for a NaN or a value out of range.
    if (!std::isfinite(frames) || frames < 0 || frames > longestTake * frameRate)
        throw EditorError::cannotExport(QStringLiteral("bad take length"));
    // Part of a frame is dropped: 9.5 s gives 285 frames, the last at 284/30 s. The full length
    // still goes to the finish calls below.
    const int n = int(frames);

    // A take that fails leaves nothing that would open as one.
    std::unique_ptr<MovieWriter> movieWriter;
    // Both writers are declared outside the try so that the handler can release them.
    std::unique_ptr<SourceWriter> sourceWriter;
    try {
        MovieWriter::Settings settings;
        settings.width = composedSize.width();
        settings.height = composedSize.height();
        settings.frameRate = frameRate;
        settings.videoBitRate = 10'000'000;
        settings.includeAudio = false;
        settings.includeSystemAudio = false;
        settings.audioSampleRate = 48000;
        settings.audioChannels = 2;
        settings.audioBitRate = 128'000;
        settings.fragmentInterval = 5;
        settings.initialFragmentInterval = 1;
        // The loop below isn't paced by a clock: it hands over frames as fast as the writers take
        // them.
        settings.realTime = false;
        movieWriter = std::make_unique<MovieWriter>(movie, settings, std::make_shared<FrameRenderer>());
        sourceWriter = std::make_unique<SourceWriter>(RecordingProject::sourceURL(movie), screenSize, QSizeF(cameraSize),
                                                      false, std::make_shared<FrameRenderer>());

        // The same buffers go out with every frame. What changes over the take is the time and
        // whatever the sampler records.
        const std::shared_ptr<const PixelBuffer> composed = blank(composedSize);
        const std::shared_ptr<const PixelBuffer> camera = blank(cameraSize);

        TimelineRecorder recorder(QSizeF(composedSize), screenSize, QSizeF(cameraSize), std::nullopt);
        recorder.scene(true, 0);
        recorder.background(true, 0);
        // Stays empty for a device take, which has no pointer to draw; the steps after the loop
        // test it for that reason.
        std::optional<SystemCursorBook> book;
        if (device) {
            recorder.recordsDevice();
        } else {
            book = pointerBook();
            recorder.drawsCursor(CursorStyle{}, pixelsPerPoint);
        }

        for (int i = 0; i < n; ++i) {
            const double t = double(i) / frameRate;
            if (!waitFor([&] { return movieWriter->isReadyForVideo(); }, std::chrono::milliseconds(2), waitSeconds))
                throw stalled(movieWriter->failure(), "the movie writer");
            // A frame the writer drops does not stop the take.
            movieWriter->appendVideo(composed, MediaTime::fromSeconds(t + movieTimeOffset, 600));
            // Here the append itself is the condition: it is retried with the same frame and time
            // until it is accepted, then not called again. These tracks count from 0, while the
            // movie above starts at movieTimeOffset.
            if (!waitFor([&] { return sourceWriter->appendScreen(screen, t); }, std::chrono::milliseconds(1), waitSeconds))
                throw stalled(sourceWriter->failure(), "the screen track");
            if (!waitFor([&] { return sourceWriter->appendCamera(camera, t); }, std::chrono::milliseconds(1), waitSeconds))
                throw stalled(sourceWriter->failure(), "the camera track");
            sample(recorder, t);
        }

        movieWriter->finish();
        sourceWriter->finish(seconds);
        // The shapes must be in the recorder before its finish(), whose result is the timeline
        // being saved. All of this is still inside the try, so an exception while saving also
        // removes the take.
        if (book)
            recorder.setCursorShapes(book->shapes());
        RecordingProject::save(recorder.finish(seconds), movie);
        if (book)
            book->save(movie);
    } catch (...) {
        // The writers let go of their files before the files go.
        movieWriter.reset();
        sourceWriter.reset();
        removeTake(movie);
        throw;
    }
}

QSize screenSize(QSize picture)
{
    // Scales the picture to a width of 2560, keeping its proportions. A width of 0 gives an
    // infinity or NaN here, which ends as height 0 and is refused by desktop().
    const double height = double(picture.height()) * 2560 / double(picture.width());
    // Beyond an int's reach the height is unusable anyway: keep it there without overflowing.
    const double whole = std::isfinite(height) ? std::trunc(std::min(height, 1e9)) : -1;
    // Rounds down to an even height: a 1366 by 768 picture gives 1439.3, then 1439, then 1438.
    return {2560, int(whole) / 2 * 2};
}

std::shared_ptr<PixelBuffer> phoneScreen(QSize size)
{
    std::optional<QString> photo;
    // If there is no photo of that name, the screen is drawn without one.
    if (const auto forest = PhotoBackground::named(u"forest"))
        photo = forest->url();
    return phoneScreen(size, photo);
}

std::shared_ptr<PixelBuffer> phoneScreen(QSize size, const std::optional<QString>& photo)
{
    const double W = size.width();
    const double H = size.height();
    auto buffer = blank(size);
    QImage canvas = over(*buffer);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The photo covers the canvas, centred; the same rectangle either way up.
    if (photo) {
        const QImage picture = QImageReader(*photo).read();
        if (!picture.isNull()) {
            // The larger ratio wins, so no edge stays bare and the excess is cut off. A 4000 by
            // 3000 photo on 1170 by 2532 is scaled by 0.844 to 3376 by 2532 and starts at x =
            // -1103.
            const double scale = std::max(W / picture.width(), H / picture.height());
            const QSizeF drawn(picture.width() * scale, picture.height() * scale);
            p.drawImage(QRectF(QPointF((W - drawn.width()) / 2, (H - drawn.height()) / 2), drawn), picture);
        }
    }
    // Darkens the photo by about a quarter (64 of 255) under the white text. With no readable
    // photo, this is the whole background.
    p.fillRect(QRectF(0, 0, W, H), QColor(0, 0, 0, 64));

    // Text at an origin given with y upwards: the origin is the lower left of the line box,
    // so the baseline lies the font's descent above it.
    auto text = [&](const QString& words, const QFont& font, auto originFor) {
        // The width is measured first and passed to the caller's function, which can centre the
        // words with it. Qt's fonts need a QGuiApplication to exist.
        const QFontMetricsF metrics(font);
        const QPointF origin = originFor(metrics.horizontalAdvance(words));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QPointF(origin.x(), H - origin.y() - metrics.descent()), words);
    };
    auto font = [](int pixels, bool bold) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(pixels);
        f.setWeight(bold ? QFont::Bold : QFont::Normal);
        return f;
    };
    // An origin of H - 420 puts the baseline 420 pixels from the top, less the descent, whatever
    // the height of the screen.
    text(QStringLiteral("Tuesday, 9 June"), font(64, true), [&](double width) { return QPointF((W - width) / 2, H - 420); });
    text(QStringLiteral("9:41"), font(300, true), [&](double width) { return QPointF((W - width) / 2, H - 760); });

    const QString notifications[] = {QStringLiteral("Kestrine  ·  Your recording is ready"),
                                     QStringLiteral("Messages  ·  Looks great, ship it!")};
    for (int k = 0; k < 2; ++k) {
        // The rectangle in y-up numbers, drawn through a flipped painter.
        const QRectF box(60, 420 - 220 * k, W - 120, 180);
        p.save();
        // The two calls together map y to H - y. At H = 2532 the first box, 420 to 600 from the
        // bottom, covers 1932 to 2112 from the top; the second sits 40 pixels below it.
        p.translate(0, H);
        p.scale(1, -1);
        QPainterPath rounded;
        rounded.addRoundedRect(box, 48, 48);
        p.fillPath(rounded, QColor::fromRgbF(1, 1, 1, 0.28f));
        p.restore();
        // Drawn after restore(), since text() turns y round itself and a flipped painter would
        // mirror the letters.
        text(notifications[k], font(46, false), [&](double) { return QPointF(box.x() + 50, box.center().y() - 28); });
    }
    p.end();
    return buffer;
}

QString exportTake(const QString& movie, const QString& clip, const EditSettings& settings)
{
    // Reads back what take() saved beside the movie; a take that can't be loaded stops here,
    // before any export.
    const auto studio = StudioSetup::load(movie);
    if (!studio)
        throw EditorError::cannotExport(QStringLiteral("no studio"));
    VideoEditor::exportEdit(movie, clip, settings, studio);
    return clip;
}

namespace {

LookStyle look(BackgroundKind background, double padding, double radius, double shadow)
{
    // Zoom speed and motion blur are the same for both clips, so their looks differ only in the
    // background and the card's numbers.
    LookStyle style;
    style.background = std::move(background);
    style.card = CardStyle{padding, radius, shadow, false};
    style.zoomSpeed = ZoomSpeed::medium;
    style.motionBlur = MotionBlur::medium;
    return style;
}

} // namespace

EditSettings desktopSettings()
{
    EditSettings settings(0, std::nullopt, OutputFormat::original, ReframeStyle::crop, 0.5, false);
    // The ids are new on each call, so two results never share them. The first zoom leaves its
    // point unset, the second fixes it.
    settings.zooms = std::vector<ZoomSegment>{
        ZoomSegment{QUuid::createUuid(), 1.5, 4.6, 2.0, std::nullopt},
        ZoomSegment{QUuid::createUuid(), 6.6, 8.6, 2.2, QPointF(0.85, 0.8)},
    };
    settings.cursor = CursorStyle{.size = 1.7, .smoothing = 0.65, .click = CursorStyle::ClickEffect::ring,
                                  .clickSound = false, .hideWhenIdle = false};
    settings.look = look(BackgroundKind::gradient(1), 0.06, 0.03, 0.6);
    return settings;
}

EditSettings phoneSettings()
{
    EditSettings settings(0, std::nullopt, OutputFormat::original, ReframeStyle::crop, 0.5, false);
    // No zooms, and no cursor style either, since the phone's take is recorded without a pointer.
    settings.zooms = std::vector<ZoomSegment>{};
    settings.look = look(BackgroundKind::photo(QStringLiteral("alpine-lake")), 0.05, 0.03, 0.7);
    return settings;
}

void desktop(const QString& folder, const QString& screenPicture)
{
    const Bitmap picture = platform::image::ImageFile::readFirstPicture(screenPicture);
    if (picture.isNull())
        throw EditorError::cannotExport(QStringLiteral("no screen picture"));
    const QSize screen = screenSize(QSize(picture.width(), picture.height()));
    // Also catches pictures of extreme shape: one of 100 by 1000 would need a height of 25600, and
    // a very flat one rounds down to 0.
    if (screen.height() < 2 || screen.height() > 8192)
        throw EditorError::cannotExport(QStringLiteral("unusable screen picture"));

    auto buffer = blank(screen);
    {
        // The inner block ends the painter and its view of the buffer before take() uses the
        // pixels.
        QImage canvas = over(*buffer);
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint(0, 0), screen), picture.toQImage());
    }
    const QDir out(folder);
    const QString movie = out.filePath(QStringLiteral("desktop-take.mov"));
    take(movie, buffer, QSizeF(screen), 9.5, false, scriptedPointer);
    // Only take() cleans up after itself: if the export fails, the finished take stays in the
    // folder.
    const QString clip = exportTake(movie, out.filePath(QStringLiteral("desktop-full.mp4")), desktopSettings());
    SmokeTest::printLine(QStringLiteral("DEMO desktop: ") + clip);
}

void iphone(const QString& folder)
{
    const QSize screen(1170, 2532);
    const QDir out(folder);
    const QString movie = out.filePath(QStringLiteral("iphone-take.mov"));
    // The device flag and noPointer go together: the flag leaves out the pointer's pictures and
    // style, the sampler its positions. Four seconds make 120 frames.
    take(movie, phoneScreen(screen), QSizeF(screen), 4, true, noPointer);
    const QString clip = exportTake(movie, out.filePath(QStringLiteral("iphone-full.mp4")), phoneSettings());
    SmokeTest::printLine(QStringLiteral("DEMO iphone: ") + clip);
}

bool make(const QString& folder, const QString& screenPicture)
{
    try {
        // A folder that already exists counts as success.
        if (!QDir().mkpath(folder))
            throw EditorError::cannotExport(QStringLiteral("the folder “%1” can't be made").arg(folder));
        // The desktop comes first: if it fails the phone clip isn't tried, and if the phone fails
        // the desktop files stay.
        desktop(folder, screenPicture);
        iphone(folder);
        return true;
    } catch (const std::exception& e) {
        SmokeTest::printLine(QStringLiteral("DEMO FAIL ") + QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace kestrine::DemoClips
