#include "core/look/CursorWatcher.h"

namespace kestrine {

using namespace std::chrono_literals;

CursorWatcher::CursorWatcher() : CursorWatcher(platform::capture::SystemCursorSource::system()) {}

CursorWatcher::CursorWatcher(std::shared_ptr<platform::capture::SystemCursorSource> source)
    : state_(std::make_shared<State>()), queue_("kestrine.cursor")
{
    state_->book = std::make_shared<SystemCursorBook>(std::move(source));
    queue_.sync([state = state_] { state->poll(); });
    // The handler holds the state weakly: once the watcher is gone it does nothing.
    std::weak_ptr<State> weak = state_;
    timer_ = queue_.scheduleTimer(100ms, 100ms, 10ms, [weak] {
        if (auto state = weak.lock())
            state->poll();
    });
}

CursorWatcher::~CursorWatcher()
{
    timer_.cancel();
}

void CursorWatcher::State::poll()
{
    const int number = book->current();
    std::optional<CursorSprites> rebuilt;
    std::shared_ptr<const Seen> nowSeen;
    // `sprites` is only written on this queue, so reading it here needs no lock. Sprites are
    // built outside the lock: readers never wait for the picture work.
    if (book->shapes().size() != known || !sprites) {
        known = book->shapes().size();
        rebuilt = CursorSprites(book->shapes(), book->images());
        nowSeen = std::make_shared<const Seen>(Seen{book->shapes(), book->images()});
    }
    std::lock_guard guard(lock);
    shape = number;
    if (rebuilt) {
        sprites = std::move(rebuilt);
        seen = std::move(nowSeen);
    }
}

CursorWatcher::Current CursorWatcher::current() const
{
    std::lock_guard guard(state_->lock);
    return Current{state_->shape, state_->sprites};
}

std::shared_ptr<const CursorWatcher::Seen> CursorWatcher::seen() const
{
    std::lock_guard guard(state_->lock);
    return state_->seen;
}

std::shared_ptr<SystemCursorBook> CursorWatcher::stop()
{
    timer_.cancel();
    // A poll that was already running finishes before this empty block.
    queue_.sync([] {});
    return state_->book;
}

} // namespace kestrine
