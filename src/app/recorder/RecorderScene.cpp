// The take's scene (camera or screen), the live zoom into a picked area, screenshots with their
// confirmation on the bar, the bar as a dock before a take, and the live picture of an attached
// device's screen during one.
#include "app/recorder/RecorderModel.h"

#include "core/project/RecordingLibrary.h"
#include "core/project/ZoomArea.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Workspace.h"
#include "platform/image/Image.h"
#include "platform/log/AppLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace kestrine {

namespace {

// The longer side of the live picture of an attached device's screen.
constexpr double livePreviewMaxSide = 900;
// A picked area must zoom in further than this to be applied.
constexpr double smallestZoomLevel = 1.01;
// Seconds a text set by flashBar stays on the bar, counted from the latest message.
constexpr double barMessageSeconds = 2.5;

} // namespace

// ---- Scene ----

void RecorderModel::toggleScene()
{
    setMode(mode_ == RecordingMode::screen ? RecordingMode::camera : RecordingMode::screen);
}

// Switches the scene of a running take. Going to the camera completes within this call; going to
// the screen may have to wait for a capture to start, so the busy flag is held until that answer
// comes.
void RecorderModel::switchScene(RecordingMode to)
{
    // The switch runs after the request: by then the take may have ended, or another switch or
    // a stop may be under way. Nothing waits for them.
    if (!isRecording_ || !canSwitchScene_)
        return;
    if (isBusy_) {
        AppLog::write(QStringLiteral("mode -> %1 ignored: busy").arg(rawValue(to)));
        return;
    }
    if (mode_ == to)
        return;
    if (to == RecordingMode::camera) {
        // 1.
        if (!cameraEnabled_ || !selectedCameraID_) {
            // Refused before anything has changed: the take stays on the screen with its zoom and
            // any open picker as they were.
            AppLog::write(QStringLiteral("mode -> camera ignored: camera off"));
            show(Notice::Kind::warning, QStringLiteral("The camera is off, so the video can't switch to it."));
            return;
        }
        // 2.-3.
        cancelZoomPicker();
        // The zoom box marks a part of the screen picture, so it is dropped before the camera
        // scene starts. A later return to the screen then begins unzoomed.
        services_.engine->setManualZoom(std::nullopt);
        setIsBoxZoomed(false);
        // 4.-5.
        services_.engine->setScene(CaptureEngine::Scene::camera);
        assignMode(RecordingMode::camera);
        // 6.
        showMainWindow();
        // 7.
        AppLog::write(QStringLiteral("scene -> camera at ") + formatDuration(elapsed_));
        return;
    }

    // 1.-2.
    setIsBusy(true);
    // The mode changes before the capture is known to work, and the failure branch below puts it
    // back. The busy flag set just above turns away a second switch in between.
    assignMode(RecordingMode::screen);
    // The capture may answer after the model is gone. The callbacks hold this pointer, which is
    // then null, and not a bare this.
    QPointer<RecorderModel> self(this);
    const auto showScreen = [self] {
        if (!self)
            return;
        RecorderModel& model = *self;
        // 5.
        if (!model.screenSource_.asDevice()) {
            // The engine gets the bubble's frame, or none without a visible bubble, before the
            // scene changes. For an attached device this is left out and the main window stays as
            // it is.
            model.services_.engine->setBubbleFrame(model.bubble_ ? model.bubble_->globalFrame() : std::nullopt);
            model.hideMainWindow();
        }
        // 6.-7.
        model.services_.engine->setScene(CaptureEngine::Scene::screen);
        AppLog::write(QStringLiteral("scene -> screen at %1 source=%2").arg(formatDuration(model.elapsed_), model.screenSourceTitle()));
        // 8.
        model.setIsBusy(false);
    };
    // 3.
    if (!screenCapture_) {
        // Without a running capture the rest waits for its first answer. A size means it started;
        // none means it failed.
        startScreenCapture([self, showScreen](std::optional<QSizeF> size) {
            if (!self)
                return;
            if (!size) {
                // The engine's scene was not touched yet, so only the mode and the busy flag need
                // undoing and the take goes on with the camera.
                self->assignMode(RecordingMode::camera);
                self->setIsBusy(false);
                return;
            }
            showScreen();
        });
        return;
    }
    // 4.
    if (!screenSource_.asDevice())
        hud_->show(*this);
    // With a capture already running nothing has to be awaited, so the busy flag is cleared again
    // before this call returns.
    showScreen();
}

// ---- Zoom ----

void RecorderModel::zoomIn()
{
    // 1.
    if (!isRecording_ || !canSwitchScene_ || mode_ != RecordingMode::screen || !captureRegion_)
        return;
    // 2.
    if (zoomSelector_->hasPanel()) {
        // A second request while the picker has its panel closes it, so the same command opens and
        // cancels.
        cancelZoomPicker();
        return;
    }
    // 3.
    const QRectF region = *captureRegion_;
    QPointer<RecorderModel> self(this);
    zoomSelector_->show(region, zoomLevel_,
        [self](double level) {
            if (self)
                self->setZoomLevel(level);
        },
        [self, region](std::optional<QRectF> box) {
            // The picker can stay open while the take ends or the scene changes, so both are
            // tested again here. A cancelled picker gives no box and leaves an earlier zoom in
            // place.
            if (!self || !box || !self->isRecording_ || self->mode_ != RecordingMode::screen)
                return;
            RecorderModel& model = *self;
            const double level = ZoomArea::level(*box, region);
            // A box that hardly zooms counts as the whole region: level 1.005 ends the current
            // zoom, while 1.5 goes on and is applied.
            if (level <= smallestZoomLevel) {
                model.zoomOut();
                return;
            }
            model.services_.engine->setManualZoom(*box);
            model.setIsBoxZoomed(true);
            AppLog::write(QStringLiteral("zoom %1 at %2").arg(ZoomArea::label(level), formatDuration(model.elapsed_)));
        });
}

// Closes an open picker even when nothing is zoomed. The engine and the log are touched only when
// a box was applied.
void RecorderModel::zoomOut()
{
    // 1.
    cancelZoomPicker();
    // 2.
    if (!isBoxZoomed_)
        return;
    services_.engine->setManualZoom(std::nullopt);
    setIsBoxZoomed(false);
    AppLog::write(QStringLiteral("zoom out at ") + formatDuration(elapsed_));
}

// ---- Screenshots ----

void RecorderModel::takeScreenshot()
{
    // 1.
    std::shared_ptr<const platform::image::PixelBuffer> picture;
    // Without a take, or before its first frame, the picture stays empty, and both cases end in
    // the same message below.
    if (isRecording_)
        picture = services_.engine->currentFrame();
    if (!picture) {
        services_.sounds->play(FeedbackSound::problem);
        flashBar(QStringLiteral("Nothing to capture yet"));
        return;
    }
    // 2.
    services_.sounds->play(FeedbackSound::screenshot);
    // 3. The picture is the task's from here on.
    const QString folder = QDir(services_.recordingsFolder).filePath(QStringLiteral("Screenshots"));
    // Read before the task starts, so the file gets the time of the request and not that of the
    // later write.
    const QDateTime date = services_.clock->date();
    QPointer<RecorderModel> self(this);
    // The task works on its own copies and a shared hold on the frame. It only carries the model's
    // pointer along and doesn't read through it.
    inBackground([self, picture = std::move(picture), folder, date] {
        std::optional<QString> file;
        try {
            // 3.1-3.2
            const QString url = Snapshot::newURL(folder, date, QTimeZone::systemTimeZone());
            Snapshot::writePNG(*picture, url);
            // Set only after the PNG was written, so an exception from either step leaves it empty
            // and the bar reports a failure.
            file = url;
            // 3.3
            AppLog::write(QStringLiteral("screenshot saved: ") + QFileInfo(url).fileName());
        } catch (const platform::FileOps::FileError& error) {
            AppLog::write(QStringLiteral("screenshot failed: ") + error.message());
        } catch (const std::exception& error) {
            AppLog::write(QStringLiteral("screenshot failed: ") + QString::fromUtf8(error.what()));
        }
        // The result goes back through the application's event loop, because the bar and the model
        // belong to the main thread. Whether the model still exists is tested there.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, file] {
            if (!self)
                return;
            if (file) {
                self->flashBar(QStringLiteral("Screenshot saved"), file);
            } else {
                // 3.4
                self->services_.sounds->play(FeedbackSound::problem);
                self->flashBar(QStringLiteral("Screenshot failed"));
            }
        }, Qt::QueuedConnection);
    });
}

// Shows a text for a while. Without a file the last screenshot is kept, so a failure message
// doesn't lose an earlier picture. With texts at 0 and 2 seconds, the first clear is cancelled and
// the second text goes at 4.5.
void RecorderModel::flashBar(const QString& text, std::optional<QString> file)
{
    // 1.
    if (file)
        setLastScreenshot(std::move(file));
    // 2.
    setBarMessage(text);
    // 3.-4. Destroying the handle cancels the older clear.
    barMessageClear_ = services_.clock->after(barMessageSeconds, [this] { setBarMessage(std::nullopt); });
}

void RecorderModel::revealLastScreenshot()
{
    // Does nothing until a first screenshot was saved.
    if (lastScreenshot_)
        platform::workspace()->reveal({platform::FileNames::url(*lastScreenshot_)});
}

// ---- Dock ----

void RecorderModel::openDock()
{
    // 1.
    if (isRecording_)
        return;
    // 2.
    setDockOpen(true);
    // 3.
    post([this] { refreshScreenSources(); });
    // 4.
    hideMainWindow();
    // 5.
    hud_->show(*this);
    // The bar may have been built earlier around other content, and show only brings it forward,
    // so its size is fitted afterwards.
    hud_->refit();
    // 6.
    AppLog::write(QStringLiteral("dock opened"));
}

// ---- The main window ----

void RecorderModel::hideMainWindow()
{
    if (mainWindow_)
        mainWindow_->hide();
}

// ---- Live picture of an attached device's screen ----

void RecorderModel::startLiveDevicePreview()
{
    liveFramesShown_ = 0;
    // Ticks 15 times a second, whatever the source or scene; each tick decides for itself whether
    // there is a picture to show. Storing the new handle ends an older tick.
    livePreviewTick_ = services_.clock->every(1.0 / 15, [this] { showLiveDevicePicture(); });
}

void RecorderModel::showLiveDevicePicture()
{
    // In the camera scene the current frame isn't the device's screen, so ticks pass without
    // effect until the scene returns.
    if (!isRecording_ || !screenSource_.asDevice() || mode_ != RecordingMode::screen)
        return;
    const auto frame = services_.engine->currentFrame();
    if (!frame || frame->width() <= 0 || frame->height() <= 0)
        return;
    // Only ever shrinks: a 1170 x 2532 frame gets 900 / 2532, about 0.355, and becomes 416 x 900,
    // while an 800 x 600 frame keeps its size.
    const double scale = std::min(1.0, livePreviewMaxSide / std::max(frame->width(), frame->height()));
    const auto picture = platform::image::Image::fromPixelBuffer(frame).transformed(QTransform::fromScale(scale, scale));
    // Whole pixels, never past the longest side allowed.
    const QSizeF size(std::max(1.0, std::round(frame->width() * scale)), std::max(1.0, std::round(frame->height() * scale)));
    const auto bitmap = livePreviewContext_.createBitmap(picture, QRectF(QPointF(0, 0), size));
    // A failed drawing leaves the previous picture standing and isn't counted.
    if (bitmap.isNull())
        return;
    setSourcePreview(bitmap.toQImage());
    ++liveFramesShown_;
}

} // namespace kestrine
