#include "app/selfcheck/ScreenshotsLive.h"

#include "app/editor/EditorView.h"
#include "app/library/LibraryModel.h"
#include "app/recorder/RecorderModel.h"
#include "app/recorder/RecorderServices.h"
#include "app/selfcheck/RunLoop.h"
#include "app/selfcheck/Screenshots.h"
#include "app/selfcheck/SmokeTest.h"
#include "app/shell/KestrineApp.h"
#include "app/window/ContentView.h"
#include "core/project/RecordingLibrary.h"
#include "platform/foundation/NumberText.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QUuid>

#include <array>
#include <charconv>
#include <cmath>

namespace kestrine::Screenshots {

namespace {

using RunLoop::runFor;
using SmokeTest::printLine;

// A variable of the process environment, also when set to nothing; none when it is not set.
std::optional<QString> setting(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

// The variable is exactly "1".
bool asked(const char* name) { return setting(name) == QStringLiteral("1"); }

// "%.1f" of C: the nearest one-decimal text of the exact value, whatever the user's locale.
QString oneDecimal(double value)
{
    std::array<char, 400> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1).ptr;
    return QString::fromLatin1(text.data(), end - text.data());
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Turns the event loop in 0.1 s slices until the model has a duration or `deadline` passed.
void waitForDuration(const EditorModel& model, const QDeadlineTimer& deadline)
{
    RunLoop::runUntil([&] { return model.duration() != 0; }, double(deadline.remainingTime()) / 1000, 0.1);
}

} // namespace

QString scanStateText(const EditorModel::ScanState& state)
{
    using S = EditorModel::ScanState;
    if (const auto* scanning = std::get_if<S::Scanning>(&state.value))
        return QStringLiteral("scanning(%1)").arg(platform::shortestText(scanning->progress));
    if (const auto* done = std::get_if<S::Done>(&state.value))
        return QStringLiteral("done(%1)").arg(done->found);
    if (const auto* failed = std::get_if<S::Failed>(&state.value))
        return QStringLiteral("failed(\"%1\")").arg(failed->message);
    return QStringLiteral("idle");
}

QString blurListText(const std::vector<BlurRegion>& blurs)
{
    QStringList entries;
    for (const BlurRegion& blur : blurs)
        entries << QStringLiteral("\"%1 %2\"")
                       .arg(blur.found.value_or(QStringLiteral("-")), oneDecimal(blur.start) + QStringLiteral("–") + oneDecimal(blur.end));
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::optional<double> settingNumber(const std::optional<QString>& text)
{
    return text ? platform::readNumber(*text) : std::nullopt;
}

double pictureHeight(const std::optional<QString>& text)
{
    constexpr double standard = 700;
    const std::optional<double> height = settingNumber(text);
    // The writer needs a finite size a picture can be made at.
    if (!height || !std::isfinite(*height) || *height < 100 || *height > 4000)
        return standard;
    return *height;
}

bool renderRealLibrary(const QString& path)
{
    KestrineApp::registerPages();
    LibraryModel library(RecordingLibrary::defaultDirectory(), Snapshot::defaultDirectory());
    library.start();
    runFor(20);
    if (const std::optional<QString> query = setting("KESTRINE_RENDER_QUERY"))
        library.setQuery(*query);

    RecorderModel model(RecorderServices::system());
    QImage blank(16, 9, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    model.loadDemoState(blank, false, true);
    // Demonstration state: the window shows no splash.
    return write(new ContentView(model, &library, AppPage::library), QSizeF(1280, 900), path);
}

bool renderEditor(const QString& movie, const QString& path)
{
    const auto model = EditorModel::open(QFileInfo(movie).absoluteFilePath());
    const QDeadlineTimer loadDeadline(5000, Qt::PreciseTimer);
    // Opened: the duration known and a recording's project open, so the edits asked for below
    // are never made on a half-open model.
    RunLoop::runUntil([&] { return model->opened(); }, double(loadDeadline.remainingTime()) / 1000, 0.1);
    const bool loaded = model->duration() != 0;

    // The first zoom, with the playhead half a second into it.
    const std::vector<ZoomSegment>& zooms = model->zooms();
    model->setSelectedZoomID(zooms.empty() ? std::nullopt : std::optional(zooms.front().id));
    model->seek(zooms.empty() ? 0 : zooms.front().start + 0.5);
    runFor(1.5);

    if (asked("KESTRINE_RENDER_GIF")) {
        model->setExportKind(ExportKind::gif);
        model->setSelectedZoomID(std::nullopt);
    }
    if (const std::optional<double> at = settingNumber(setting("KESTRINE_RENDER_ADDZOOM"))) {
        waitForDuration(*model, loadDeadline);
        model->seek(*at);
        model->addZoom();
        runFor(1.5);
    }
    if (asked("KESTRINE_RENDER_FIND")) {
        waitForDuration(*model, loadDeadline);
        model->findSensitiveText();
        RunLoop::runUntil([&] { return !model->scanState().isScanning(); }, 120, 0.2);
        printLine(QStringLiteral("find: ") + scanStateText(model->scanState()) + QLatin1Char(' ') +
                  blurListText(model->blurs()));
        const std::vector<BlurRegion>& blurs = model->blurs();
        model->setSelectedBlurID(blurs.empty() ? std::nullopt : std::optional(blurs.front().id));
        runFor(1.5);
    }
    if (asked("KESTRINE_RENDER_EDITS")) {
        model->setTrim(0.4, model->duration() - 0.3);
        model->setCuts({CutRange{QUuid::createUuid(), 1.0, 1.8}});
        const SpeedRange speed{QUuid::createUuid(), 5.0, 6.5, 4.0};
        model->setSpeeds({speed});
        model->setSelectedSpeedID(speed.id);
        runFor(1.0);
    }
    if (const std::optional<QString> tab = setting("KESTRINE_RENDER_TAB"))
        if (const std::optional<InspectorTab> named = fromRaw<InspectorTab>(*tab))
            model->setInspectorTab(*named);
    const double height = pictureHeight(setting("KESTRINE_RENDER_HEIGHT"));

    // A movie that never opened gives no picture of an empty editor.
    bool written = false;
    if (loaded)
        written = write(new EditorView(model), QSizeF(1100, height), path); // no still: the player shows the movie
    else
        printLine(QStringLiteral("not loaded: ") + movie);
    printLine(QStringLiteral("editor: studio=%1 zooms=%2 aim=%3")
                  .arg(flag(model->studio() != nullptr))
                  .arg(model->zooms().size())
                  .arg(flag(model->aimImage().has_value())));
    return written;
}

} // namespace kestrine::Screenshots
