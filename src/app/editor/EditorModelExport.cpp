// Export of the edit beside the video.
#include "app/editor/EditorModel.h"

#include "platform/foundation/FileNames.h"
#include "platform/log/AppLog.h"

#include <QFileInfo>

#include <chrono>
#include <map>

namespace kestrine {

namespace {

// The models with a running export, each held until its export ends: closing the window does
// not stop an export, and its end still reaches the model. Main thread only; never destroyed,
// so an export still running when the program ends finds it.
std::map<std::uint64_t, std::shared_ptr<EditorModel>>& runningExports()
{
    static auto* const running = new std::map<std::uint64_t, std::shared_ptr<EditorModel>>;
    return *running;
}

std::uint64_t nextTicket = 0;

QString nameOf(const QString& path) { return platform::FileNames::display(QFileInfo(path).fileName()); }

// Seconds as the log shows them: 12.5, one decimal.
QString secondsText(double seconds) { return QString::number(seconds, 'f', 1) + QStringLiteral(" s"); }


} // namespace

void EditorModel::exportEdit()
{
    if (exportState_.isExporting())
        return;
    player_->pause();
    TakenSettings taken = takeSettings();
    taken.filled();
    // The name is chosen now, and held from other exports until this one ends.
    ExportTarget target = services_->exportTarget(url_, taken.settings);
    setExportState(ExportState::exporting(0));
    const double length = editedDuration();
    AppLog::write(QStringLiteral("export: started ") + nameOf(url_) + QStringLiteral(" as ") + nameOf(target.path)
                  + QStringLiteral(", ") + secondsText(length) + QStringLiteral(" long"));

    const std::uint64_t run = ++exportRun_;
    const std::uint64_t ticket = ++nextTicket;
    runningExports()[ticket] = shared_from_this();
    const std::weak_ptr<EditorModel> weak = weak_from_this();
    EditorWork::run([weak, run, ticket, taken = std::move(taken), target = std::move(target), studio = studio_,
                     services = services_, wallpaper = wallpaper_, url = url_, length]() mutable {
        const auto began = std::chrono::steady_clock::now();
        if (taken.wantsWallpaper) {
            fillWallpaper(*wallpaper, *services);
            taken.settings.wallpaper = wallpaper->picture;
        }
        std::optional<QString> failure;
        try {
            services->exportEdit(url, target.path, taken.settings, studio, [weak, run](double progress) {
                // Any thread: only a hop to the main thread, which finds the model (or not) there.
                EditorWork::toMain([weak, run, progress] {
                    if (const auto model = weak.lock())
                        model->exportProgress(run, progress);
                });
            });
        } catch (const std::exception& e) {
            failure = EditorWork::describe(e);
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (failure)
            AppLog::write(QStringLiteral("export: failed ") + nameOf(target.path) + QStringLiteral(" after ")
                          + secondsText(took) + QStringLiteral(": ") + *failure);
        else
            AppLog::write(QStringLiteral("export: done ") + nameOf(target.path) + QStringLiteral(", ")
                          + secondsText(length) + QStringLiteral(" long, in ") + secondsText(took));
        EditorWork::toMain([ticket, path = target.path, failure, hold = std::move(target.hold)]() mutable {
            hold.reset(); // the name is the file's now, or free again
            auto running = runningExports().extract(ticket);
            if (!running.empty())
                running.mapped()->exportEnded(path, failure);
        });
    });
}

void EditorModel::exportProgress(std::uint64_t run, double progress)
{
    // Only the latest export shows its progress, and only while the panel shows it running.
    if (run != exportRun_ || !exportState_.isExporting())
        return;
    setExportState(ExportState::exporting(progress));
}

void EditorModel::exportEnded(const QString& output, const std::optional<QString>& failure)
{
    setExportState(failure ? ExportState::failed(*failure) : ExportState::done(output));
}

} // namespace kestrine
