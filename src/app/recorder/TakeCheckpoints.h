#pragma once
// Keeps a running take's project on disk as it grows, and watches the place the take goes to.
// With each checkpoint of the capture engine (one per movie fragment) the pointer pictures not
// yet saved and then the timeline so far are written atomically into the take's project folder,
// so every shape a saved timeline names has its picture; and the recordings folder is checked: gone,
// or no longer writable, is reported once per take, so the user hears of it during the take and
// not only at its end. The work runs on a queue of its own, never on the engine's media queue.
#include "app/capture/CaptureEngine.h"
#include "platform/dispatch/SerialQueue.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace kestrine {

class TakeCheckpoints {
public:
    // `folderProblem` gets the warning text, on the checkpoints' own queue, at most once.
    TakeCheckpoints(QString folder, std::function<void(const QString& warning)> folderProblem);
    ~TakeCheckpoints();
    TakeCheckpoints(const TakeCheckpoints&) = delete;
    TakeCheckpoints& operator=(const TakeCheckpoints&) = delete;

    // From any thread: saves the checkpoint's timeline and checks the folder, in order.
    void take(const CaptureEngine::Checkpoint& checkpoint);
    // Ends the take's checkpoints: a write under way is waited for, later ones are dropped, so
    // the timeline the stop saves is never overwritten by an older one.
    void close();

    // The warning shown when the recordings folder is gone or cannot be written.
    static QString folderWarning(const QString& folder);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::dispatch::SerialQueue> queue_;
};

} // namespace kestrine
