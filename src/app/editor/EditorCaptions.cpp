// Captions of the trimmed part, made on this computer: the words spoken in it, grouped into
// short cues that the preview and the export draw.
#include "app/editor/EditorModel.h"

#include "core/audio/Transcriber.h"
#include "core/render/CaptionBuilder.h"
#include "platform/foundation/FileNames.h"
#include "platform/log/AppLog.h"

#include <QFileInfo>

namespace kestrine {

using platform::media::MediaTime;
using platform::media::MediaTimeRange;

namespace {

// How words are grouped into cues.
constexpr int maxChars = 32;
constexpr int maxWords = 6;
constexpr double maxDuration = 3.0;
constexpr double pauseBreak = 0.6;
constexpr double minDuration = 0.8;

const char* const noSpeech = "No speech was found in this part of the video.";

} // namespace

bool EditorModel::captionsCoverTrim() const
{
    return captionedRange_ && captionedRange_->lower <= trimStart_ + 0.05 && captionedRange_->upper >= trimEnd_ - 0.05;
}

void EditorModel::generateCaptions()
{
    if (captionState_.isWorking())
        return;
    setCaptionState(CaptionState::working());
    const ClosedRange trim{trimStart_, trimEnd_};
    const MediaTimeRange range = MediaTimeRange::fromStartEnd(MediaTime::fromSeconds(trim.lower, 600),
                                                              MediaTime::fromSeconds(trim.upper, 600));

    // The task's handle is not kept: nothing cancels it, and it holds the model until it has
    // reported, on the main thread, where the model is let go.
    EditorWork::run([self = shared_from_this(), services = services_, url = url_, range, trim]() mutable {
        std::optional<std::vector<Caption>> made;
        QString failure;
        try {
            const std::vector<CaptionWord> words = services->transcribe(url, range, QLocale::system());
            made = CaptionBuilder::group(words, maxChars, maxWords, maxDuration, pauseBreak, minDuration);
        } catch (const std::exception& e) {
            failure = EditorWork::describe(e);
        } catch (...) {
            failure = TranscriptionError::failed(QStringLiteral("unknown error")).message();
        }
        EditorWork::toMain([self = std::move(self), trim, made = std::move(made), failure]() mutable {
            self->captionsEnded(trim, std::move(made), failure);
        });
    });
}

void EditorModel::captionsEnded(const ClosedRange& range, std::optional<std::vector<Caption>> made,
                                const QString& failure)
{
    // The log says how a run went, never what was heard.
    const QString name = platform::FileNames::display(QFileInfo(url_).fileName());
    if (!made) {
        AppLog::write(QStringLiteral("captions: failed for ") + name + QStringLiteral(": ") + failure);
        // The captions held before stay, and so does the preview.
        setCaptionState(CaptionState::failed(failure));
        return;
    }
    AppLog::write(QStringLiteral("captions: ") + QString::number(made->size()) + QStringLiteral(" made for ") + name);
    // Even a run that heard nothing replaces the cues held before.
    setCaptions(std::move(*made));
    setCaptionedRange(range);
    setCaptionState(captions_.empty() ? CaptionState::failed(QString::fromUtf8(noSpeech)) : CaptionState::ready());
    updatePreview();
}

void EditorModel::removeCaptions()
{
    setCaptions({});
    setCaptionedRange(std::nullopt);
    setCaptionState(CaptionState::none());
    updatePreview();
}

} // namespace kestrine
