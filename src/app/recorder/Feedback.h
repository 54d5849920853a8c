#pragma once
// Plays the feedback sounds on the main thread when the user's switch "feedbackSounds" allows:
// the first play of a sound loads its file and keeps it; later plays of it restart the same
// sound, so two quick plays never layer. A sound whose file is missing or broken stays silent,
// is reported to no one and is looked for again on its next play; so is every sound when there
// is no audio output.
#include "core/audio/FeedbackSound.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace kestrine::platform {
class UserDefaults;
}

namespace kestrine::Feedback {

// The setting's key; the sounds play unless it holds the Bool false.
inline const QString enabledKey = QStringLiteral("feedbackSounds");

// A loaded sound, as the system's player of sound files gives it.
class Sound {
public:
    virtual ~Sound() = default;
    // Seconds.
    virtual double duration() const = 0;
    virtual void setVolume(float volume) = 0;
    // From the beginning, cutting off a play in progress.
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
};

// Loads sound files.
class SoundLoader {
public:
    virtual ~SoundLoader() = default;
    // None when the file cannot be played, or nothing can be.
    virtual std::shared_ptr<Sound> load(const QString& path) = 0;
};

// Time for waiting on a sound without blocking the main thread.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a continuous clock.
    virtual double now() const = 0;
    // Runs `f` on the main thread `seconds` from now.
    virtual void after(double seconds, std::function<void()> f) = 0;
};

// The sounds with their cache. The program has one (shared()); tests make their own.
class Player {
public:
    // `exists` is the test FeedbackSound's file() runs (by default: a file is there).
    Player(std::shared_ptr<SoundLoader> loader, std::shared_ptr<Clock> clock, platform::UserDefaults& defaults,
        std::function<bool(const QString&)> exists = {});

    // The setting, read anew on every call.
    bool enabled() const;
    // Plays the sound once without waiting; the playing sound, or none when nothing plays.
    std::shared_ptr<Sound> play(FeedbackSound sound);
    // Plays the sound and calls `done` on the main thread when it has finished or `limit` seconds
    // have passed, whichever comes first; at once (before returning) when nothing plays.
    void playAndWait(FeedbackSound sound, double limit, std::function<void()> done);

private:
    std::shared_ptr<SoundLoader> loader_;
    std::shared_ptr<Clock> clock_;
    platform::UserDefaults& defaults_;
    std::function<bool(const QString&)> exists_;
    std::map<FeedbackSound, std::shared_ptr<Sound>> sounds_;
};

// The program's sounds over the default audio output, the standard settings and the steady clock.
Player& shared();

bool enabled();
std::shared_ptr<Sound> play(FeedbackSound sound);
void playAndWait(FeedbackSound sound, double limit, std::function<void()> done);

// The real collaborators, for tests and benchmarks that play through the output.
std::shared_ptr<SoundLoader> outputLoader();
std::shared_ptr<Clock> steadyClock();

} // namespace kestrine::Feedback
