/*
 * Runs real capture takes from start to finish and turns each outcome into printed lines and a
 * status of 0 or 1. The takes share one path: build an engine, configure its outputs, choose
 * devices, start it, record, read the statistics, then stop the recording before the engine. A
 * failed step throws, and the entry point that started the take prints a FAIL line and returns 1.
 * Two takes write through a Report, which also keeps their lines for a text file. The project take
 * ends by exporting its own movie and measuring whether the pointer was drawn into it.
 */
#include "app/selfcheck/SmokeTest.h"

#include "app/capture/CaptureEngine.h"
#include "app/capture/DeviceCatalog.h"
#include "app/capture/MainThread.h"
#include "app/capture/ScreenCapture.h"
#include "core/audio/AudioMixdown.h"
#include "core/capture/CaptureError.h"
#include "core/capture/RecorderError.h"
#include "core/look/CursorMotion.h"
#include "core/look/SystemCursorBook.h"
#include "core/project/RecordingLibrary.h"
#include "core/project/RecordingProject.h"
#include "core/render/EditSettings.h"
#include "core/render/StudioSetup.h"
#include "core/render/VideoEditorExport.h"
#include "platform/capture/DeviceDiscovery.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/ScreenContent.h"
#include "platform/foundation/NumberText.h"
#include "platform/image/ImageFile.h"
#include "platform/image/PixelBuffer.h"
#include "platform/media/Asset.h"
#include "platform/media/Composition.h"
#include "platform/media/ImageGenerator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <thread>

namespace kestrine::SmokeTest {

using platform::capture::CaptureDevice;
using platform::image::Bitmap;
using platform::media::MediaTime;
using platform::media::MediaType;

namespace {

// The pattern must hold exactly one conversion for a double, such as "%.2f"; the argument is
// passed on without being matched to it.
QString format(const char* pattern, double value) { return QString::asprintf(pattern, value); }

// The text of whatever a step threw, as the user would read it.
QString describe(std::exception_ptr error)
{
    // An exception_ptr can be read only by throwing it again. It must not be null, which holds
    // here because the callers pass std::current_exception() from inside a catch block.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::shared_ptr<CaptureDevice> deviceFor(const QString& uniqueID)
{
    return platform::capture::deviceWithUniqueID(uniqueID);
}

// The first camera of `kind` in list order, else the first of the list.
std::optional<CameraInfo> firstCamera(const std::vector<CameraInfo>& cameras, CameraKind kind)
{
    for (const CameraInfo& camera : cameras)
        if (camera.kind == kind)
            return camera;
    // Tested before front(), which needs a list that is not empty.
    if (cameras.empty())
        return std::nullopt;
    return cameras.front();
}

// The first microphone whose name holds `word` (any case); with `orFirst`, else the first.
std::optional<MicrophoneInfo> microphoneNamed(const QString& word, bool orFirst)
{
    const std::vector<MicrophoneInfo> microphones = DeviceCatalog::microphones();
    for (const MicrophoneInfo& microphone : microphones)
        if (microphone.name.contains(word, Qt::CaseInsensitive))
            return microphone;
    // Reached when no name matched. The camera takes pass true and accept any microphone; the
    // screen pipeline passes false and would rather record without one.
    if (orFirst && !microphones.empty())
        return microphones.front();
    return std::nullopt;
}

// Null without a microphone. The takes hand the result to setMicrophone as it is and pass
// has_value() to startRecording, so the two calls agree on whether there is one.
std::shared_ptr<CaptureDevice> deviceOf(const std::optional<MicrophoneInfo>& microphone)
{
    return microphone ? deviceFor(microphone->id) : nullptr;
}

// The path without its last extension, used to name files beside the movie: "/a/take.one.mov"
// gives "/a/take.one".
QString baseOf(const QString& movie)
{
    const QFileInfo info(movie);
    return info.dir().filePath(info.completeBaseName());
}

// Entries are quoted but not escaped, so two entries read ["a", "b"] and an empty list reads [].
QString listText(const QStringList& entries)
{
    QStringList quoted;
    for (const QString& entry : entries)
        quoted << QLatin1Char('"') + entry + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QLatin1String(", ")) + QLatin1Char(']');
}

QString countsText(const std::vector<int>& counts)
{
    QStringList parts;
    for (int count : counts)
        parts << QString::number(count);
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

// "n/a" keeps a missing offset apart from a measured one of 0.000.
QString offsetText(const std::optional<double>& offset)
{
    return offset ? format("%.3f", *offset) : QStringLiteral("n/a");
}

// ---- Marker panels ----

// A plain coloured panel floating over the screen, as the program's floating panels float:
// frameless, above other windows, never taking focus, shown without activation.
class MarkerPanel {
public:
    // `frame` in global points with the origin at the top left.
    MarkerPanel(QRectF frame, QColor color, bool aboveAll)
    {
        // Widgets may be touched only on the main thread, while the takes sleep on the thread that
        // runs them, so building and hiding a panel both go through MainThread::run.
        MainThread::run([&] {
            Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                    | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
            // Asks to go past the window manager, which otherwise has a say in how windows are
            // stacked.
            if (aboveAll)
                flags |= Qt::X11BypassWindowManagerHint;
            widget_ = new QWidget(nullptr, flags);
            widget_->setAttribute(Qt::WA_ShowWithoutActivating);
            // A bare QWidget gets its colour by filling itself from the Window role of its
            // palette, so the panel needs no painting code of its own.
            widget_->setAutoFillBackground(true);
            QPalette palette = widget_->palette();
            palette.setColor(QPalette::Window, color);
            widget_->setPalette(palette);
            widget_->setGeometry(frame.toRect());
            widget_->show();
        });
    }
    // The panels stay until the process ends; only ordering out is asked of them.
    void hide()
    {
        MainThread::run([this] { widget_->hide(); });
    }

private:
    // Has no parent and is not deleted by this class, so the window outlives the MarkerPanel
    // object: a panel made on the stack stays on screen after its scope ends unless hide() was
    // called.
    QWidget* widget_ = nullptr;
};

// The main screen's frame in global points, origin top left; the zero rectangle without one.
QRectF mainScreenFrame()
{
    QRectF frame;
    // The block writes to a local that is returned right after, so this relies on run() coming
    // back only once the block has finished.
    MainThread::run([&] {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            frame = screen->geometry();
    });
    return frame;
}

// The 40 × 40 point square at the main screen's bottom-left corner.
QRectF cornerSquare()
{
    // For a screen of 1440 × 900 at the origin this gives (0, 860, 40, 40). QRectF's bottom is top
    // plus height, without the one less that QRect's has.
    const QRectF screen = mainScreenFrame();
    return {screen.left(), screen.bottom() - 40, 40, 40};
}

// A 240-point square, 40 points in from the left and bottom edges of the region: for 1440 × 900 at
// the origin it is (40, 620, 240, 240).
QRectF bubbleIn(const QRectF& region) { return {region.left() + 40, region.bottom() - 280, 240, 240}; }

std::uint32_t mainDisplay() { return platform::capture::Screens::mainDisplayID(); }

std::optional<CaptureEngine::Progress> statistics(CaptureEngine& engine) { return engine.progress(); }

// Missing statistics count as 0 frames, so they fail the frame checks in the takes instead of
// needing a check of their own.
int framesOf(const std::optional<CaptureEngine::Progress>& progress) { return progress ? progress->frames : 0; }


} // namespace

// ---- Harness ----

void printLine(const QString& line)
{
    // Written as UTF-8 bytes with an explicit length and flushed at once, so a line is out before
    // the next long wait even when stdout is a pipe and therefore buffered.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// An empty function falls back to printLine. The test comes before the move, so it still sees the
// function as it was given.
Report::Report(std::function<void(const QString&)> print) : print_(print ? std::move(print) : printLine) {}

void Report::note(const QString& line)
{
    print_(line);
    lines_ << line;
}

// The returned function holds a plain pointer to this report, so the report must outlive it and
// stay where it is.
Note Report::writer()
{
    return [this](const QString& line) { note(line); };
}

void Report::writeFile(const QString& output) const
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a half-written
    // report never replaces an older one. The name is added to the whole output name: "take.mov"
    // gives "take.mov.txt". When the file cannot be opened the method returns quietly; the lines
    // have already been printed.
    QSaveFile file(output + QLatin1String(".txt"));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(lines_.join(QLatin1Char('\n')).toUtf8());
    file.commit();
}

std::chrono::milliseconds waitSpan(double seconds)
{
    // Fractions of a millisecond are cut off and negative spans become zero: 0.0019 s gives 1 ms,
    // and -0.5 s gives 0.
    const auto milliseconds = static_cast<std::int64_t>(std::trunc(seconds * 1000));
    return std::chrono::milliseconds(std::max<std::int64_t>(milliseconds, 0));
}

void wait(double seconds)
{
    const auto span = waitSpan(seconds);
    if (span.count() > 0)
        std::this_thread::sleep_for(span);
}

int withReport(const QString& output, const char* name, void (*body)(const QString&, Report&))
{
    Report report;
    // Stays 1 until the body has returned, so a throw at any point leaves the failing status. The
    // report is written after the catch, which puts the FAIL line in the file too.
    int status = 1;
    try {
        body(output, report);
        status = 0;
    } catch (...) {
        report.note(QString::fromLatin1(name) + QStringLiteral(" FAIL: ") + describe(std::current_exception()));
    }
    report.writeFile(output);
    return status;
}

// ---- Camera take ----

namespace {

// Records one movie in two equal parts and changes the camera between them when a second one
// exists. Comparing the frame counts of the parts shows whether frames kept arriving after the
// change.
void record(double seconds, const std::optional<QString>& given)
{
    auto engine = CaptureEngine::make();
    engine->configureOutputs();

    const std::vector<CameraInfo> cameras = DeviceCatalog::cameras();
    QStringList listed;
    for (const CameraInfo& camera : cameras)
        listed << camera.name + QStringLiteral(" [") + rawValue(camera.kind) + QLatin1Char(']');
    printLine(QStringLiteral("cameras: ") + listed.join(QLatin1String(", ")));

    const bool wantsPhone = qEnvironmentVariable("KESTRINE_CAMERA") == QLatin1String("iphone");
    // The wish for a kind is a preference: firstCamera falls back to the first camera in the list
    // when none of that kind is there.
    const std::optional<CameraInfo> first = firstCamera(cameras, wantsPhone ? CameraKind::iPhone : CameraKind::builtIn);
    const auto firstDevice = first ? deviceFor(first->id) : nullptr;
    // Covers both an empty camera list and a listed camera whose device cannot be looked up,
    // before anything has been started.
    if (!firstDevice)
        throw CaptureError::noCamera();

    // The first camera with another id, whatever its kind. Setting KESTRINE_NO_SWITCH to "1"
    // leaves this empty, and the second part then stays on the first camera.
    std::optional<CameraInfo> target;
    if (qEnvironmentVariable("KESTRINE_NO_SWITCH") != QLatin1String("1"))
        for (const CameraInfo& camera : cameras)
            if (camera.id != first->id) {
                target = camera;
                break;
            }

    engine->setCamera(firstDevice);
    // Part of a microphone's name, matched in any case. A variable that is set to nothing matches
    // every name and so picks the first microphone.
    const QString micWord = qEnvironmentVariableIsSet("KESTRINE_MIC") ? qEnvironmentVariable("KESTRINE_MIC")
                                                                       : QStringLiteral("macbook");
    const std::optional<MicrophoneInfo> microphone = microphoneNamed(micWord, true);
    engine->setMicrophone(deviceOf(microphone));
    // The engine runs for two seconds before recording starts, so the recording does not begin at
    // the moment the devices are being started.
    engine->startRunning();
    wait(2);

    // Without a given path the movie goes to the temporary folder, named by the current second so
    // that runs at different times do not share a file.
    const QString output = given.value_or(QDir::temp().filePath(
        QStringLiteral("kestrine-smoke-%1.mov").arg(QDateTime::currentSecsSinceEpoch())));
    engine->startRecording(output, microphone.has_value(), false, std::nullopt, std::nullopt);
    printLine(QStringLiteral("recording to %1 with %2, mic: %3")
                  .arg(output, first->name, microphone ? microphone->name : QStringLiteral("none")));
    wait(seconds * 0.5);

    // The count at the halfway point is kept because the engine's figure covers the whole take;
    // the second part is found by subtracting this from the count at the end.
    const auto half = statistics(*engine);
    printLine(QStringLiteral("after %1: frames=%2 dropped=%3 lacking=%4")
                  .arg(first->name)
                  .arg(framesOf(half))
                  .arg(half ? half->droppedFrames : 0)
                  .arg(half ? half->lackingFrames : 0));
    const auto targetDevice = target ? deviceFor(target->id) : nullptr;
    if (targetDevice) {
        // The camera changes while the recording goes on: nothing is stopped or restarted, so both
        // parts belong to the same movie.
        engine->setCamera(targetDevice);
        printLine(QStringLiteral("switched to ") + target->name);
    } else {
        printLine(QStringLiteral("no iPhone camera found; staying on ") + first->name);
    }
    wait(seconds * 0.5);

    // Read while the take is still recording; all the figures printed below come from this one
    // reading.
    const auto end = statistics(*engine);
    if (end)
        printLine(QStringLiteral("audio: format=%1 received=%2 written=%3 dropped=%4 peak=%5 dBFS offsetVsVideo=%6")
                      .arg(end->audioFormat)
                      .arg(end->audioBuffersReceived)
                      .arg(end->audioBuffersWritten)
                      .arg(end->audioBuffersDropped)
                      .arg(format("%.1f", end->audioPeakDB))
                      .arg(end->audioOffset ? format("%.3f s", *end->audioOffset) : QStringLiteral("n/a")));
    const QString movie = engine->stopRecording();
    engine->stopRunning();

    // With 60 frames at the halfway point and 118 at the end, the second part has 58.
    const int secondPart = framesOf(end) - framesOf(half);
    printLine(QStringLiteral("after %1: frames=%2").arg(target ? target->name : first->name).arg(secondPart));
    // One frame is enough for each part to pass. The second part is judged only when there was a
    // camera to switch to.
    if (framesOf(half) < 1)
        throw RecorderError::writerFailed(QStringLiteral("no frames from ") + first->name);
    if (target && secondPart <= 0)
        throw RecorderError::writerFailed(QStringLiteral("no frames after switching to ") + target->name);
    printLine(QStringLiteral("SMOKE OK file=%1 seconds=%2 frames=%3 dropped=%4 skippedBlackWarmup=%5 lacking=%6")
                  .arg(movie, format("%.1f", end ? end->seconds : 0.0))
                  .arg(framesOf(end))
                  .arg(end ? end->droppedFrames : 0)
                  .arg(end ? end->skippedWarmupFrames : 0)
                  .arg(end ? end->lackingFrames : 0));
}

} // namespace

// Prints without a Report, so this take leaves no text file beside its movie. Catching everything
// keeps an exception from reaching the caller, who sees just the status.
int run(double seconds, const std::optional<QString>& output)
{
    try {
        record(seconds, output);
        return 0;
    } catch (...) {
        printLine(QStringLiteral("SMOKE FAIL: ") + describe(std::current_exception()));
        return 1;
    }
}

// ---- Screen pipeline ----

int screenPipeline(const QString& output)
{
    // Records a screen scene from a single picture made in memory, with no screen capture
    // involved. The verdict is OK when no step throws; the frame, audio and offset figures are
    // printed for the reader and not compared with limits.
    try {
        auto engine = CaptureEngine::make();
        engine->configureOutputs();
        const std::optional<MicrophoneInfo> microphone = microphoneNamed(QStringLiteral("macbook"), false);
        engine->setMicrophone(deviceOf(microphone));
        engine->startRunning();
        wait(1);
        // Removes the movie of an earlier run at the same path before recording there.
        QFile::remove(output);

        CaptureEngine::Composition composition;
        composition.scene = CaptureEngine::Scene::screen;
        composition.zoomLevel = std::nullopt;
        composition.background = CaptureEngine::Composition::Background::none();
        composition.card = CardStyle::standard();
        composition.cursor = CursorStyle{};
        const QSizeF size(2560, 1662);
        engine->startRecording(output, microphone.has_value(), false, size, composition);

        std::shared_ptr<platform::image::PixelBuffer> picture;
        // A failed allocation is turned into a null picture, so it ends in the same worded error
        // as a create() that returns nothing.
        try {
            picture = platform::image::PixelBuffer::create(platform::image::PixelFormat::BGRA, 2560, 1662);
        } catch (const std::bad_alloc&) {
        }
        if (!picture)
            throw RecorderError::writerFailed(QStringLiteral("no screen picture"));
        // The one picture of the take, stamped with the present time of the host clock. None
        // follows in the next five seconds, so the figures show what the engine makes of a screen
        // that does not change.
        engine->appendScreenFrame(picture, platform::capture::HostClock::now());
        wait(5);

        const auto progress = statistics(*engine);
        printLine(QStringLiteral("screen pipeline: frames=%1 seconds=%2 audioWritten=%3 offset=%4 lacking=%5")
                      .arg(framesOf(progress))
                      .arg(format("%.2f", progress ? progress->seconds : 0.0))
                      .arg(progress ? progress->audioBuffersWritten : 0)
                      .arg(offsetText(progress ? progress->audioOffset : std::nullopt))
                      .arg(progress ? progress->lackingFrames : 0));
        const QString movie = engine->stopRecording();
        engine->stopRunning();
        printLine(QStringLiteral("SCREEN PIPELINE OK file=") + movie);
        return 0;
    } catch (...) {
        printLine(QStringLiteral("SCREEN PIPELINE FAIL: ") + describe(std::current_exception()));
        return 1;
    }
}

// ---- Project check ----

namespace {

// Records the main display for about seven seconds with one manual zoom in the middle, then checks
// in turn the timeline, the separate source movie, the cursor data and the drawn pointer. Each
// check throws on failure, so the OK line is reached only when all of them passed.
void recordProject(const QString& output, Report& report)
{
    auto engine = CaptureEngine::make();
    engine->configureOutputs();
    // The camera is optional here: without one, or without its device, the take goes on with the
    // screen alone.
    if (const auto camera = firstCamera(DeviceCatalog::cameras(), CameraKind::builtIn))
        if (const auto device = deviceFor(camera->id))
            engine->setCamera(device);
    engine->startRunning();
    wait(2);

    // Stays until the process ends.
    new MarkerPanel(cornerSquare(), Qt::blue, false);

    auto capture = ScreenCapture::make();
    // Set before start(), so the first frame already has somewhere to go. The engine is captured
    // by value, which gives the callback a handle of its own.
    capture->onFrame = [engine](const auto& frame, const MediaTime& time) { engine->appendScreenFrame(frame, time); };
    const ScreenCapture::Started started = capture->start(ScreenSource::display(mainDisplay()), {});
    const QRectF region = started.region;
    // The region is known only once the capture has started, and the bubble is placed relative to
    // it. Both are set before recording begins.
    engine->setScreenRegion(region);
    engine->setBubbleFrame(bubbleIn(region));

    QFile::remove(output);
    // The project folder goes as well as the movie; otherwise data left by an earlier take at this
    // path could be mixed with the new one.
    QDir(RecordingProject::folder(output)).removeRecursively();

    CaptureEngine::Composition composition;
    composition.scene = CaptureEngine::Scene::screen;
    composition.zoomLevel = 2.0;
    composition.background = CaptureEngine::Composition::Background::none();
    composition.card = CardStyle::standard();
    // The source movie is recorded at the path sourceURL gives and looked up through the same
    // function below. The captured size serves as both the project's and the movie's size.
    composition.project = CaptureEngine::Composition::Project{RecordingProject::sourceURL(output), QSizeF(started.size)};
    composition.cursor = CursorStyle{};
    engine->startRecording(output, false, false, QSizeF(started.size), composition);

    // Two seconds of the whole screen, 2.5 s zoomed into its top-left quarter, and 2.5 s of the
    // whole screen again. Setting and clearing the zoom once is what the check for exactly one
    // manual zoom relies on.
    wait(2.0);
    engine->setManualZoom(QRectF(region.left(), region.top(), region.width() * 0.5, region.height() * 0.5));
    wait(2.5);
    engine->setManualZoom(std::nullopt);
    wait(2.5);

    // The source of frames stops first, then the recording, then the engine, so the capture is no
    // longer being asked for frames while the movie is finished.
    capture->stop();
    const QString movie = engine->stopRecording();
    engine->stopRunning();

    auto finished = engine->takeFinishedProject();
    if (!finished)
        throw RecorderError::writerFailed(QStringLiteral("no project"));
    const RecordingTimeline& timeline = finished->timeline;
    // Must come before checkDrawnCursor, which gets its studio from the movie's path and not from
    // this timeline object.
    RecordingProject::save(timeline, movie);

    QStringList zooms;
    for (const ZoomSegment& zoom : timeline.derivedZooms())
        zooms << QString::asprintf("%.2f-%.2f@%.1fx", zoom.start, zoom.end, zoom.level);
    const auto samples = qsizetype(timeline.sampleTimes.size());
    report.note(QStringLiteral("timeline: duration=%1 samples=%2 zooms=%3")
                    .arg(format("%.2f", timeline.duration))
                    .arg(samples)
                    .arg(listText(zooms)));

    const auto source = platform::media::FileAsset::make(RecordingProject::sourceURL(movie));
    const auto tracks = source->tracks(MediaType::video);
    QStringList sizes;
    for (const auto& track : tracks)
        sizes << QStringLiteral("%1x%2").arg(qint64(track.naturalSize.width())).arg(qint64(track.naturalSize.height()));
    const double sourceSeconds = source->duration().seconds();
    const double mainSeconds = platform::media::FileAsset::make(movie)->duration().seconds();
    report.note(QStringLiteral("source: tracks=%1 duration=%2 main=%3")
                    .arg(listText(sizes), format("%.2f", sourceSeconds), format("%.2f", mainSeconds)));

    // Wants two video tracks in the source, one manual zoom, and source and main movies that
    // differ by less than 0.3 s. More than 150 samples over the roughly seven seconds means about
    // 21 a second or better. Writing the duration test as a negated "less than" also rejects a
    // difference that is not a number.
    if (tracks.size() != 2 || samples <= 150 || timeline.manualZooms.size() != 1
        || !(std::fabs(sourceSeconds - mainSeconds) < 0.3))
        throw RecorderError::writerFailed(QStringLiteral("project incomplete"));

    // Saved before the pointer check for the same reason as the timeline: that check fails when
    // the studio loaded from the movie has no cursor sprites.
    if (finished->cursors)
        finished->cursors->save(movie);
    const bool drawn = timeline.cursorDrawn.value_or(false);
    const auto shapes = timeline.cursorShapes ? qsizetype(timeline.cursorShapes->size()) : 0;
    const auto ids = timeline.cursorShapeIDs ? qsizetype(timeline.cursorShapeIDs->size()) : 0;
    report.note(QStringLiteral("cursor: drawn=%1 shapes=%2 ids=%3/%4 pixelsPerPoint=%5")
                    .arg(drawn ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(shapes)
                    .arg(ids)
                    .arg(samples)
                    .arg(platform::shortestText(timeline.pixelsPerPoint.value_or(0))));
    // There must be one shape id for each sample, so that every pointer position has a shape to go
    // with it, and at least one shape for the ids to refer to.
    if (!drawn || !timeline.cursorShapes || shapes == 0 || !timeline.cursorShapeIDs || ids != samples)
        throw RecorderError::writerFailed(QStringLiteral("cursor data missing"));

    // Gets the report's writer, so its lines end up in the text file with the others.
    checkDrawnCursor(movie, timeline, report.writer());
    report.note(QStringLiteral("PROJECT OK file=") + movie);
}

} // namespace

int project(const QString& output) { return withReport(output, "PROJECT", recordProject); }

// ---- Drawn-pointer check ----

namespace {

// Patches are compared at 20 × 20 points, 400 in all, whatever their size in pixels.
constexpr int grid = 20;

// The brightness at a normalised point; points beyond the frame read its last row or column.
double brightness(const Bitmap& frame, double x, double y)
{
    const int w = frame.width();
    const int h = frame.height();
    // A position of exactly 1 would fall one past the end: on a frame 1920 wide it gives column
    // 1920, which the clamp brings back to 1919. Positions below 0 read column 0 in the same way.
    const int column = std::clamp(int(std::trunc(w * x)), 0, w - 1);
    const int row = std::clamp(int(std::trunc(h * y)), 0, h - 1);
    const std::uint8_t* p = frame.pixel(column, row);
    // The plain mean of the three colour bytes, from 0 to 255. Since all three weigh the same,
    // their order does not matter.
    return (double(p[0]) + double(p[1]) + double(p[2])) / 3.0;
}

void checkFrame(const Bitmap& frame)
{
    // Keeps out empty frames before measurePatches divides by the width and height.
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        throw RecorderError::writerFailed(QStringLiteral("no frame"));
    // Rows of 4 × width bytes: the byte count must fit a signed 64-bit integer.
    if (double(frame.width()) * double(frame.height()) * 4.0 >= double(std::numeric_limits<std::int64_t>::max()))
        throw RecorderError::writerFailed(QStringLiteral("frame too large"));
}

// A close-up square of `side` pixels placing the pointer a third of the side from its left and
// top edges, cut to the frame; skipped without a word when it cannot be made.
void writeCloseUp(const Bitmap& frame, QPointF at, double side, const QString& path)
{
    const QRectF square(frame.width() * at.x() - side / 3, frame.height() * at.y() - side / 3, side, side);
    // toAlignedRect grows the square outwards to whole pixels, so the result is cut to the frame a
    // second time before it is used for copying.
    const QRect cut = square.intersected(QRectF(0, 0, frame.width(), frame.height())).toAlignedRect()
                          .intersected(QRect(0, 0, frame.width(), frame.height()));
    if (cut.isEmpty())
        return;
    // The close-ups are only there to be looked at, so a failure to write one does not change the
    // verdict.
    try {
        platform::image::ImageFile::writePNG(Bitmap::fromQImage(frame.toQImage().copy(cut)), path);
    } catch (const std::exception&) {
    }
}

} // namespace

// Compares the two pictures in one patch at the pointer and in another away from it. Positions are
// fractions of the frame, so the pictures may differ in pixel size. The second patch shows how
// much the pictures differ without a pointer, for instance through encoding.
PatchMeasure measurePatches(const Bitmap& source, const Bitmap& exported, QPointF at, double pixelsPerPoint)
{
    checkFrame(source);
    checkFrame(exported);
    // The patch is 14 × 20 points. At 2 pixels per point on a source 2560 wide, its width is 28 /
    // 2560, about 0.011 of the frame.
    const double patchWidth = 14 * pixelsPerPoint / source.width();
    const double patchHeight = 20 * pixelsPerPoint / source.height();
    auto sum = [&](double x0, double y0) {
        double total = 0;
        for (int r = 0; r < grid; ++r)
            for (int c = 0; c < grid; ++c) {
                const double x = x0 + c * patchWidth / grid;
                const double y = y0 + r * patchHeight / grid;
                total += std::fabs(brightness(source, x, y) - brightness(exported, x, y));
            }
        return total / (grid * grid);
    };
    // The other patch is moved by 0.4 across and 0.3 down and wrapped at 0.9, which leaves room
    // for it before the right and bottom edges. A pointer at (0.3, 0.75) is compared with (0.7,
    // 0.15).
    return {sum(at.x(), at.y()), sum(std::fmod(at.x() + 0.4, 0.9), std::fmod(at.y() + 0.3, 0.9))};
}

// The factor scales with the general difference between the pictures, and the 8 keeps tiny
// differences from passing when the rest matches: with 2 elsewhere the pointer patch must exceed
// 14, with 0 it must exceed 8.
bool pointerStandsOut(const PatchMeasure& measure) { return measure.difference > 3 * measure.elsewhere + 8; }

// Exports the movie with a large pointer and compares the picture at 1 s with the screen-only
// picture at the same time. Where the pointer was drawn, the two must differ clearly more than
// elsewhere. Throws when they do not, or when the studio lacks what drawing needs.
void checkDrawnCursor(const QString& movie, const RecordingTimeline& timeline, const Note& note)
{
    const std::optional<QPointF> sampled = timeline.cursor(1.0, 0);
    // Without a pointer position there is nothing to compare. The check then returns normally, and
    // the project take can still end in OK.
    if (!sampled) {
        note(QStringLiteral("cursor: the mouse was off the recorded display at 1 s; drawing check skipped"));
        return;
    }
    const double pixelsPerPoint = timeline.pixelsPerPoint.value_or(2.0);
    const auto studio = StudioSetup::load(movie);
    const RecorderError cannotDraw = RecorderError::writerFailed(QStringLiteral("studio can't draw the cursor"));
    if (!studio || !studio->timeline().cursorDrawn.value_or(false) || !studio->cursorSprites())
        throw cannotDraw;
    const auto screen = studio->screenOnly();
    if (!screen)
        throw cannotDraw;

    EditSettings settings(0, std::nullopt, OutputFormat::original, ReframeStyle::crop, 0.5, false);
    // With no zooms, a fraction of the frame names the same place in the export as in the source,
    // which the patch comparison depends on. The pointer is set to size 3 without smoothing, click
    // effects or hiding, so it is big, near its samples and present at 1 s.
    settings.zooms = std::vector<ZoomSegment>{};
    settings.cursor = CursorStyle{.size = 3, .smoothing = 0, .click = CursorStyle::ClickEffect::none,
                                  .clickSound = false, .hideWhenIdle = false};
    // Where the pointer is at 1 s: between the samples on either side, as the export moves it.
    // A take on a busy machine may have its samples a third of a second apart; the sample before
    // 1 s can then lie a pointer's length behind the place the export rightly draws it.
    std::optional<QPointF> at = sampled;
    // If no path can be made, or it has no frame at 1 s, the sampled position from above stays in
    // use.
    if (const std::optional<CursorPath> path = CursorPath::make(timeline, *settings.cursor))
        if (const std::optional<CursorFrame> frame = path->frame(1.0))
            at = frame->point;
    const QString base = baseOf(movie);
    const QString exportPath = base + QStringLiteral(".cursor.mp4");
    VideoEditor::exportEdit(movie, exportPath, settings, studio);

    // 600 units at 600 to the second, which is 1 s: the moment the pointer position was taken for.
    const MediaTime sample(600, 600);
    auto frameOf = [&sample](std::shared_ptr<const platform::media::Asset> asset) {
        platform::media::ImageGenerator generator(std::move(asset));
        // Zero tolerance on both sides asks for the picture at exactly this time. A neighbouring
        // frame could show the pointer, or the screen beneath it, in another place.
        generator.setRequestedTimeToleranceBefore(MediaTime(0, 600));
        generator.setRequestedTimeToleranceAfter(MediaTime(0, 600));
        return generator.image(sample);
    };
    const Bitmap source = frameOf(screen);
    const Bitmap exported = frameOf(platform::media::FileAsset::make(exportPath));

    const PatchMeasure measure = measurePatches(source, exported, *at, pixelsPerPoint);
    note(QString::asprintf("cursor: at (%.3f, %.3f) patch difference %.1f, elsewhere %.1f (0-255)", at->x(), at->y(),
                           measure.difference, measure.elsewhere));

    // A square of 60 points: 120 pixels at 2 pixels per point. For the export it is scaled by the
    // ratio of the widths, so on a source 2560 wide and an export 1920 wide it becomes 90 and
    // shows the same part of the picture.
    const double side = 60 * pixelsPerPoint;
    // Written before the verdict, so the close-ups are there to look at when the check fails as
    // well.
    writeCloseUp(source, *at, side, base + QStringLiteral(".screen-crop.png"));
    writeCloseUp(exported, *at, side * exported.width() / source.width(), base + QStringLiteral(".export-crop.png"));

    if (!pointerStandsOut(measure))
        throw RecorderError::writerFailed(QStringLiteral("the drawn cursor isn't visible in the export"));
}

// ---- Scene switch ----

namespace {

// Records one movie in three parts of about four seconds each, camera, screen and camera again,
// changing the scene while the recording runs. Each part must bring enough frames of its own.
void recordSwitch(const QString& output, Report& report)
{
    auto engine = CaptureEngine::make();
    engine->configureOutputs();
    const std::optional<CameraInfo> camera = firstCamera(DeviceCatalog::cameras(), CameraKind::builtIn);
    const auto cameraDevice = camera ? deviceFor(camera->id) : nullptr;
    if (!cameraDevice)
        throw CaptureError::noCamera();
    engine->setCamera(cameraDevice);
    const std::optional<MicrophoneInfo> microphone = microphoneNamed(QStringLiteral("macbook"), true);
    engine->setMicrophone(deviceOf(microphone));
    engine->startRunning();
    wait(2);
    QFile::remove(output);

    // "1", "gradient" and "photo" choose a background from the start. "toggle" matches none of the
    // branches below, so the take starts without a background and gets the wallpaper during the
    // screen part.
    const QString backdrop = qEnvironmentVariable("KESTRINE_BACKDROP");
    const bool systemAudio = qEnvironmentVariable("KESTRINE_SYSTEM_AUDIO") == QLatin1String("1");
    const ScreenSource display = ScreenSource::display(mainDisplay());
    using Background = CaptureEngine::Composition::Background;
    const auto desktop = ScreenCapture::wallpaper(display, 2560);
    // The gradient stands in when the desktop picture cannot be had.
    const Background wallpaper = desktop ? Background::wallpaper(*desktop) : Background::gradient();
    CardStyle framed;
    framed.padding = 0.12;
    framed.radius = 0.04;
    framed.shadow = 0.6;

    CaptureEngine::Composition composition;
    composition.scene = CaptureEngine::Scene::camera;
    composition.zoomLevel = std::nullopt;
    composition.background = Background::none();
    composition.card = CardStyle::standard();
    if (backdrop == QLatin1String("1")) {
        composition.background = wallpaper;
    } else if (backdrop == QLatin1String("gradient")) {
        composition.background = Background::look(BackgroundKind::gradient(1));
        composition.card = framed;
    } else if (backdrop == QLatin1String("photo")) {
        composition.background = Background::look(BackgroundKind::photo(QStringLiteral("alpine-lake")));
        composition.card = framed;
    }
    composition.cursor = CursorStyle{};
    engine->startRecording(output, microphone.has_value(), systemAudio, std::nullopt, composition);

    QString word = QStringLiteral("off");
    if (backdrop == QLatin1String("1"))
        word = ScreenCapture::wallpaper(display, 2560) ? QStringLiteral("wallpaper") : QStringLiteral("gradient");
    report.note(QStringLiteral("camera: %1, mic: %2, background: %3")
                    .arg(camera->name, microphone ? microphone->name : QStringLiteral("none"), word));
    wait(4.0);
    const int f1 = framesOf(statistics(*engine));
    report.note(QStringLiteral("after camera part: frames=%1").arg(f1));

    MarkerPanel small(cornerSquare(), Qt::blue, false);
    auto capture = ScreenCapture::make();
    capture->onFrame = [engine](const auto& frame, const MediaTime& time) { engine->appendScreenFrame(frame, time); };
    // The audio flag and both callbacks are set before start(), so the capture begins with its
    // full setup.
    capture->capturesSystemAudio = systemAudio;
    capture->onAudio = [engine](const auto& buffer) { engine->appendSystemAudio(buffer); };
    const ScreenCapture::Started started = capture->start(display, {});
    const QRectF region = started.region;
    // Region and bubble are handed over before the scene changes, so the screen part starts with
    // its geometry in place.
    engine->setScreenRegion(region);
    engine->setBubbleFrame(bubbleIn(region));
    engine->setScene(CaptureEngine::Scene::screen);
    report.note(QStringLiteral("screen: %1x%2 region=(%3, %4, %5, %6)")
                    .arg(started.size.width())
                    .arg(started.size.height())
                    .arg(platform::shortestText(region.x()), platform::shortestText(region.y()),
                         platform::shortestText(region.width()), platform::shortestText(region.height())));

    const QRectF screen = mainScreenFrame();
    // A 400-point square around the centre of the screen, shown while the capture is already
    // running.
    MarkerPanel large(QRectF(screen.center().x() - 200, screen.center().y() - 200, 400, 400), Qt::red, true);
    wait(2.0);

    // A missing frame is noted and does not fail the take. The picture goes beside the movie, so
    // "take.mov" gives "take.png".
    if (const auto frame = engine->currentFrame()) {
        const QString picture = baseOf(output) + QStringLiteral(".png");
        Snapshot::writePNG(*frame, picture);
        report.note(QStringLiteral("screenshot: %1x%2 %3")
                        .arg(frame->width())
                        .arg(frame->height())
                        .arg(QFileInfo(picture).fileName()));
    } else {
        report.note(QStringLiteral("screenshot: no frame"));
    }
    if (backdrop == QLatin1String("toggle")) {
        engine->setBackground(wallpaper);
        report.note(QStringLiteral("background switched on mid-take"));
    }
    // A quarter of the region's width and height, starting 60 points in from its top-left corner:
    // 360 × 225 points for a region of 1440 × 900.
    engine->setManualZoom(QRectF(region.left() + 60, region.top() + 60, region.width() * 0.25, region.height() * 0.25));
    report.note(QStringLiteral("manual zoom set"));
    wait(2.0);

    large.hide();
    small.hide();
    // Read before the scene goes back to the camera, so the frames up to here count for the screen
    // part.
    const int f2 = framesOf(statistics(*engine));
    report.note(QStringLiteral("after screen part: frames=%1").arg(f2));
    engine->setScene(CaptureEngine::Scene::camera);
    wait(4.0);

    capture->stop();
    const auto end = statistics(*engine);
    const int f3 = framesOf(end);
    report.note(QStringLiteral("after camera again: frames=%1 seconds=%2 dropped=%3 audioWritten=%4 offset=%5 lacking=%6")
                    .arg(f3)
                    .arg(format("%.2f", end ? end->seconds : 0.0))
                    .arg(end ? end->droppedFrames : 0)
                    .arg(end ? end->audioBuffersWritten : 0)
                    .arg(offsetText(end ? end->audioOffset : std::nullopt))
                    .arg(end ? end->lackingFrames : 0));
    const QString movie = engine->stopRecording();
    engine->stopRunning();

    // Mixing works on the movie file, so it waits until the recording has stopped. Its result is
    // noted and does not decide the verdict.
    if (systemAudio) {
        report.note(QStringLiteral("computer audio buffers: written=%1 dropped=%2")
                        .arg(end ? end->systemAudioWritten : 0)
                        .arg(end ? end->systemAudioDropped : 0));
        const bool mixed = AudioMixdown::flatten(movie);
        report.note(QStringLiteral("mixed: ") + (mixed ? QStringLiteral("true") : QStringLiteral("false")));
    }

    // The counts run through the whole take, so each part is the difference to the one before:
    // 120, 240 and 358 give 120, 120 and 118. A part needs at least 61 frames, a little over 15 a
    // second across four seconds. The error lists all three parts, whichever one fell short.
    const std::vector<int> parts{f1, f2 - f1, f3 - f2};
    for (int part : parts)
        if (part < 61)
            throw RecorderError::writerFailed(QStringLiteral("too few frames per part: ") + countsText(parts));
    report.note(QStringLiteral("SWITCH OK file=%1 framesPerPart=%2").arg(movie, countsText(parts)));
}

} // namespace

int sceneSwitch(const QString& output) { return withReport(output, "SWITCH", recordSwitch); }

} // namespace kestrine::SmokeTest
