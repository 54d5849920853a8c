#pragma once
// Watches the system pointer during a take: ten times a second, on a queue of its own, it
// asks its SystemCursorBook which picture is showing and keeps sprites of every picture seen
// so far ready for the drawing code. current() and seen() may be called from any thread; they
// only copy the latest result under a lock. stop() ends the polling and hands the book over.
#include "core/look/SystemCursorBook.h"
#include "core/render/CursorSprites.h"
#include "platform/capture/SystemCursorSource.h"
#include "platform/dispatch/SerialQueue.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrine {

class CursorWatcher {
public:
    struct Current {
        int shape = 0;                        // number of the pointer at the latest poll
        std::optional<CursorSprites> sprites; // every picture known at the latest rebuild
    };
    // The shapes seen so far and their pictures, as the book held them at the latest rebuild;
    // never changed once made.
    struct Seen {
        std::vector<CursorShape> shapes;
        std::map<int, platform::image::Bitmap> images;
    };

    // Watches this system's pointer.
    CursorWatcher();
    // Watches `source`. Reads the pointer once before returning, so current() is meaningful
    // straight away, then polls every 0.1 s.
    explicit CursorWatcher(std::shared_ptr<platform::capture::SystemCursorSource> source);
    // Stops a timer still running.
    ~CursorWatcher();
    CursorWatcher(const CursorWatcher&) = delete;
    CursorWatcher& operator=(const CursorWatcher&) = delete;

    Current current() const;
    // What the book holds now, shared; none before the first poll.
    std::shared_ptr<const Seen> seen() const;

    // Ends the polling, waits for a poll under way, and returns the book, which the watcher
    // no longer touches. A second call returns the same book.
    std::shared_ptr<SystemCursorBook> stop();

private:
    struct State {
        std::shared_ptr<SystemCursorBook> book;
        mutable std::mutex lock; // guards shape, sprites and seen
        int shape = 0;
        std::optional<CursorSprites> sprites;
        std::shared_ptr<const Seen> seen;
        std::size_t known = 0; // shapes in the book at the latest rebuild; queue only
        void poll();
    };

    std::shared_ptr<State> state_;
    platform::dispatch::SerialQueue queue_;
    platform::dispatch::TimerHandle timer_;
};

} // namespace kestrine
