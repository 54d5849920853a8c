#pragma once
// What the editor model's tests drive it with: a clock that moves only when told, a scripted
// player, gates that hold a seam's result until the test lets it through, settings kept in
// memory, writes that can be made to fail, and the wait for the model's background work.
#include "app/editor/EditorModel.h"
#include "app/editor/EditorServices.h"
#include "support/TestFiles.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kestrine::test {

// Runs the main thread's events until `done` holds; fails the current test after `seconds`.
bool processEventsUntil(const std::function<bool()>& done, double seconds = 60);
// Runs the main thread's events for a while, for work that must not happen.
void settle(int milliseconds = 150);

class ManualClock final : public EditorClock {
public:
    ManualClock();
    std::unique_ptr<Pending> after(double seconds, std::function<void()> fire) override;
    // Moves the clock on, running every call that falls due on the way, in time order.
    void advance(double seconds);
    // Calls waiting to run.
    int pending() const;
    double now() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class ScriptedPlayer final : public EditorPlayer {
public:
    struct Seek {
        double seconds = 0;
        std::function<void(bool)> completion;
    };
    void replaceCurrentItem(std::optional<platform::media::PlayerItem> item) override;
    double rate() const override { return rate_; }
    void play() override { setRate(1); }
    void pause() override { setRate(0); }
    void seek(const platform::media::MediaTime& time, const platform::media::MediaTime& toleranceBefore,
              const platform::media::MediaTime& toleranceAfter, std::function<void(bool)> completion) override;
    void addPeriodicTimeObserver(const platform::media::MediaTime& interval,
                                 std::function<void(platform::media::MediaTime)> observer) override;

    void setRateObserver(std::function<void()> observer) override { rateObserver_ = std::move(observer); }

    // The observer's call with the player at `seconds`.
    void report(double seconds);
    // The rate as the player sets it, itself or asked, told to the rate observer.
    void setRate(double rate);
    // Ends the oldest seek still in flight.
    void completeSeek(bool finished = true);

    std::vector<std::optional<platform::media::PlayerItem>> items;
    std::vector<Seek> seeks;
    std::vector<Seek> inFlight;
    bool exactSeeks = true; // every seek so far had zero tolerances
    platform::media::MediaTime observerInterval;

private:
    double rate_ = 0;
    std::function<void(platform::media::MediaTime)> observer_;
    std::function<void()> rateObserver_;
};

// Holds every call of a seam until opened.
class Gate {
public:
    void pass();
    void open();
    // A call is waiting at the gate.
    bool waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// A blocking seam whose calls each wait on their worker thread until the test answers them,
// in the order they came (an answer given early waits for its call). Released, every call
// without an answer throws. Held by shared_ptr: the seam keeps it.
template <class Result>
class HeldCalls {
public:
    // The seam's body.
    Result call()
    {
        std::unique_lock lock(mutex_);
        const std::size_t mine = calls_++;
        changed_.notify_all();
        changed_.wait(lock, [&] { return mine < answers_.size() || released_; });
        if (mine >= answers_.size())
            throw std::runtime_error("released unanswered");
        const std::function<Result()> answer = answers_[mine];
        lock.unlock();
        return answer();
    }
    void succeed(Result result)
    {
        answer([result] { return result; });
    }
    template <class Error>
    void fail(Error error)
    {
        answer([error]() -> Result { throw error; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::size_t calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void answer(std::function<Result()> a)
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(a));
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t calls_ = 0;
    std::vector<std::function<Result()>> answers_;
    bool released_ = false;
};

// Real services (the settings too: the user's settings file in the test's home), with a manual
// clock and seams that count their calls.
// Its seams run on worker threads: it lets every gate through and waits for the editor's
// work to end before it goes, so declare it before the models it opens.
struct EditorRig {
    EditorRig() = default;
    EditorRig(const EditorRig&) = delete;
    EditorRig& operator=(const EditorRig&) = delete;
    ~EditorRig();

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScriptedPlayer* player = nullptr; // set when the rig plays through a scripted player
    std::atomic<int> prepares{0};
    std::atomic<int> preparesDone{0};
    std::atomic<int> prepareFailures{0};
    std::atomic<int> studioLoads{0};
    std::atomic<int> durationLoads{0};

    // A write fails with this errno while it is set (0: writes go through).
    std::atomic<int> failWrites{0};
    mutable std::mutex writesMutex;
    std::vector<std::pair<QString, QByteArray>> writes; // what reached the disk, in order

    std::shared_ptr<Gate> durationGate;
    std::shared_ptr<Gate> studioGate;
    std::shared_ptr<Gate> prepareGate;
    // A gate of the test's own, opened when the rig goes (so a failed test never leaves work
    // waiting at it).
    std::shared_ptr<Gate> gate();
    std::vector<std::shared_ptr<Gate>> ownGates;
    // Held calls of the test's own, released when the rig goes.
    template <class Result>
    std::shared_ptr<HeldCalls<Result>> held()
    {
        auto calls = std::make_shared<HeldCalls<Result>>();
        releases.push_back([calls] { calls->release(); });
        return calls;
    }
    std::vector<std::function<void()>> releases;

    // The services; `scriptedPlayer` plays through a ScriptedPlayer (`player`).
    EditorServices services(bool scriptedPlayer = false);
    std::shared_ptr<EditorModel> open(const QString& movie, bool scriptedPlayer = false);

    std::vector<QString> writtenPaths() const;
    int writesTo(const QString& path) const;
};

// Services that open a model as if its movie were `seconds` long (a short pattern movie lies
// underneath), with a scripted player, previews that are never prepared and pads that get no
// still. Change a seam before opening with them.
EditorServices servicesOfLength(EditorRig& rig, double seconds);
// A model opened with `services` (see servicesOfLength), once the opening is over.
std::shared_ptr<EditorModel> openOpened(EditorRig& rig, const EditorServices& services);

// A model of a movie `seconds` long (servicesOfLength), opened, with its rig; the playhead where
// the test puts it and the clock moved as it says.
struct OpenedModel {
    // `adjust` changes the services before the model opens (a still for the pads, say).
    explicit OpenedModel(double seconds, const std::function<void(EditorServices&)>& adjust = {});
    EditorRig rig;
    std::shared_ptr<EditorModel> model;
    // Seeks there, the seek over.
    void at(double seconds);
    void wait(double seconds) { rig.clock->advance(seconds); }
};

// A model whose movie's length is still loading (it waits at a gate of the rig until the rig goes).
std::shared_ptr<EditorModel> openStillLoading(EditorRig& rig);

// Opened: the duration is known and the first preview asked for (the sound tracks were looked
// at), or the duration could not be loaded; and the undo history started.
bool waitUntilOpened(EditorModel& model, const ManualClock& clock);
// The first preview after opening: the clock moved past the rebuild delay and the player got it.
bool waitForPreview(EditorModel& model, ManualClock& clock);

// Two recordings with projects in `folder`, made with makeStudioTake: "Drawn.mov", whose pointer
// the editor draws, and "Burnt.mov", whose pointer was recorded in the picture.
void makePointerTakes(const QString& folder);
// The folder of the two takes of makePointerTakes, made on first use and kept for the test
// program's life.
QString sharedPointerTakes();

// A movie of `seconds` at `fps` (320 × 240 test pattern) with a "Microphone" tone and, when
// asked, a "Computer audio" tone.
void writeMovieWithSound(const QString& path, double seconds, int fps = 30, bool systemAudio = false);

} // namespace kestrine::test
