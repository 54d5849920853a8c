/*
 * Exercises an attached device's screen twice over: a probe that runs the screen capture alone and
 * returns report lines, and a full take that goes from capture through the recording engine to a
 * saved project and an edited export. Both start by waiting for a device. The probe tells its
 * outcome in its last line, while the take throws at the first thing that is wrong. In the take
 * the capture's callbacks push frames and sound into the engine, so the engine is set up and
 * running before the capture starts, and the project has to be on disk before the editor can open
 * the movie.
 */
#include "app/selfcheck/DeviceChecks.h"

#include "app/capture/CaptureEngine.h"
#include "app/capture/DeviceCatalog.h"
#include "app/capture/DeviceScreen.h"
#include "app/capture/ScreenCapture.h"
#include "app/selfcheck/SmokeTest.h"
#include "core/capture/RecorderError.h"
#include "core/project/RecordingProject.h"
#include "core/render/EditSettings.h"
#include "core/render/StudioSetup.h"
#include "core/render/VideoEditorExport.h"
#include "platform/capture/DeviceDiscovery.h"
#include "platform/image/ImageFile.h"
#include "platform/media/Asset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>

namespace kestrine {

using platform::media::MediaTime;
using platform::media::MediaType;

namespace Entry {

// The verdict rests only on whether start() gave a first frame size. The frame and sound counts
// are there to be read and fail nothing, so a device that sends a picture but no sound still ends
// in "DEVICE OK".
QStringList probeDeviceScreen(const QString& folder)
{
    QStringList report;
    const auto device = DeviceScreens::waitForDevice(15);
    if (!device) {
        report << QStringLiteral("DEVICE NONE");
        return report;
    }
    report << QStringLiteral("device: %1 model=%2 id=%3").arg(device->localizedName(), device->modelID(), device->uniqueID());

    // Written on the capture's sound queue while the body sleeps.
    struct Sound {
        // Guards both fields below: the callback changes them together and the report reads them
        // together.
        std::mutex lock;
        int buffers = 0;
        // Describes the latest buffer. It stays empty until one arrives, so a silent capture
        // reports "audio buffers: 0" with nothing after it.
        QString format;
    };
    // Shared with the callback, which keeps its own reference, so the block lives for as long as
    // the capture holds the callback.
    auto sound = std::make_shared<Sound>();
    auto capture = std::make_shared<DeviceScreenCapture>();
    capture->onAudio = [sound](const std::shared_ptr<const platform::media::AudioBuffer>& buffer) {
        const auto& format = buffer->format;
        const std::lock_guard guard(sound->lock);
        ++sound->buffers;
        // Bits are worked out from the bytes of one sample: 4 bytes give "32-bit", 2 bytes give
        // "16-bit".
        sound->format = QStringLiteral("%1 Hz %2 ch %3-bit")
                            .arg(format.sampleRate)
                            .arg(format.channelCount)
                            .arg(format.bytesPerSample() * 8);
    };
    // Empty means the capture started but gave no first frame, which ends in "DEVICE NO FRAMES". A
    // capture that cannot start throws instead and ends in "DEVICE FAIL".
    std::optional<QSize> first;
    try {
        first = capture->start(device, true, 10);
    } catch (const std::exception& e) {
        report << QStringLiteral("DEVICE FAIL ") + QString::fromUtf8(e.what());
        return report;
    }
    report << (first ? QStringLiteral("first frame: %1x%2").arg(first->width()).arg(first->height())
                     : QStringLiteral("first frame: none"));
    SmokeTest::wait(5);
    {
        // The scope ends before stop() is called, so a callback waiting for this lock can finish
        // while the capture shuts down.
        const std::lock_guard guard(sound->lock);
        report << QStringLiteral("frames in ~5 s: %1, audio buffers: %2 %3")
                      .arg(capture->frames())
                      .arg(sound->buffers)
                      .arg(sound->format);
    }
    // The picture is an extra: a failure to write it is dropped and leaves the verdict as it is.
    if (const auto latest = capture->latest()) {
        try {
            platform::image::ImageFile::writePNG(latest, QDir(folder).filePath(QStringLiteral("device-frame.png")));
        } catch (const std::exception&) {
        }
    }
    capture->stop();
    report << (first ? QStringLiteral("DEVICE OK") : QStringLiteral("DEVICE NO FRAMES"));
    return report;
}

} // namespace Entry

namespace SmokeTest {

namespace {

// Records about 7 s of the device through the engine, saves the project, reads the movie back and
// exports an edited copy. Each stage needs the result of the one before, so the first exception
// ends the check.
void recordDevice(const QString& output, Report& report)
{
    const auto device = DeviceScreens::waitForDevice(15);
    if (!device)
        throw RecorderError::writerFailed(QStringLiteral("no iPhone/iPad connected"));
    report.note(QStringLiteral("device: ") + device->localizedName());

    auto engine = CaptureEngine::make();
    engine->configureOutputs();
    // Only the first built-in camera is considered: the break is reached even when that camera
    // cannot be opened, and the take then goes on without setting one.
    for (const CameraInfo& camera : DeviceCatalog::cameras())
        if (camera.kind == CameraKind::builtIn) {
            if (const auto cameraDevice = platform::capture::deviceWithUniqueID(camera.id))
                engine->setCamera(cameraDevice);
            break;
        }
    engine->startRunning();
    wait(2);

    auto capture = ScreenCapture::make();
    capture->capturesSystemAudio = true;
    // Both callbacks are in place before start(), so the first frames and sound already have
    // somewhere to go.
    capture->onFrame = [engine](const auto& frame, const MediaTime& time) { engine->appendScreenFrame(frame, time); };
    capture->onAudio = [engine](const auto& buffer) { engine->appendSystemAudio(buffer); };
    const ScreenCapture::Started started = capture->start(ScreenSource::device(device->uniqueID()), {});
    report.note(QStringLiteral("screen: %1x%2").arg(started.size.width()).arg(started.size.height()));
    engine->setScreenRegion(std::nullopt);
    engine->setBubbleFrame(std::nullopt);
    // Leftovers of an earlier run are cleared first, so an old movie or project cannot pass for
    // the result of this take.
    QFile::remove(output);
    QDir(RecordingProject::folder(output)).removeRecursively();

    CaptureEngine::Composition composition;
    composition.scene = CaptureEngine::Scene::screen;
    composition.zoomLevel = std::nullopt;
    composition.background = CaptureEngine::Composition::Background::look(BackgroundKind::gradient(1));
    composition.card = CardStyle{.padding = 0.07, .radius = 0.03, .shadow = 0.6, .device = true};
    // The project gets the screen's own pixel size as the capture reported it, not the 1920 × 1080
    // of the composed movie.
    composition.project = CaptureEngine::Composition::Project{RecordingProject::sourceURL(output), QSizeF(started.size)};
    composition.cursor = CursorStyle{};
    engine->startRecording(output, false, true, QSizeF(1920, 1080), composition);
    wait(7.0);

    // The recording is stopped while the capture still delivers; the capture follows, and the
    // engine that receives its frames goes last.
    const QString movie = engine->stopRecording();
    capture->stop();
    engine->stopRunning();

    const auto finished = engine->takeFinishedProject();
    if (!finished)
        throw RecorderError::writerFailed(QStringLiteral("no project"));
    // Must come before StudioSetup::load below, which opens the project by the movie's path.
    RecordingProject::save(finished->timeline, movie);
    if (finished->backdrop)
        platform::image::ImageFile::writePNG(*finished->backdrop, RecordingProject::backdropURL(movie));

    // From here the take is judged by the movie read back from disk. Without a video track the
    // size becomes 0 × 0, which fails the size test at the end instead of reaching into an empty
    // list.
    const auto asset = platform::media::Asset::make(movie);
    const auto video = asset->tracks(MediaType::video);
    const QSizeF size = video.empty() ? QSizeF(0, 0) : video.front().naturalSize;
    const auto sound = asset->tracks(MediaType::audio);
    const double seconds = asset->duration().seconds();
    // A timeline that does not say counts as having no device frame, and so fails the check.
    const bool deviceFrame = finished->timeline.deviceFrame.value_or(false);
    report.note(QStringLiteral("video: %1x%2 %3 s, sound tracks: %4, deviceFrame=%5")
                    .arg(qint64(size.width()))
                    .arg(qint64(size.height()))
                    .arg(QString::asprintf("%.1f", seconds))
                    .arg(sound.size())
                    .arg(deviceFrame ? QStringLiteral("true") : QStringLiteral("false")));

    const auto studio = StudioSetup::load(movie);
    if (!studio)
        throw RecorderError::writerFailed(QStringLiteral("no studio"));
    EditSettings settings(0, std::nullopt, OutputFormat::original, ReframeStyle::crop, 0.5, false);
    // Differs from the recorded look on purpose of the edit: another gradient, a smaller radius
    // and a card without the device frame.
    settings.look = LookStyle{.background = BackgroundKind::gradient(2),
                              .card = CardStyle{.padding = 0.07, .radius = 0.025, .shadow = 0.55, .device = false},
                              .zoomSpeed = ZoomSpeed::medium,
                              .motionBlur = MotionBlur::medium};
    // The copy lands beside the movie, and only the last suffix is replaced: "a.b.mov" gives
    // "a.b.edit.mp4".
    const QFileInfo info(movie);
    const QString edited = VideoEditor::exportEdit(
        movie, info.dir().filePath(info.completeBaseName() + QStringLiteral(".edit.mp4")), settings, studio);
    report.note(QStringLiteral("editor export OK: ") + QFileInfo(edited).fileName());

    // Tested last, so that the measurements and the export are already in the report when a take
    // is turned down. The size must be exactly 1920 × 1080, the size given to startRecording.
    if (!deviceFrame || size != QSizeF(1920, 1080) || sound.empty())
        throw RecorderError::writerFailed(QStringLiteral("unexpected result"));
    report.note(QStringLiteral("DEVICE TAKE OK file=") + movie);
}

} // namespace

int device(const QString& output) { return withReport(output, "DEVICE TAKE", recordDevice); }

} // namespace SmokeTest

} // namespace kestrine
