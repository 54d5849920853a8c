// Microphones from a private PulseAudio server: a source is listed and recorded, sources that
// come and go while the program runs are followed, and a server that dies mid-recording fails
// the microphone once and gives its sound back when it returns.
#include "platform/capture/pulse/PulseMicrophones.h"

#include "core/capture/MovieWriter.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/DeviceDiscovery.h"
#include "platform/capture/HostClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/Asset.h"
#include "support/PrivatePulse.h"
#include "support/ScratchDir.h"
#include "support/SoundFixtures.h"
#include "support/TestFiles.h"
#include "support/WriterFixtures.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace kestrine::platform::capture {
namespace {

using namespace std::chrono_literals;

#define NEEDS_PULSE()                                                                                                  \
    if (!test::PrivatePulse::shared()) {                                                                               \
        if (test::missingComponentFails())                                                                             \
            FAIL() << "no PulseAudio server";                                                                          \
        GTEST_SKIP() << "no PulseAudio server";                                                                        \
    }

// The output of `pactl` with these arguments; a failure fails the test.
QString pactl(const QStringList& arguments)
{
    QProcess p;
    p.start("pactl", arguments);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        ADD_FAILURE() << "pactl " << arguments.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

std::vector<QString> listedIDs()
{
    std::vector<QString> ids;
    for (const auto& d : DiscoverySession({DeviceType::builtInMicrophone, DeviceType::external}, MediaType::audio, {}).devices())
        ids.push_back(d->uniqueID());
    return ids;
}

bool listed(const QString& id)
{
    const auto ids = listedIDs();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Waits up to `seconds` of real time for `ready`.
bool within(double seconds, const std::function<bool()>& ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(PulseMicrophones, ASourceIsListedAndRecordedAsTheMicrophone)
{
    NEEDS_PULSE();
    QProcess pactl;
    pactl.start("pactl", {"load-module", "module-remap-source", "master=test_sink.monitor", "source_name=test_mic"});
    ASSERT_TRUE(pactl.waitForFinished(10000) && pactl.exitCode() == 0);

    std::shared_ptr<CaptureDevice> microphone;
    QStringList ids;
    ASSERT_TRUE(test::waitUntil([&] {
        ids.clear();
        for (const auto& d : DiscoverySession({DeviceType::builtInMicrophone, DeviceType::external}, MediaType::audio, {}).devices()) {
            ids << d->uniqueID();
            if (d->uniqueID() == "test_mic")
                microphone = d;
        }
        return microphone != nullptr;
    })) << ids.join(",").toStdString();
    for (const QString& id : ids)
        EXPECT_FALSE(id.endsWith(".monitor")) << id.toStdString();

    // Its sound into the microphone track of a movie, as a take records it.
    test::ScratchDir dir;
    const QString path = dir.path() + "/take.mov";
    MovieWriter::Settings settings;
    settings.width = 320;
    settings.height = 240;
    auto writer = std::make_unique<MovieWriter>(path, settings, nullptr);
    auto frame = image::PixelBuffer::create(image::PixelFormat::BGRA, 320, 240);
    frame->fill(30, 30, 30, 255);
    auto queue = std::make_shared<dispatch::SerialQueue>("test.microphone");
    auto output = std::make_shared<AudioDataOutput>();
    int buffers = 0;
    std::string joins; // where the stamps did not run on from the previous buffer, for a failure
    media::MediaTime expected = media::MediaTime::invalid();
    output->setSampleBufferDelegate(
        [&](const std::shared_ptr<const media::AudioBuffer>& b) {
            EXPECT_EQ(b->format, AudioDataOutput::format);
            ++buffers;
            if (expected.isValid() && b->time != expected)
                joins += " buffer " + std::to_string(buffers) + " by " + std::to_string((b->time - expected).seconds() * 1000) + " ms;";
            expected = b->time + b->duration();
            // A picture along with the sound: the writer keeps one a frame's length.
            writer->appendVideo(frame, b->time);
            writer->appendAudio(*b);
        },
        queue);
    {
        CaptureSession session;
        session.addInput(CaptureDeviceInput::make(microphone));
        session.addOutput(output);
        session.startRunning();
        std::this_thread::sleep_for(300ms);
        const QString tone = dir.path() + "/tone.caf";
        test::writeSoundFile(tone, test::sine(440, 0.5f, 1.0, 2));
        QProcess paplay;
        paplay.start("paplay", {tone});
        ASSERT_TRUE(paplay.waitForFinished(10000));
        std::this_thread::sleep_for(300ms);
        session.stopRunning();
    }
    queue->sync([&] { writer->finish(); });
    EXPECT_GT(buffers, 100);

    const auto streams = test::ffprobeStreams(path);
    ASSERT_EQ(streams.size(), 2);
    const auto asset = media::Asset::make(path);
    ASSERT_TRUE(asset);
    bool titled = false;
    for (const auto& track : asset->tracks())
        titled = titled || track.title == QStringLiteral("Microphone");
    EXPECT_TRUE(titled);
    // The tone's level: the 99th percentile of the sound's magnitude, which a sine spends a tenth
    // of its time near. Not the peak: where a busy machine held up the sound and its stamps were
    // set right again, the encoder rings over the join for a few samples.
    std::vector<float> sound = test::readSound(path);
    ASSERT_FALSE(sound.empty());
    for (float& s : sound)
        s = std::abs(s);
    const auto at = sound.begin() + std::ptrdiff_t(sound.size() * 99 / 100);
    std::nth_element(sound.begin(), at, sound.end());
    EXPECT_NEAR(*at, 0.5, 0.05) << "the stamps moved at:" << joins;
}


TEST(PulseMicrophones, SourcesThatComeAndGoWhileRunningAreFollowedWithinThreeSeconds)
{
    NEEDS_PULSE();
    // The list is read before the change, as a running program would have it.
    const auto before = listedIDs();
    for (const QString& id : before)
        EXPECT_FALSE(id.endsWith(".monitor")) << id.toStdString();
    ASSERT_FALSE(listed("arriving_mic"));

    std::mutex lock;
    std::vector<std::pair<DeviceEvent::Kind, QString>> events;
    const DeviceObservation observation = DeviceEvents::observe([&](const DeviceEvent& e) {
        std::lock_guard guard(lock);
        events.push_back({e.kind, e.device ? e.device->uniqueID() : QString()});
    });
    const auto seen = [&](DeviceEvent::Kind kind, const QString& id) {
        std::lock_guard guard(lock);
        return std::find(events.begin(), events.end(), std::pair{kind, id}) != events.end();
    };

    const QString module = pactl({"load-module", "module-remap-source", "master=test_sink.monitor",
                                  "source_name=arriving_mic", "source_properties=device.description=Arriving"});
    ASSERT_TRUE(within(3, [&] { return listed("arriving_mic"); })) << "a new source was not offered within 3 s";
    EXPECT_TRUE(within(1, [&] { return seen(DeviceEvent::Kind::connected, "arriving_mic"); }));
    const auto device = deviceWithUniqueID("arriving_mic", {});
    ASSERT_TRUE(device);
    EXPECT_EQ(device->localizedName(), "Arriving");
    EXPECT_TRUE(device->isConnected());

    pactl({"unload-module", module});
    ASSERT_TRUE(within(3, [&] { return !listed("arriving_mic"); })) << "a removed source stayed within 3 s";
    EXPECT_FALSE(device->isConnected());
    EXPECT_TRUE(seen(DeviceEvent::Kind::disconnected, "arriving_mic"));
    // An output's monitor that comes with a new output is no microphone.
    const QString sink = pactl({"load-module", "module-null-sink", "sink_name=other_sink"});
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(listed("other_sink.monitor"));
    pactl({"unload-module", sink});
}

// Real time: the server is killed and started again while the microphone records.
TEST(PulseMicrophonesRealTime, AServerKilledMidRecordingFailsTheMicrophoneOnceAndItsSoundComesBack)
{
    NEEDS_PULSE();
    test::PrivatePulse& pulse = *test::PrivatePulse::shared();
    // The microphone records the output, into which a steady tone plays.
    const auto tone = [] {
        pactl({"load-module", "module-sine", "sink=test_sink", "frequency=440"});
        pactl({"load-module", "module-remap-source", "master=test_sink.monitor", "source_name=tone_mic",
               "source_properties=device.description=Tone"});
    };
    tone();
    ASSERT_TRUE(within(3, [] { return listed("tone_mic"); }));
    const auto microphone = deviceWithUniqueID("tone_mic", {});
    ASSERT_TRUE(microphone);
    const qsizetype logged = test::logLinesWith("microphone:").size();

    struct Heard {
        double time;
        float peak;
    };
    std::mutex lock;
    std::vector<Heard> heard;
    auto queue = std::make_shared<dispatch::SerialQueue>("test.microphone");
    auto output = std::make_shared<AudioDataOutput>();
    output->setSampleBufferDelegate(
        [&](const std::shared_ptr<const media::AudioBuffer>& b) {
            float peak = 0;
            for (std::size_t i = 0; i < b->sampleCount(); ++i)
                peak = std::max(peak, std::abs(b->int16s()[i] / 32768.0f));
            std::lock_guard guard(lock);
            heard.push_back({b->time.seconds(), peak});
        },
        queue);
    const auto count = [&] {
        std::lock_guard guard(lock);
        return heard.size();
    };

    CaptureSession session;
    std::atomic<int> failures{0};
    QString failure;
    // The owner restarts the session on its own thread, as the recorder does.
    auto owner = std::make_shared<dispatch::SerialQueue>("test.owner");
    session.setRuntimeErrorHandler([&](const DeviceError& error, MediaType failed) {
        owner->async([&, description = error.localizedDescription(), failed] {
            EXPECT_EQ(failed, MediaType::audio);
            failure = description;
            ++failures;
            session.startRunning();
        });
    });
    session.addInput(CaptureDeviceInput::make(microphone));
    session.addOutput(output);
    session.startRunning();
    ASSERT_TRUE(within(5, [&] { return count() >= 50; })) << "no sound before the kill";

    const double killed = HostClock::seconds();
    pulse.kill();
    ASSERT_TRUE(within(3, [&] { return failures.load() == 1; })) << "the dead server was not a failure";
    const double noticed = HostClock::seconds() - killed;
    std::this_thread::sleep_for(1500ms);
    const std::size_t duringGap = count();
    ASSERT_TRUE(pulse.restart());
    tone();
    ASSERT_TRUE(within(10, [&] { return count() >= duringGap + 100; })) << "no sound after the server came back";
    owner->sync([] {});
    session.stopRunning();
    queue->sync([] {});

    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(failure, "Tone stopped delivering sound.") << failure.toStdString();
    EXPECT_GT(noticed, 0.9);
    EXPECT_LT(noticed, 2.5);
    // Sound (the 440 Hz tone at its own level) before and after; the time between is a gap of
    // the stamps at least as long as the server was away.
    std::lock_guard guard(lock);
    double widest = 0, beforeGap = 0, afterGap = 0;
    float peakBefore = 0, peakAfter = 0;
    for (std::size_t i = 1; i < heard.size(); ++i)
        if (heard[i].time - heard[i - 1].time > widest) {
            widest = heard[i].time - heard[i - 1].time;
            beforeGap = heard[i - 1].time;
            afterGap = heard[i].time;
        }
    for (const Heard& h : heard)
        (h.time <= beforeGap ? peakBefore : peakAfter) = std::max(h.time <= beforeGap ? peakBefore : peakAfter, h.peak);
    EXPECT_GT(widest, 1.5);
    EXPECT_LT(beforeGap, killed + 0.1);
    EXPECT_GT(afterGap, killed + 1.5);
    EXPECT_GT(peakBefore, 0.05);
    EXPECT_GT(peakAfter, 0.05);
    const QStringList lines = test::logLinesWith("microphone:").mid(logged);
    EXPECT_EQ(lines, (QStringList{"microphone: no sound from Tone for 1 s, reopening it",
                                  "microphone: sound from Tone is back"}))
        << lines.join('\n').toStdString();
    std::printf("[ figures  ] failure noticed %.2f s after the kill; gap in the stamps %.2f s; %zu buffers\n", noticed,
                widest, heard.size());
}

} // namespace
} // namespace kestrine::platform::capture
