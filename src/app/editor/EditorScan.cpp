// The scan of the trimmed part for sensitive text: a blur region over every piece found joins
// the user's own regions.
#include "app/editor/EditorModel.h"

#include "platform/foundation/FileNames.h"
#include "platform/log/AppLog.h"

#include <QFileInfo>

namespace kestrine {

namespace {

constexpr double scanInterval = 1.0; // seconds between sampled pictures
constexpr int scanMaxWidth = 2560;   // pixels

} // namespace

void EditorModel::findSensitiveText()
{
    if (scanState_.isScanning())
        return;
    setScanState(ScanState::scanning(0));

    // The task's handle is not kept: nothing cancels it, and it holds the model, the project
    // and the movie until it has reported, on the main thread, where the model is let go.
    // Progress reports hold the model weakly.
    const std::weak_ptr<EditorModel> weak = weak_from_this();
    EditorWork::run([self = shared_from_this(), weak, services = services_, studio = studio_, movie = asset_,
                     start = trimStart_, end = trimEnd_]() mutable {
        std::optional<std::vector<BlurRegion>> found;
        QString failure;
        try {
            // A recording's blur regions lie in its screen picture, so that is what is read.
            EditorServices::AssetPtr scanned = movie;
            if (studio)
                if (auto screen = studio->screenOnly())
                    scanned = std::move(screen);
            // Any thread: only a hop to the main thread, which finds the model (or not) there.
            const SensitiveScanner::Progress progress = [weak](double fraction) {
                EditorWork::toMain([weak, fraction] {
                    if (const auto model = weak.lock())
                        model->scanProgress(fraction);
                });
            };
            found = services->scanSensitiveText(scanned, start, end, scanInterval, scanMaxWidth, progress);
        } catch (const std::exception& e) {
            failure = EditorWork::describe(e);
        } catch (...) {
            failure = QStringLiteral("The scan for sensitive text failed.");
        }
        EditorWork::toMain([self = std::move(self), found = std::move(found), failure]() mutable {
            self->scanEnded(std::move(found), failure);
        });
    });
}

void EditorModel::scanProgress(double fraction)
{
    // A report can arrive after the result: it never overwrites it.
    if (scanState_.isScanning())
        setScanState(ScanState::scanning(fraction));
}

void EditorModel::scanEnded(std::optional<std::vector<BlurRegion>> found, const QString& failure)
{
    if (!found) {
        // Why it failed, never what was read.
        AppLog::write(QStringLiteral("find sensitive text: failed in ")
                      + platform::FileNames::display(QFileInfo(url_).fileName()) + QStringLiteral(": ") + failure);
        setScanState(ScanState::failed(failure));
        return;
    }
    const int count = int(found->size());
    std::vector<BlurRegion> joined = blurs_;
    joined.insert(joined.end(), std::make_move_iterator(found->begin()), std::make_move_iterator(found->end()));
    setBlurs(std::move(joined)); // also when nothing was found: the edit is carried on all the same
    setScanState(ScanState::done(count));
    AppLog::write(QStringLiteral("find sensitive text: ") + QString::number(count) + QStringLiteral(" found in ")
                  + platform::FileNames::display(QFileInfo(url_).fileName()));
}

} // namespace kestrine
