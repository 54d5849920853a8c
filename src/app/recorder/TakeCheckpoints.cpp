#include "app/recorder/TakeCheckpoints.h"

#include "core/project/RecordingProject.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "platform/image/ImageFile.h"
#include "platform/log/AppLog.h"

#include <QFileInfo>

#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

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
    std::set<int> cursorsSaved; // the pointer pictures of this take on disk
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

namespace {

// Each picture of `seen` not in `saved`, atomically, into the take's pointer folder; `saved`
// then holds it (one that cannot be written is logged and left to the stop, which writes them
// all). Throws FileOps::FileError when the folder cannot be made.
void saveNewCursors(std::set<int>& saved, const QString& movie, const CursorWatcher::Seen& seen)
{
    bool folderMade = false;
    for (const auto& [number, picture] : seen.images) {
        if (!saved.insert(number).second)
            continue;
        if (!std::exchange(folderMade, true)) {
            const QString folder = RecordingProject::cursorFolder(movie);
            std::error_code error;
            std::filesystem::create_directories(platform::FileNames::encode(folder).toStdString(), error);
            if (error)
                throw platform::FileOps::FileError(QStringLiteral("create"), folder, error.value());
        }
        try {
            platform::image::ImageFile::writePNG(picture, RecordingProject::cursorURL(movie, number));
        } catch (const std::exception& e) {
            AppLog::write(QStringLiteral("cursors: cannot write ") + RecordingProject::cursorURL(movie, number)
                          + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
}

} // namespace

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
            // The pictures first: a crash between the two leaves a timeline naming only shapes
            // whose pictures are there.
            if (checkpoint.cursors)
                saveNewCursors(state->cursorsSaved, checkpoint.movie, *checkpoint.cursors);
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
