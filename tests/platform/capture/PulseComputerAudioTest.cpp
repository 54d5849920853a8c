// The computer's sound from a private PulseAudio server with a null sink: what paplay plays
// comes back at its level, gapless and on time, follows the default sink, survives a suspended
// sink, a server that is missing only leaves the sound out, and one that dies is reconnected
// when it comes back.
#include "platform/capture/pulse/PulseComputerAudio.h"

#include "platform/capture/HostClock.h"
#include "support/PrivatePulse.h"
#include "support/ScratchDir.h"
#include "support/SoundFixtures.h"
#include "support/TestFiles.h"
#include "support/WriterFixtures.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace kestrine::platform::capture {
namespace {

using namespace std::chrono_literals;

struct Arrival {
    std::shared_ptr<const media::AudioBuffer> buffer;
    double arrived; // host seconds when the handler got it
};

// What a source hands over, with when.
struct Heard {
    std::mutex lock;
    std::vector<Arrival> all;

    ComputerAudioHandler handler()
    {
        return [this](const std::shared_ptr<const media::AudioBuffer>& b) {
            const double now = HostClock::seconds();
            std::lock_guard guard(lock);
            all.push_back({b, now});
        };
    }
    std::size_t count()
    {
        std::lock_guard guard(lock);
        return all.size();
    }
    std::vector<Arrival> since(std::size_t first)
    {
        std::lock_guard guard(lock);
        return {all.begin() + std::ptrdiff_t(std::min(first, all.size())), all.end()};
    }
};

float peakOf(const media::AudioBuffer& b)
{
    float peak = 0;
    for (std::size_t i = 0; i < b.sampleCount(); ++i)
        peak = std::max(peak, std::abs(b.floats()[i]));
    return peak;
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class PulseComputerAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pulse = test::PrivatePulse::shared();
        if (!pulse) {
            if (test::missingComponentFails())
                FAIL() << "no PulseAudio server";
            GTEST_SKIP() << "no PulseAudio server";
        }
        // A 1 kHz tone at a quarter of full scale, half a second long.
        tone = dir.path() + "/tone.caf";
        test::writeSoundFile(tone, test::sine(1000, 0.25f, 0.5, 2));
    }

    // Plays the tone (into `sink`, else the default one); the host time it was started at.
    double play(const QString& sink = {})
    {
        const double started = HostClock::seconds();
        QStringList arguments{tone};
        if (!sink.isEmpty())
            arguments.prepend("--device=" + sink);
        run("paplay", arguments);
        return started;
    }

    const test::PrivatePulse* pulse = nullptr;
    test::ScratchDir dir{QDir::tempPath() + "/kestrine-pulse-XXXXXX"};
    QString tone;
    std::shared_ptr<dispatch::SerialQueue> queue = std::make_shared<dispatch::SerialQueue>("test.screen-audio");
};

// Stamped on arrival is judged against the host clock as the sound comes: a real-time test.
class RealTimePulseComputerAudio : public PulseComputerAudioTest {};

TEST_F(RealTimePulseComputerAudio, APlayedToneComesBackAtItsLevelGaplessAndStampedOnArrival)
{
    Heard heard;
    auto source = PulseComputerAudio::start(heard.handler(), queue);
    ASSERT_TRUE(test::waitUntil([&] { return heard.count() >= 20; })); // the monitor runs silent
    play();
    std::this_thread::sleep_for(200ms);
    source.reset();

    const auto all = heard.since(0);
    float loudest = 0;
    std::vector<double> lateness; // from the end of a buffer's sound to its arrival
    for (std::size_t i = 0; i < all.size(); ++i) {
        const media::AudioBuffer& b = *all[i].buffer;
        ASSERT_EQ(b.format, (media::AudioFormat{48000, 2, media::SampleFormat::float32}));
        ASSERT_EQ(b.frameCount(), PulseComputerAudio::framesPerBuffer);
        // No gaps; a buffer may start before the previous one ended, where it came early
        // enough to prove the stamps late (a first buffer held up on a busy machine).
        if (i > 0) {
            EXPECT_LE(b.time, all[i - 1].buffer->time + all[i - 1].buffer->duration()) << i;
        }
        lateness.push_back(all[i].arrived - (b.time + b.duration()).seconds());
        loudest = std::max(loudest, peakOf(b));
    }
    EXPECT_NEAR(loudest, 0.25, 0.01);
    // Sound is never stamped after it came; it comes within a few ms of its stamp, but for
    // buffers held up on the way to the handler: a sound server starved beside a heavy load
    // hands over what it held in a burst (72 ms late seen on four busy processors), which the
    // stamps keep at its true time.
    std::sort(lateness.begin(), lateness.end());
    EXPECT_GT(lateness.front(), -0.003);
    EXPECT_LT(lateness[lateness.size() / 2], 0.01);
    EXPECT_LT(lateness[lateness.size() * 95 / 100], 0.25);
}

TEST_F(PulseComputerAudioTest, TheStreamFollowsTheDefaultSink)
{
    const QString module = run("pactl", {"load-module", "module-null-sink", "sink_name=other_sink", "rate=48000"});
    Heard heard;
    auto source = PulseComputerAudio::start(heard.handler(), queue);
    ASSERT_TRUE(test::waitUntil([&] { return heard.count() >= 10; }));
    const std::size_t before = heard.count();
    run("pactl", {"set-default-sink", "other_sink"});
    // The stream moves when the server tells it of the new default, which a busy machine may
    // deliver late: the tone is played into the new sink until it is heard (or for 60 s; a
    // server starved beside a heavy load has taken more than 10).
    const auto loudestSince = [&] {
        float loudest = 0;
        for (const Arrival& a : heard.since(before))
            loudest = std::max(loudest, peakOf(*a.buffer));
        return loudest;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (loudestSince() < 0.2f && std::chrono::steady_clock::now() < deadline) {
        play("other_sink");
        std::this_thread::sleep_for(200ms);
    }
    source.reset();
    EXPECT_NEAR(loudestSince(), 0.25, 0.01);
    run("pactl", {"set-default-sink", "test_sink"});
    run("pactl", {"unload-module", module});
}

// Stamps judged against when paplay started: a real-time test.
TEST_F(RealTimePulseComputerAudio, SoundAfterASuspendedSinkKeepsItsTrueTime)
{
    Heard heard;
    auto source = PulseComputerAudio::start(heard.handler(), queue);
    ASSERT_TRUE(test::waitUntil([&] { return heard.count() >= 10; }));
    run("pactl", {"suspend-sink", "test_sink", "1"});
    std::this_thread::sleep_for(1500ms);
    run("pactl", {"suspend-sink", "test_sink", "0"});
    std::this_thread::sleep_for(100ms);
    const std::size_t before = heard.count();
    const double played = play();
    EXPECT_TRUE(test::waitUntil([&] {
        for (const Arrival& a : heard.since(before))
            if (peakOf(*a.buffer) > 0.05f)
                return true;
        return false;
    }));
    source.reset();

    // The first loud sample: where the stamps put it, against when paplay was started.
    std::optional<double> onset;
    for (const Arrival& a : heard.since(before)) {
        const media::AudioBuffer& b = *a.buffer;
        for (int i = 0; i < b.frameCount() && !onset; ++i)
            if (std::abs(b.floats()[2 * i]) > 0.05)
                onset = b.time.seconds() + double(i) / 48000;
        if (onset)
            break;
    }
    ASSERT_TRUE(onset);
    // paplay takes a moment to start; stamps carried on through the suspension would put the
    // tone 1.5 s early.
    EXPECT_GT(*onset, played - 0.02);
    EXPECT_LT(*onset, played + 0.5);
}

// Real time: the server is killed while recording and started again 2 s later.
class PulseComputerAudioRealTime : public PulseComputerAudioTest {};

TEST_F(PulseComputerAudioRealTime, AServerThatDiesIsReconnectedWithOneLineForTheLossAndOneForTheReturn)
{
    const auto own = test::PrivatePulse::startOwn();
    ASSERT_TRUE(own);
    const QByteArray server = own->server().toLocal8Bit();
    const auto tone = [&] {
        run("pactl", {"--server=" + own->server(), "load-module", "module-sine", "sink=test_sink", "frequency=1000"});
    };
    tone();
    const qsizetype logged = test::logLinesWith("computer audio:").size();
    Heard heard;
    std::atomic<int> losses{0};
    auto source = PulseComputerAudio::start(heard.handler(), queue, server.constData(), [&] { ++losses; });
    ASSERT_TRUE(test::waitUntil([&] { return heard.count() >= 10; }));
    const double killed = HostClock::seconds();
    own->kill();
    std::this_thread::sleep_for(300ms);
    const std::size_t atKill = heard.count();
    std::this_thread::sleep_for(1700ms);
    EXPECT_EQ(heard.count(), atKill) << "sound without a server";
    ASSERT_TRUE(own->restart());
    tone();
    ASSERT_TRUE(test::waitUntil([&] { return heard.count() >= atKill + 50; })) << "no sound after the return";
    source.reset();
    // The owner heard of the loss once.
    EXPECT_EQ(losses.load(), 1);

    // The sound after the return is stamped after it: the time between is a gap.
    const auto after = heard.since(atKill);
    ASSERT_FALSE(after.empty());
    EXPECT_GT(after.front().buffer->time.seconds(), killed + 2);
    float loudest = 0;
    for (const Arrival& a : after)
        loudest = std::max(loudest, peakOf(*a.buffer));
    EXPECT_GT(loudest, 0.1);
    // The log is written on its own queue: the lines may come a moment later.
    QStringList lines;
    EXPECT_TRUE(test::waitUntil([&] {
        lines = test::logLinesWith("computer audio:").mid(logged);
        return lines.size() >= 2;
    }));
    std::this_thread::sleep_for(100ms);
    lines = test::logLinesWith("computer audio:").mid(logged);
    EXPECT_EQ(lines, (QStringList{"computer audio: no sound for 1 s, the sound server is reconnected when it is back",
                                  "computer audio: sound is back"}))
        << lines.join('\n').toStdString();
}

TEST_F(PulseComputerAudioTest, WithoutAServerThereIsOneLogLineAndNoSound)
{
    const qsizetype logged = test::logLinesWith("computer audio:").size();
    Heard heard;
    auto source = PulseComputerAudio::start(heard.handler(), queue, "unix:/nonexistent/kestrine/native");
    std::this_thread::sleep_for(300ms);
    source.reset();
    EXPECT_EQ(heard.count(), 0u);
    const QStringList lines = test::logLinesWith("computer audio:").mid(logged);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("computer audio: no sound server")) << lines[0].toStdString();
}

} // namespace
} // namespace kestrine::platform::capture
