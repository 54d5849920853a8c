/*
 * Drives an EditorModel from the test's main thread while its loading, preparing and writing seams
 * run on worker threads. EditorRig takes the real services and wraps them so that calls are
 * counted, can be held at a Gate and, for writes, can be made to fail; servicesOfLength then
 * replaces some of those wrappers with fixed answers. Time passes for the model only through
 * ManualClock::advance, and a scripted seek ends only through completeSeek or a change of item.
 * The waiting helpers pump Qt events until the model's state shows that the work has arrived. A
 * rig must outlive the work it started, because the wrappers point back to it.
 */
#include "EditorTestSupport.h"

#include "platform/foundation/FileOps.h"
#include "support/ExportFixtures.h"
#include "support/StudioFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kestrine::test {

using platform::media::MediaTime;
using platform::media::PlayerItem;

bool processEventsUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time limit, so one that already holds returns true
    // without running any event.
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) {
            ADD_FAILURE() << "gave up waiting after " << seconds << " s";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is queued; the sleep keeps the loop from
        // spinning and leaves time to the worker threads.
        QThread::msleep(2);
    }
    return true;
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

// ---- ManualClock ----------------------------------------------------------------------------

struct ManualClock::State {
    struct Entry {
        std::uint64_t id;
        // Absolute clock time, not a delay. Entries lie in the order they were added; advance()
        // searches for the earliest.
        double due;
        std::function<void()> fire;
    };
    double now = 0;
    std::uint64_t nextID = 0;
    std::vector<Entry> entries;
};

namespace {

class ManualPending final : public EditorClock::Pending {
public:
    ManualPending(std::weak_ptr<void> state, std::function<void(std::uint64_t)> cancel, std::uint64_t id)
        : state_(std::move(state)), cancel_(std::move(cancel)), id_(id)
    {
    }
    ~ManualPending() override
    {
        // The handle may outlive the clock. cancel_ holds a raw pointer to the state, so it may
        // run only while the state exists. After the call has fired its id is gone from the
        // entries, and cancelling does nothing.
        if (!state_.expired())
            cancel_(id_);
    }

private:
    std::weak_ptr<void> state_;
    std::function<void(std::uint64_t)> cancel_;
    std::uint64_t id_;
};

} // namespace

ManualClock::ManualClock() : state_(std::make_shared<State>()) {}

std::unique_ptr<EditorClock::Pending> ManualClock::after(double seconds, std::function<void()> fire)
{
    const std::uint64_t id = state_->nextID++;
    state_->entries.push_back({id, state_->now + seconds, std::move(fire)});
    // A shared_ptr captured here would keep the state alive through the handle, and the handle's
    // expiry test could never succeed.
    State* raw = state_.get();
    return std::make_unique<ManualPending>(
        state_,
        [raw](std::uint64_t gone) {
            std::erase_if(raw->entries, [gone](const State::Entry& e) { return e.id == gone; });
        },
        id);
}

void ManualClock::advance(double seconds)
{
    // The slack absorbs floating-point error. In advance(0.3) from zero, a call run at 0.1 that
    // schedules another 0.2 later makes it due at 0.30000000000000004, just past 0.3, yet it still
    // runs.
    const double until = state_->now + seconds + 1e-9;
    for (;;) {
        // Searched afresh each round, since a fired call may add or cancel others. Equal due times
        // run in the order they were scheduled.
        auto next = std::min_element(state_->entries.begin(), state_->entries.end(), [](const auto& a, const auto& b) {
            return a.due < b.due || (a.due == b.due && a.id < b.id);
        });
        if (next == state_->entries.end() || next->due > until)
            break;
        // Set before firing, so a delay scheduled inside the call counts from its due time and not
        // from the end of the advance. An entry due in the past does not turn the clock back.
        state_->now = std::max(state_->now, next->due);
        std::function<void()> fire = std::move(next->fire);
        // Taken out before it runs: the call may schedule another, which can reallocate the vector
        // and invalidate the iterator.
        state_->entries.erase(next);
        fire();
    }
    state_->now = until - 1e-9;
}

int ManualClock::pending() const { return int(state_->entries.size()); }

double ManualClock::now() const { return state_->now; }

// ---- ScriptedPlayer -------------------------------------------------------------------------

void ScriptedPlayer::replaceCurrentItem(std::optional<PlayerItem> item)
{
    // A new item ends a seek in flight, as the platform player does.
    while (!inFlight.empty())
        completeSeek(false);
    // Recorded after the old seeks have ended with false, so their completions still see the
    // previous list. An empty item is recorded too.
    items.push_back(std::move(item));
}

void ScriptedPlayer::seek(const MediaTime& time, const MediaTime& before, const MediaTime& after,
                          std::function<void(bool)> completion)
{
    if (!(before == MediaTime::zero()) || !(after == MediaTime::zero()))
        exactSeeks = false;
    // The history keeps only the time; the completion goes to inFlight, where completeSeek finds
    // it. Several seeks can be in flight together.
    seeks.push_back({time.seconds(), nullptr});
    inFlight.push_back({time.seconds(), std::move(completion)});
}

void ScriptedPlayer::addPeriodicTimeObserver(const MediaTime& interval, std::function<void(MediaTime)> observer)
{
    // The interval is only kept for tests to read. No timer runs; the observer is called through
    // report().
    observerInterval = interval;
    observer_ = std::move(observer);
}

void ScriptedPlayer::report(double seconds)
{
    if (observer_)
        observer_(MediaTime::fromSeconds(seconds, 600));
}

void ScriptedPlayer::setRate(double rate)
{
    // Stored before the observer runs, so rate() gives it the new value. Setting the same rate
    // again notifies too.
    rate_ = rate;
    if (rateObserver_)
        rateObserver_();
}

void ScriptedPlayer::completeSeek(bool finished)
{
    if (inFlight.empty())
        return;
    Seek seek = std::move(inFlight.front());
    // Removed before its completion is called, because the completion may start a new seek and so
    // change this vector.
    inFlight.erase(inFlight.begin());
    if (seek.completion)
        seek.completion(finished);
}

// ---- Gate -----------------------------------------------------------------------------------

void Gate::pass()
{
    std::unique_lock lock(mutex_);
    ++waiting_;
    // The wait gives up the mutex, so open() and waiting() can get in. An open gate never closes
    // again, and later calls pass straight through.
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
}

void Gate::open()
{
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

bool Gate::waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
}

// ---- EditorRig ------------------------------------------------------------------------------

EditorRig::~EditorRig()
{
    // Everything that can hold a worker is let go before the wait for the pool below; in the other
    // order, a held worker would block this destructor forever.
    for (const auto& gate : {durationGate, studioGate, prepareGate})
        if (gate)
            gate->open();
    for (const auto& gate : ownGates)
        gate->open();
    for (const auto& release : releases)
        release();
    // The workers use this rig's counters, gates and mutex, which are destroyed only after this
    // body ends.
    EditorWork::pool().waitForDone();
}

std::shared_ptr<Gate> EditorRig::gate()
{
    ownGates.push_back(std::make_shared<Gate>());
    return ownGates.back();
}

EditorServices EditorRig::services(bool scriptedPlayer)
{
    EditorServices s = EditorServices::real();
    s.clock = clock;
    if (scriptedPlayer) {
        s.makePlayer = [this] {
            auto made = std::make_unique<ScriptedPlayer>();
            // The caller owns the player; the rig keeps a plain pointer to the latest one made,
            // valid only while that owner keeps it.
            player = made.get();
            return made;
        };
    }
    // The real function is copied first, since the wrapper takes its place in the same field and
    // would otherwise call itself.
    const auto realDuration = s.loadDuration;
    s.loadDuration = [this, realDuration](const EditorServices::AssetPtr& movie) {
        // Counted before the gate, so a test can see that a call has come while it is still held.
        ++durationLoads;
        if (durationGate)
            durationGate->pass();
        return realDuration(movie);
    };
    const auto realStudio = s.loadStudio;
    s.loadStudio = [this, realStudio](const QString& movie) {
        ++studioLoads;
        if (studioGate)
            studioGate->pass();
        return realStudio(movie);
    };
    const auto realPrepare = s.prepare;
    s.prepare = [this, realPrepare](const QString& source, const EditSettings& settings,
                                    const EditorServices::StudioPtr& studio, const EditorServices::AssetPtr& movie) {
        ++prepares;
        if (prepareGate)
            prepareGate->pass();
        try {
            auto material = realPrepare(source, settings, studio, movie);
            ++preparesDone;
            return material;
        } catch (...) {
            // Counted and passed on, so the model meets the same exception as without the wrapper.
            ++prepareFailures;
            throw;
        }
    };
    s.writeFile = [this](const QString& path, const QByteArray& bytes) {
        if (const int code = failWrites.load())
            throw platform::FileOps::FileError(QStringLiteral("write"), path, code);
        // Recorded only after this returns, so a write that throws leaves no entry in writes.
        platform::FileOps::writeAtomically(path, bytes);
        std::lock_guard lock(writesMutex);
        writes.emplace_back(path, bytes);
    };
    return s;
}

std::shared_ptr<EditorModel> EditorRig::open(const QString& movie, bool scriptedPlayer)
{
    return EditorModel::open(movie, services(scriptedPlayer));
}

std::vector<QString> EditorRig::writtenPaths() const
{
    std::lock_guard lock(writesMutex);
    std::vector<QString> paths;
    for (const auto& w : writes)
        paths.push_back(w.first);
    return paths;
}

int EditorRig::writesTo(const QString& path) const
{
    // writtenPaths() takes writesMutex, which is not recursive, so the caller must not hold it.
    // Paths are compared as exact strings.
    const auto paths = writtenPaths();
    return int(std::count(paths.begin(), paths.end(), path));
}

EditorServices servicesOfLength(EditorRig& rig, double seconds)
{
    // One short movie for every model of the test program; its own length is never read.
    static QTemporaryDir* const dir = new QTemporaryDir;
    static const QString movie = [] {
        const QString path = dir->filePath("short.mov");
        writeMovieWithSound(path, 1, 10);
        return path;
    }();
    EditorServices s = rig.services(true);
    // The requested path is ignored, so models can be opened with paths where no file exists.
    s.openMovie = [](const QString&) -> EditorServices::AssetPtr { return platform::media::Asset::make(movie); };
    // This and the prepare below replace the rig's wrappers: durationLoads, prepares and their
    // gates play no part here, while studio loads and writes still go through the rig.
    s.loadDuration = [seconds](const EditorServices::AssetPtr&) { return seconds; };
    s.prepare = [](const QString&, const EditSettings&, const EditorServices::StudioPtr&,
                   const EditorServices::AssetPtr&) -> VideoEditor::Prepared {
        throw std::runtime_error("no preview here");
    };
    s.still = [](const EditorServices::AssetPtr&, const EditorServices::StudioPtr&, double, double) {
        return std::optional<platform::image::Bitmap>();
    };
    return s;
}

std::shared_ptr<EditorModel> openOpened(EditorRig& rig, const EditorServices& services)
{
    static QTemporaryDir* const dir = new QTemporaryDir;
    static int opened = 0;
    // A movie path of its own each time, so no model reads what another saved.
    auto model = EditorModel::open(dir->filePath(QStringLiteral("movie %1.mov").arg(++opened)), services);
    // A failed wait marks the test as failed but still returns the model.
    EXPECT_TRUE(waitUntilOpened(*model, *rig.clock));
    return model;
}

OpenedModel::OpenedModel(double seconds, const std::function<void(EditorServices&)>& adjust)
{
    EditorServices services = servicesOfLength(rig, seconds);
    // Runs after the defaults are in place, so its changes win over them.
    if (adjust)
        adjust(services);
    model = openOpened(rig, services);
}

void OpenedModel::at(double seconds)
{
    model->seek(seconds);
    // Ends the oldest seek in flight, so an earlier one still waiting would be ended instead of
    // this one.
    rig.player->completeSeek();
}

std::shared_ptr<EditorModel> openStillLoading(EditorRig& rig)
{
    EditorServices services = servicesOfLength(rig, 60);
    // The gate is made once, when the lambda is created, and the rig holds it too, so the rig's
    // destructor can open it.
    services.loadDuration = [gate = rig.gate()](const EditorServices::AssetPtr&) {
        gate->pass();
        return 60.0;
    };
    return EditorModel::open(QStringLiteral("/nonexistent/loading.mov"), services);
}

bool waitUntilOpened(EditorModel& model, const ManualClock& clock)
{
    return processEventsUntil([&] {
        // With a known length, a call waiting on the clock counts as the preview asked for; this
        // wait never advances the clock, so that call stays. With length zero, only a load error
        // ends the wait.
        const bool loaded = model.duration() > 0 ? clock.pending() > 0 || model.prepared().has_value()
                                                 : model.loadError().has_value();
        return loaded && model.committed().has_value() && model.opened();
    });
}

bool waitForPreview(EditorModel& model, ManualClock& clock)
{
    return processEventsUntil([&] {
        // Advanced on every poll, so a rebuild scheduled late is reached as well. The clock may
        // end several delays further on, and other calls falling due run too.
        clock.advance(EditorModel::previewDelay);
        return model.prepared().has_value();
    });
}

QString sharedPointerTakes()
{
    // Tests share this one folder, so what one changes in it the later ones see.
    static QTemporaryDir* const dir = [] {
        auto* made = new QTemporaryDir;
        makePointerTakes(made->path());
        return made;
    }();
    return dir->path();
}

void makePointerTakes(const QString& folder)
{
    makeStudioTake(folder + QStringLiteral("/Drawn.mov"));
    StudioTake burnt;
    burnt.pointerPictures = false;
    burnt.cursorDrawn = false;
    makeStudioTake(folder + QStringLiteral("/Burnt.mov"), burnt);
}

void writeMovieWithSound(const QString& path, double seconds, int fps, bool systemAudio)
{
    PatternMovie m;
    m.fps = fps;
    // Rounded, not cut: 0.29 s at 100 fps multiplies to 28.999999999999996 and must give 29
    // frames. The sound keeps the exact length, so 0.25 s at 10 fps has 3 frames, 0.3 s of
    // picture, over 0.25 s of sound.
    m.endFrame = int(std::lround(seconds * fps));
    m.keyFrameInterval = fps;
    m.audio.push_back(SoundTrack{QStringLiteral("Microphone"), true, {SoundStretch{seconds, 440, 0.25}}});
    if (systemAudio)
        m.audio.push_back(SoundTrack{QStringLiteral("Computer audio"), true, {SoundStretch{seconds, 1000, 0.25}}});
    writePatternMovie(path, m);
}

} // namespace kestrine::test
