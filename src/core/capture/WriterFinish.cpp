/*
 * Ends a writer's work and reports the outcome as one result, the file's URL or a RecorderError.
 * With no file to finish, the report comes from a new thread; otherwise it comes from the callback
 * given to finishWriting. The blocking wait turns that completion back into a return value or an
 * exception.
 */
#include "core/capture/WriterFinish.h"

#include "platform/foundation/FileNames.h"

#include <future>
#include <memory>
#include <thread>

#include <unistd.h>

namespace kestrine::WriterFinish {

using platform::media::AssetWriter;

void deliver(FinishCompletion completion, FinishResult result)
{
    // Detached, so the caller returns at once and the completion never runs inside its call.
    std::thread([completion = std::move(completion), result = std::move(result)]() mutable {
        if (completion)
            completion(std::move(result));
    }).detach();
}

void discardEmpty(AssetWriter& writer, const QString& url, FinishCompletion completion)
{
    writer.cancelWriting();
    ::unlink(platform::FileNames::encode(url).constData());
    deliver(std::move(completion), RecorderError::noVideoFrames());
}

void close(AssetWriter& writer, QString url, std::function<QString(AssetWriter::Status)> withoutError,
           FinishCompletion completion)
{
    const AssetWriter::Status before = writer.status();
    // A failed writer still goes through finishWriting, so the callback can report the writer's
    // own error text.
    if (before != AssetWriter::Status::writing && before != AssetWriter::Status::failed) {
        // Cancelled, or closed before: there is no file to finish.
        deliver(std::move(completion), RecorderError::writerFailed(withoutError(before)));
        return;
    }
    // The platform writer outlives this callback: its destruction waits for the thread that
    // runs it, so the raw pointer stays good here.
    AssetWriter* w = &writer;
    writer.finishWriting([w, url = std::move(url), withoutError = std::move(withoutError),
                          completion = std::move(completion)] {
        const AssetWriter::Status status = w->status();
        FinishResult result = url;
        if (status != AssetWriter::Status::completed) {
            const auto error = w->error();
            result = RecorderError::writerFailed(error ? error->message() : withoutError(status));
        }
        if (completion)
            completion(std::move(result));
    });
}

QString wait(const std::function<void(FinishCompletion)>& start)
{
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto done = std::make_shared<std::promise<FinishResult>>();
    auto future = done->get_future();
    // The completion must run once: a second call makes set_value throw, and dropping it uncalled
    // makes get() throw broken_promise.
    start([done](FinishResult result) { done->set_value(std::move(result)); });
    FinishResult result = future.get();
    if (auto* error = std::get_if<RecorderError>(&result))
        throw *error;
    return std::get<QString>(result);
}

} // namespace kestrine::WriterFinish
