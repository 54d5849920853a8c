/*
 * Keeps the newest library for each path in a map and runs one queued job per waiting path. The
 * job takes its entry only when it starts, so calls made before then just replace what it will
 * write. One mutex guards both the map and the count that flush() waits on.
 */
#include "core/look/PresetsFile.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/FileOps.h"

#include <QHash>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace kestrine::PresetsFile {

namespace {

struct Write {
    PresetLibrary library;
    std::function<void(const std::optional<QString>&)> done;
};

struct Writer {
    std::mutex mutex;
    std::condition_variable settled;
    QHash<QString, Write> waiting; // the newest write asked for each file, not yet begun
    int unfinished = 0;            // writes queued or under way
    platform::dispatch::SerialQueue queue{ "com.kestrine.presets" };
};

Writer& theWriter()
{
    // Never destroyed, so a write under way when the process ends finds it intact; an exit
    // handler makes the writes still waiting.
    static Writer* const writer = [] {
        auto* made = new Writer;
        std::atexit([] { flush(); });
        return made;
    }();
    return *writer;
}

QString describe(const std::exception& failure)
{
    if (const auto* e = dynamic_cast<const platform::FileOps::FileError*>(&failure))
        return e->message();
    return QString::fromUtf8(failure.what());
}

void writeNext(Writer& writer, const QString& path)
{
    Write write;
    {
        const std::lock_guard lock(writer.mutex);
        // Taken out before saving, so a saveLater() during the save finds no entry and queues its
        // own job.
        write = writer.waiting.take(path);
    }
    std::optional<QString> failure;
    try {
        write.library.save(path);
    } catch (const std::exception& e) {
        failure = describe(e);
    }
    if (write.done)
        write.done(failure);
    const std::lock_guard lock(writer.mutex);
    // Counted down only after `done` has returned, so flush() also waits for the callbacks.
    --writer.unfinished;
    writer.settled.notify_all();
}

} // namespace

void saveLater(const QString& path, PresetLibrary library, std::function<void(const std::optional<QString>&)> done)
{
    Writer& writer = theWriter();
    const std::lock_guard lock(writer.mutex);
    const bool queued = writer.waiting.contains(path);
    writer.waiting.insert(path, Write{ std::move(library), std::move(done) });
    // Three calls before the job starts leave one job, `unfinished` raised by 1, and the third
    // library to write.
    if (queued)
        return;
    ++writer.unfinished;
    writer.queue.async([&writer, path] { writeNext(writer, path); });
}

void flush()
{
    Writer& writer = theWriter();
    // The running job is itself counted in `unfinished`, so waiting here would never end.
    if (writer.queue.isCurrent())
        return;
    std::unique_lock lock(writer.mutex);
    writer.settled.wait(lock, [&] { return writer.unfinished == 0; });
}

} // namespace kestrine::PresetsFile
