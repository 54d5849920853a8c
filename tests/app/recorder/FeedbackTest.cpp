/*
 * Checks when feedback sounds play, which file is chosen, and how long a caller waits for one.
 * Most tests drive a Player by hand: it asks the fake loader for a sound, the sound counts what is
 * done to it, and waiting work queues on a fake clock that the loader and its sounds share.
 * Nothing queued there runs until a test calls runUntil, so waits take no real time. The last test
 * uses the real loader and clock instead, records a private sound server's output, and judges by
 * the loudest sample.
 */
#include "app/recorder/Feedback.h"

#include "platform/foundation/UserDefaults.h"
#include "support/ExportFixtures.h"
#include "support/PrivatePulse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <vector>

namespace kestrine::Feedback {
namespace {

// The full path as the loader receives it, so it serves both for comparing with `loads` and as the
// key of `seconds` and `made`.
QString theme(const char* name) { return feedbackSoundFolder + name + ".oga"; }

// A clock that moves only when told; `after` work runs when its time is reached.
class FakeClock final : public Clock {
public:
    double time = 0;
    double now() const override { return time; }
    // Kept by due time, not by delay: 0.03 seconds asked for at time 100 is stored as 100.03.
    void after(double seconds, std::function<void()> f) override { pending.push_back({ time + seconds, std::move(f) }); }
    // Runs due work in time order until nothing is left or `until` is passed.
    void runUntil(double until)
    {
        while (!pending.empty()) {
            // Searched afresh on each turn, because the work just run may have queued more. Of
            // equal times the one queued first wins.
            auto next = std::min_element(pending.begin(), pending.end(), [](auto& a, auto& b) { return a.first < b.first; });
            // Work due exactly at `until` still runs. The clock stays at the last work run and
            // does not move on to `until`.
            if (next->first > until)
                break;
            // Taken out of the list before it is called: `f` may queue new work, and growing the
            // vector would invalidate `next`.
            auto [at, f] = std::move(*next);
            pending.erase(next);
            // Set before the call, so that now() inside `f` gives the due time.
            time = at;
            f();
        }
    }
    std::vector<std::pair<double, std::function<void()>>> pending;
};

// A sound that plays for its duration on the fake clock.
class FakeSound final : public Sound {
public:
    FakeSound(const FakeClock& clock, double seconds) : clock_(clock), seconds_(seconds) {}
    double duration() const override { return seconds_; }
    void setVolume(float v) override { volumes.push_back(v); }
    void play() override
    {
        ++plays;
        // Playing again counts the duration from the new start.
        startedAt_ = clock_.now();
        playing_ = true;
    }
    void stop() override
    {
        ++stops;
        playing_ = false;
    }
    // Ends by itself as the clock moves: a sound of 0.4 seconds started at 100 no longer plays at
    // 100.4. A stop() ends it sooner.
    bool isPlaying() const override { return playing_ && clock_.now() < startedAt_ + seconds_; }

    int plays = 0;
    int stops = 0;
    std::vector<float> volumes;

private:
    // Held by reference, so the clock must outlive the sound.
    const FakeClock& clock_;
    double seconds_;
    double startedAt_ = 0;
    bool playing_ = false;
};

class FakeLoader final : public SoundLoader {
public:
    explicit FakeLoader(const FakeClock& clock) : clock_(clock) {}
    std::shared_ptr<Sound> load(const QString& path) override
    {
        // Noted before the outcome is known, so failed loads count too.
        loads << path;
        if (broken.contains(path))
            return nullptr;
        // A path without a length of its own gets 0.2 seconds. The count() check keeps the lookup
        // from adding an entry.
        auto sound = std::make_shared<FakeSound>(clock_, seconds.count(path) ? seconds[path] : 0.2);
        // The same object the player gets, so a test can read its counters or stop it. Loading the
        // path again replaces the entry.
        made[path] = sound;
        return sound;
    }
    QStringList loads;
    QStringList broken;
    std::map<QString, double> seconds;
    std::map<QString, std::shared_ptr<FakeSound>> made;

private:
    const FakeClock& clock_;
};

// The order of the members matters: the player is built last, from the loader, clock and defaults
// above it, and is destroyed first.
class FeedbackPlayer : public ::testing::Test {
protected:
    QTemporaryDir dir;
    platform::UserDefaults defaults { dir.filePath("settings.conf") };
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeLoader> loader = std::make_shared<FakeLoader>(*clock);
    // Every file of the theme is there.
    Player player { loader, clock, defaults, [](const QString&) { return true; } };
};

// Just the exact text "false" silences. "0" and "FALSE" leave the sounds on, as does an absent
// value.
TEST_F(FeedbackPlayer, TheSwitchSilencesOnlyWhenItHoldsFalse)
{
    const struct {
        const char* stored; // the text in the file; null: absent
        bool plays;
    } cases[] = {
        { nullptr, true }, { "true", true }, { "false", false }, { "yes", true }, { "0", true }, { "FALSE", true },
    };
    for (const auto& c : cases) {
        const std::string what = c.stored ? c.stored : "absent";
        if (c.stored)
            defaults.setValue(enabledKey, QString(c.stored));
        else
            defaults.remove(enabledKey);
        // A new loader and player for each case, so the load count starts at 0 and no sound is
        // kept from the case before.
        auto l = std::make_shared<FakeLoader>(*clock);
        Player p(l, clock, defaults, [](const QString&) { return true; });
        EXPECT_EQ(p.enabled(), c.plays) << what;
        EXPECT_EQ(p.play(FeedbackSound::recordStart) != nullptr, c.plays) << what;
        EXPECT_EQ(l->loads.size(), c.plays ? 1 : 0) << what;
        bool done = false;
        p.playAndWait(FeedbackSound::recordStop, 1, [&done] { done = true; });
        // Silent: done before returning, and nothing is left to wait for.
        EXPECT_EQ(done, !c.plays) << what;
        // A wait still queued refers to this turn's `done`, so it must not run on a later turn.
        clock->pending.clear();
    }
}

TEST_F(FeedbackPlayer, ReadsTheSwitchAnewOnEveryPlay)
{
    EXPECT_TRUE(player.play(FeedbackSound::pause));
    // Changed behind the player's back: the same player must notice without being told.
    defaults.setBool(enabledKey, false);
    EXPECT_FALSE(player.play(FeedbackSound::pause));
    defaults.setBool(enabledKey, true);
    EXPECT_TRUE(player.play(FeedbackSound::pause));
}

TEST_F(FeedbackPlayer, PlayingASoundAgainRestartsTheSameOne)
{
    const auto first = player.play(FeedbackSound::pause);
    const auto second = player.play(FeedbackSound::pause);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    // One load for two plays: the second uses the kept sound.
    EXPECT_EQ(loader->loads, QStringList({ theme("audio-volume-change") }));
    const auto& sound = loader->made[theme("audio-volume-change")];
    EXPECT_EQ(sound->plays, 2);
    // The clock has not moved, so the sound is still running when it is asked for again, and two
    // plays come with one stop.
    EXPECT_EQ(sound->stops, 1);
    // The case's volume, set on every play.
    EXPECT_EQ(sound->volumes, std::vector<float>({ 0.5f, 0.5f }));
    // Another sound is another player, and the first keeps playing.
    player.play(FeedbackSound::screenshot);
    EXPECT_EQ(loader->made[theme("screen-capture")]->volumes, std::vector<float>({ 0.35f }));
    // Time still stands at 0, so only a stop could have ended it.
    EXPECT_TRUE(sound->isPlaying());
}

TEST_F(FeedbackPlayer, AFailedLoadIsSilentAndCachesNothing)
{
    loader->broken << theme("dialog-error");
    EXPECT_FALSE(player.play(FeedbackSound::problem));
    EXPECT_FALSE(player.play(FeedbackSound::problem));
    // Two plays, two loads: a failure is not remembered, and the next play tries again.
    EXPECT_EQ(loader->loads.size(), 2);
    // Mended (the package installed meanwhile): loaded once more, then kept.
    loader->broken.clear();
    EXPECT_TRUE(player.play(FeedbackSound::problem));
    EXPECT_TRUE(player.play(FeedbackSound::problem));
    // Two failed loads and one that worked. The fourth play needs none.
    EXPECT_EQ(loader->loads.size(), 3);
}

TEST_F(FeedbackPlayer, AMissingFileIsSilentAndTheNextCandidatePlays)
{
    QStringList present;
    auto l = std::make_shared<FakeLoader>(*clock);
    // The check reads `present` by reference, so a path added later counts as installed for this
    // same player.
    Player p(l, clock, defaults, [&present](const QString& path) { return present.contains(path); });
    EXPECT_FALSE(p.play(FeedbackSound::recordStart));
    // Files are checked before loading, so with none present the loader is not asked at all.
    EXPECT_TRUE(l->loads.isEmpty());
    present << theme("bell");
    EXPECT_TRUE(p.play(FeedbackSound::recordStart));
    EXPECT_EQ(l->loads, QStringList({ theme("bell") }));
}

TEST_F(FeedbackPlayer, PlayAndWaitEndsWithTheSoundOrAtTheLimit)
{
    const struct {
        double soundSeconds;
        double limit;
        double endsAt;
    } cases[] = {
        { 0.4, 1, 0.4 }, // the sound ends first
        { 3, 1, 1 },     // the limit ends the wait; the sound plays on
        { 0.4, 0.1, 0.1 },
    };
    for (const auto& c : cases) {
        // Each case starts at 100, wherever the last one left the shared clock. Running to 110
        // leaves more time than the longest sound, 3 seconds.
        clock->time = 100;
        loader->seconds[theme("device-added")] = c.soundSeconds;
        platform::UserDefaults d(dir.filePath("wait.conf"));
        auto l = std::make_shared<FakeLoader>(*clock);
        // The player of this case uses its own loader, so the length set above has to be copied
        // over.
        l->seconds = loader->seconds;
        Player p(l, clock, d, [](const QString&) { return true; });
        std::optional<double> doneAt;
        p.playAndWait(FeedbackSound::recordStart, c.limit, [&] { doneAt = clock->now(); });
        // The callback must not come from within playAndWait itself while a sound plays.
        EXPECT_FALSE(doneAt);
        clock->runUntil(110);
        ASSERT_TRUE(doneAt);
        // Within one step of 30 ms after the end.
        EXPECT_GE(*doneAt - 100, c.endsAt - 1e-9) << c.soundSeconds << " " << c.limit;
        // A sound of 0.4 seconds may be reported done up to 0.43 after the start. The 1e-9 absorbs
        // rounding.
        EXPECT_LE(*doneAt - 100, c.endsAt + 0.03 + 1e-9) << c.soundSeconds << " " << c.limit;
        // Once done, the wait queues no further step.
        EXPECT_TRUE(clock->pending.empty());
    }
}

TEST_F(FeedbackPlayer, AWaitEndsWhenTheSoundIsCutOff)
{
    loader->seconds[theme("device-added")] = 3;
    bool done = false;
    player.playAndWait(FeedbackSound::recordStart, 2, [&] { done = true; });
    clock->runUntil(0.5);
    EXPECT_FALSE(done);
    // Stopped on the sound itself, not through the player, so the wait has to find out by asking.
    // The 50 ms that follow are longer than one step of 30 ms.
    loader->made[theme("device-added")]->stop();
    clock->runUntil(0.55);
    EXPECT_TRUE(done);
}

// ---- Through a real sound server ----

// Runs the main event loop for `ms` milliseconds.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Records the private server's sink while `play` runs and `afterMs` after; the recorded samples
// (48 kHz mono).
std::vector<float> recordWhile(const test::PrivatePulse& pulse, const QString& wav, const std::function<void()>& play, int afterMs)
{
    QProcess parecord;
    parecord.start("parecord", { "--device=" + pulse.monitor(), "--file-format=wav", "--rate=48000", "--channels=2",
                                   "--format=s16le", "--latency-msec=20", wav });
    if (!parecord.waitForStarted(10000))
        return {};
    // Recording has begun once silence flows into the file past its header.
    QElapsedTimer waited;
    waited.start();
    // 44 bytes are the WAV header. 4800 more are 25 ms of sound, at 48000 frames a second of two
    // 16-bit channels. A new QFileInfo each time avoids a cached size.
    while (QFileInfo(wav).size() < 44 + 4800 && waited.elapsed() < 10000)
        spin(20);
    play();
    // What the output still holds reaches the sink.
    spin(afterMs);
    ::kill(pid_t(parecord.processId()), SIGINT);
    // The file is read only after parecord has ended. SIGINT lets it close the WAV itself, where
    // SIGKILL would cut it off.
    parecord.waitForFinished(10000);
    return test::readSound(wav);
}

TEST(FeedbackOutput, TheStartSoundReachesTheSoundServerOnlyWhenOn)
{
    const test::PrivatePulse* pulse = test::PrivatePulse::shared();
    // missingComponentFails() decides whether a missing server fails the test or skips it.
    if (!pulse) {
        if (test::missingComponentFails())
            FAIL() << "no private PulseAudio server";
        GTEST_SKIP() << "no private PulseAudio server (pulseaudio and pactl needed)";
    }
    if (!QFileInfo(theme("device-added")).isFile()) {
        if (test::missingComponentFails())
            FAIL() << "the freedesktop sound theme is not installed";
        GTEST_SKIP() << "the freedesktop sound theme is not installed";
    }
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath("settings.conf"));
    Player player(outputLoader(), steadyClock(), defaults);
    // One player for both turns. The first shows that the recording can hear the sound at all,
    // which gives the silence of the second its meaning.
    for (const bool on : { true, false }) {
        defaults.setBool(enabledKey, on);
        bool done = false;
        const auto samples = recordWhile(*pulse, dir.filePath(on ? "on.wav" : "off.wav"), [&] {
            player.playAndWait(FeedbackSound::recordStart, 1, [&done] { done = true; });
            QElapsedTimer waited;
            waited.start();
            // Waits by running the event loop, with a bound of 5 seconds in case the callback does
            // not come.
            while (!done && waited.elapsed() < 5000)
                spin(10);
        }, on ? 3000 : 1500);
        EXPECT_TRUE(done);
        // An empty recording would otherwise pass as silence. 4800 samples are 0.1 seconds.
        ASSERT_GT(samples.size(), 4800u) << "nothing recorded";
        const float loudest = test::peak(samples, 0, samples.size());
        if (on)
            EXPECT_GT(loudest, 0.05f);
        else
            EXPECT_LT(loudest, 0.001f);
    }
}

} // namespace
} // namespace kestrine::Feedback
