/*
 * Turns a request for a feedback sound into a restart of a cached clip and, when asked, a wait for
 * its end that does not block. The free functions at the end forward to one shared Player, which
 * reaches files and time only through its loader and clock; the real versions of both are private
 * to this code. The cache has no lock and relies on calls coming from the main thread.
 */
#include "app/recorder/Feedback.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/media/SoundClip.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrine::Feedback {

namespace {

// How often a wait looks whether the sound still plays.
constexpr double pollSeconds = 0.03;

// Sole owner of its clip. The clip must not be null, as every method uses it unchecked;
// OutputLoader tests it first.
class ClipSound final : public Sound {
public:
    explicit ClipSound(std::unique_ptr<platform::media::SoundClip> clip) : clip_(std::move(clip)) {}
    double duration() const override { return clip_->duration(); }
    void setVolume(float volume) override { clip_->setVolume(volume); }
    void play() override { clip_->play(); }
    void stop() override { clip_->stop(); }
    bool isPlaying() const override { return clip_->isPlaying(); }

private:
    std::unique_ptr<platform::media::SoundClip> clip_;
};

class OutputLoader final : public SoundLoader {
public:
    std::shared_ptr<Sound> load(const QString& path) override
    {
        auto clip = platform::media::SoundClip::load(path);
        if (!clip)
            return nullptr;
        return std::make_shared<ClipSound>(std::move(clip));
    }
};

class SteadyClock final : public Clock {
public:
    double now() const override
    {
        // A steady clock ignores changes to the system time. Its zero point means nothing, so only
        // differences between readings are useful.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void after(double seconds, std::function<void()> f) override
    {
        // Rounds to whole milliseconds, 0.03 becoming 30, and treats negative waits as 0. The
        // application object as context makes the call run on its thread, and not at all once it
        // is gone.
        QTimer::singleShot(std::chrono::milliseconds(std::llround(std::max(seconds, 0.0) * 1000)), Qt::PreciseTimer,
            QCoreApplication::instance(), std::move(f));
    }
};

// Looks every `pollSeconds` until the sound stops or the deadline passes, then calls `done`.
// Holds the sound, not the player, so a wait outlives nothing it needs.
void waitFor(std::shared_ptr<Sound> sound, std::shared_ptr<Clock> clock, double deadline, std::function<void()> done)
{
    if (!sound->isPlaying() || clock->now() >= deadline) {
        done();
        return;
    }
    // Taken before the pointer is moved into the callback below, which then keeps the clock alive.
    Clock& c = *clock;
    // Mutable, so that each round can move the captured values on to the next instead of copying
    // them.
    c.after(pollSeconds, [sound = std::move(sound), clock = std::move(clock), deadline, done = std::move(done)]() mutable {
        waitFor(std::move(sound), std::move(clock), deadline, std::move(done));
    });
}

} // namespace

Player::Player(std::shared_ptr<SoundLoader> loader, std::shared_ptr<Clock> clock, platform::UserDefaults& defaults,
    std::function<bool(const QString&)> exists)
    : loader_(std::move(loader))
    , clock_(std::move(clock))
    , defaults_(defaults)
    , exists_(std::move(exists))
{
}

bool Player::enabled() const
{
    // Only a stored false silences: absent, or anything that is not a Bool, plays.
    return defaults_.boolValue(enabledKey).value_or(true);
}

std::shared_ptr<Sound> Player::play(FeedbackSound sound)
{
    if (!enabled())
        return nullptr;
    std::shared_ptr<Sound> player;
    if (const auto cached = sounds_.find(sound); cached != sounds_.end()) {
        player = cached->second;
        player->stop();
    } else {
        const auto path = file(sound, exists_);
        if (!path)
            return nullptr;
        player = loader_->load(*path);
        if (!player)
            return nullptr;
        // Only a sound that loaded gets here, so a failure leaves no entry behind to block a later
        // try.
        sounds_[sound] = player;
    }
    player->setVolume(volume(sound));
    player->play();
    return player;
}

void Player::playAndWait(FeedbackSound sound, double limit, std::function<void()> done)
{
    auto playing = play(sound);
    if (!playing) {
        done();
        return;
    }
    // With a limit of 2 and a sound of 0.4 seconds the deadline is 0.4 from now. It is noticed at
    // the next look, so `done` may come about one poll interval later.
    const double deadline = clock_->now() + std::min(limit, playing->duration());
    waitFor(std::move(playing), clock_, deadline, std::move(done));
}

std::shared_ptr<SoundLoader> outputLoader() { return std::make_shared<OutputLoader>(); }

std::shared_ptr<Clock> steadyClock() { return std::make_shared<SteadyClock>(); }

Player& shared()
{
    // Never deleted, so nothing that still plays a sound during exit can find it destroyed.
    static Player* const player = new Player(outputLoader(), steadyClock(), platform::UserDefaults::standard());
    return *player;
}

bool enabled() { return shared().enabled(); }

std::shared_ptr<Sound> play(FeedbackSound sound) { return shared().play(sound); }

void playAndWait(FeedbackSound sound, double limit, std::function<void()> done)
{
    shared().playAndWait(sound, limit, std::move(done));
}

} // namespace kestrine::Feedback
