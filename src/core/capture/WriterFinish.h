#pragma once
// How the recording's writers close their files: the result a finish hands back (the file's
// URL or the error), delivered on a writer thread so the caller's queue never waits, and a
// blocking wait for tests and self-checks.
//
// The completion runs on a thread that belongs to the writer's platform file writer, whose
// destruction waits for that thread: a completion must never drop the last reference to the
// writer it reports on. Hand the result, and the writer with it, back to your own queue.
#include "core/capture/RecorderError.h"
#include "platform/media/AssetWriter.h"

#include <QString>

#include <functional>
#include <variant>

namespace kestrine {

using FinishResult = std::variant<QString, RecorderError>;
using FinishCompletion = std::function<void(FinishResult)>;

namespace WriterFinish {

// Runs `completion` with `result` on a thread of its own.
void deliver(FinishCompletion completion, FinishResult result);
// Nothing was written: cancels `writer`, deletes the file at `url` (whatever that leaves is
// ignored) and reports noVideoFrames.
void discardEmpty(platform::media::AssetWriter& writer, const QString& url, FinishCompletion completion);
// Closes the file; reports `url` when it is complete, else writerFailed with the writer's
// error's text or, without one, `withoutError` of the final status.
void close(platform::media::AssetWriter& writer, QString url,
           std::function<QString(platform::media::AssetWriter::Status)> withoutError, FinishCompletion completion);
// Runs `start` with a completion and waits for it: the URL, or the error thrown.
QString wait(const std::function<void(FinishCompletion)>& start);

} // namespace WriterFinish

} // namespace kestrine
