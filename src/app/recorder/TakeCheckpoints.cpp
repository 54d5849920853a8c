#include "app/recorder/TakeCheckpoints.h"

#include "core/project/RecordingProject.h"
#include "platform/foundation/FileNames.h"
#include "platform/log/AppLog.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrine {

struct TakeCheckpoints::State {
    QString folder;
    std::function<void(const QString&)> folderProblem;
    std::mutex mutex; // held while a timeline is written, and to close
    bool closed = false;
    bool warned = false;
    bool saveFailureLogged = false;
};

TakeCheckpoints::TakeCheckpoints(QString folder, std::function<void(const QString&)> folderProblem)
    : state_(std::make_shared<State>())
    , queue_(std::make_unique<platform::dispatch::SerialQueue>("com.kestrine.checkpoints"))
{
    state_->folder = std::move(folder);
    state_->folderProblem = std::move(folderProblem);
}

TakeCheckpoints::~TakeCheckpoints()
{
    close();
}

QString TakeCheckpoints::folderWarning(const QString& folder)
{
    return QStringLiteral("The recordings folder %1 is gone or can't be written. This take may not be saved.")
        .arg(platform::FileNames::display(folder));
}

void TakeCheckpoints::take(const CaptureEngine::Checkpoint& checkpoint)
{
    queue_->async([state = state_, checkpoint] {
        std::lock_guard lock(state->mutex);
        if (state->closed)
            return;
        // The folder the take goes to: there, a folder, and writable by us.
        struct stat st;
        const QByteArray folder = platform::FileNames::encode(state->folder);
        const bool usable = ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.constData(), W_OK | X_OK) == 0;
        if (!usable && !state->warned) {
            state->warned = true;
            AppLog::write(QStringLiteral("recordings folder unusable during the take: ") + platform::FileNames::display(state->folder));
            if (state->folderProblem)
                state->folderProblem(folderWarning(state->folder));
        }
        // Saving into a folder that was removed would make it again, holding only the project.
        if (!usable || !checkpoint.timeline)
            return;
        try {
            RecordingProject::save(*checkpoint.timeline, checkpoint.movie);
        } catch (const std::exception& e) {
            if (!std::exchange(state->saveFailureLogged, true))
                AppLog::write(QStringLiteral("editor project checkpoint not saved: ") + QString::fromUtf8(e.what()));
        }
    });
}

void TakeCheckpoints::close()
{
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
}

} // namespace kestrine
