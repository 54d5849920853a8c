// The recorder against a private PulseAudio server whose sources and life the test controls:
// the microphone list follows sources that come and go, the saved microphone comes back, and a
// server killed and started again mid-take leaves silence for its absence and sound around it.
#include "RecorderFakes.h"

#include "core/audio/AudioMixdown.h"
#include "platform/capture/SyntheticChoice.h"
#include "platform/capture/synthetic/SyntheticDisplays.h"
#include "platform/media/Asset.h"
#include "support/MainLoop.h"
#include "support/PrivatePulse.h"
#include "support/TestFiles.h"
#include "support/WriterFixtures.h"

#include <QProcess>
#include <QWidget>

#include <cmath>
#include <cstdio>

namespace kestrine::test {
namespace {

bool runFor(double seconds, const std::function<bool()>& done = {}) { return runMainLoop(seconds, done); }

QString pactl(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), arguments);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        ADD_FAILURE() << "pactl " << arguments.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A microphone named `description` that records what the output plays.
QString loadMicrophone(const QString& name, const QString& description)
{
    return pactl({"load-module", "module-remap-source", "master=test_sink.monitor", "source_name=" + name,
                  "source_properties=device.description=" + description});
}

std::vector<QString> ids(const std::vector<MicrophoneInfo>& microphones)
{
    std::vector<QString> out;
    for (const auto& m : microphones)
        out.push_back(m.id);
    return out;
}

bool has(const std::vector<MicrophoneInfo>& microphones, const QString& id)
{
    const auto all = ids(microphones);
    return std::find(all.begin(), all.end(), id) != all.end();
}

// Real microphones and computer audio; the camera, the screen and attached devices synthetic.
class RecorderSoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KESTRINE_SYNTHETIC_DEVICES", "camera,screen,device");
        const auto wanted = platform::capture::SyntheticChoice::parse(QStringLiteral("camera,screen,device"));
        if (!(platform::capture::SyntheticChoice::current() == wanted))
            GTEST_SKIP() << "the devices of this process were chosen before the test set them";
        pulse = PrivatePulse::shared();
        if (!pulse) {
            if (missingComponentFails())
                FAIL() << "no PulseAudio server";
            GTEST_SKIP() << "no PulseAudio server";
        }
        services = RecorderServices::system();
        services.sounds = std::make_shared<FakeSounds>(clock);
        services.activity = std::make_shared<FakeActivity>();
        services.recordingsFolder = home.path() + QStringLiteral("/Recordings");
        services.presetsURL = home.path() + QStringLiteral("/presets.json");
        defaults = std::make_unique<platform::UserDefaults>(home.path() + QStringLiteral("/recorder.conf"));
    }
    void TearDown() override
    {
        model.reset();
        settle();
        platform::capture::SyntheticDisplays::restore();
    }

    RecorderModel& started(RecordingMode mode)
    {
        defaults->setString(QStringLiteral("mode"), rawValue(mode));
        model = std::make_unique<RecorderModel>(services, defaults.get());
        QObject::connect(model.get(), &RecorderModel::noticeChanged, model.get(), [this] {
            if (model->notice())
                notices.push_back(model->notice()->text);
        });
        bool done = false;
        model->start([&] { done = true; });
        EXPECT_TRUE(runFor(30, [&] { return done; })) << "start() did not end";
        window.show();
        model->setMainWindow(&window);
        return *model;
    }

    TempHome home;
    PrivatePulse* pulse = nullptr;
    std::shared_ptr<RecorderClock> clock = RecorderClock::system();
    RecorderServices services;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<RecorderModel> model;
    QWidget window;
    QStringList notices;
    LogSince logged;
};

TEST_F(RecorderSoundServer, TheListFollowsTheServerAndTheSavedMicrophoneComesBack)
{
    const QString saved = loadMicrophone(QStringLiteral("saved_mic"), QStringLiteral("Saved"));
    const QString other = loadMicrophone(QStringLiteral("other_mic"), QStringLiteral("Other"));
    defaults->setString(QStringLiteral("selectedMicrophoneID"), QStringLiteral("saved_mic"));
    RecorderModel& m = started(RecordingMode::screen);
    ASSERT_TRUE(m.selectedMicID());
    EXPECT_EQ(*m.selectedMicID(), QStringLiteral("saved_mic"));
    for (const QString& id : ids(m.microphones()))
        EXPECT_FALSE(id.endsWith(QStringLiteral(".monitor"))) << id.toStdString();

    // A source added while running is offered within 3 s, and goes within 3 s when removed.
    const QString added = pactl({"load-module", "module-remap-source", "master=test_sink.monitor", "source_name=added_mic",
                                 "source_properties=device.description=Added"});
    EXPECT_TRUE(runFor(3, [&] { return has(m.microphones(), QStringLiteral("added_mic")); })) << "not offered";
    pactl({"unload-module", added});
    EXPECT_TRUE(runFor(3, [&] { return !has(m.microphones(), QStringLiteral("added_mic")); })) << "not removed";

    // The microphone in use goes: the first listed one takes its place.
    pactl({"unload-module", saved});
    ASSERT_TRUE(runFor(3, [&] { return !has(m.microphones(), QStringLiteral("saved_mic")); }));
    EXPECT_TRUE(runFor(1, [&] { return m.selectedMicID() == std::optional<QString>(QStringLiteral("other_mic")); }));

    // Only monitors left: no microphone, the Parts' state for none.
    pactl({"unload-module", other});
    ASSERT_TRUE(runFor(3, [&] { return m.microphones().empty(); }));
    EXPECT_TRUE(runFor(1, [&] { return !m.selectedMicID(); }));
    EXPECT_EQ(m.selectedMicName(), QStringLiteral("none"));

    // The saved one is plugged in again: it is chosen again, outside a take.
    loadMicrophone(QStringLiteral("saved_mic"), QStringLiteral("Saved"));
    EXPECT_TRUE(runFor(3, [&] { return m.selectedMicID() == std::optional<QString>(QStringLiteral("saved_mic")); }))
        << "the saved microphone was not chosen again";
    EXPECT_EQ(m.selectedMicName(), QStringLiteral("Saved"));
}

// The root-mean-square level of `samples` (mono, 48 kHz) between two times, in seconds.
double level(const std::vector<float>& samples, double from, double to)
{
    const auto a = std::size_t(std::max(0.0, from) * 48000), b = std::min(samples.size(), std::size_t(std::max(0.0, to) * 48000));
    if (b <= a)
        return 0;
    double sum = 0;
    for (std::size_t i = a; i < b; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(b - a));
}

// Real time: the server is killed 4 s into the take (a fresh server takes a second or two to hand
// its first sound over) and started again 3 s later.
class RecorderSoundServerRealTime : public RecorderSoundServer {};

TEST_F(RecorderSoundServerRealTime, AServerKilledMidTakeIsWarnedOfAndTheTakeGoesOnWithSound)
{
    // A steady tone plays, which the microphone and the computer audio both record.
    loadMicrophone(QStringLiteral("tone_mic"), QStringLiteral("Tone"));
    pactl({"load-module", "module-sine", "sink=test_sink", "frequency=880"});
    defaults->setString(QStringLiteral("selectedMicrophoneID"), QStringLiteral("tone_mic"));
    RecorderModel& m = started(RecordingMode::screen);
    ASSERT_EQ(m.selectedMicID(), std::optional<QString>(QStringLiteral("tone_mic")));
    m.setSystemAudio(true);
    m.toggleRecording();
    ASSERT_TRUE(runFor(30, [&] { return m.isRecording(); })) << "the take did not start";
    const QString movie = *m.currentRecordingURL();
    ASSERT_TRUE(runFor(15, [&] { return m.elapsed() >= 4; }));

    const double killedAt = m.elapsed();
    pulse->kill();
    ASSERT_TRUE(runFor(5, [&] { return notices.contains(QStringLiteral("The camera stopped unexpectedly; restarting it.")); }))
        << notices.join('\n').toStdString();
    runFor(2);
    const double backAt = m.elapsed();
    ASSERT_TRUE(pulse->restart());
    // A steady tone plays, which the microphone and the computer audio both record.
    loadMicrophone(QStringLiteral("tone_mic"), QStringLiteral("Tone"));
    pactl({"load-module", "module-sine", "sink=test_sink", "frequency=880"});
    EXPECT_TRUE(runFor(10, [&] {
        return !logged(QStringLiteral("microphone: sound from")).isEmpty()
            && !logged(QStringLiteral("computer audio: sound is back")).isEmpty();
    })) << logged(QString()).join('\n').toStdString();
    runFor(2);
    const double stoppedAt = m.elapsed();
    m.toggleRecording();
    ASSERT_TRUE(runFor(60, [&] { return !m.isRecording() && !m.isBusy(); })) << "the stop did not end";

    // One line for the loss and one for the return, of each device; one warning.
    EXPECT_EQ(logged(QStringLiteral("microphone: ")),
              (QStringList{"microphone: no sound from Tone for 1 s, reopening it",
                           "microphone: sound from Tone is back"}));
    EXPECT_EQ(logged(QStringLiteral("computer audio: ")),
              (QStringList{"computer audio: no sound for 1 s, the sound server is reconnected when it is back",
                           "computer audio: sound is back"}));
    EXPECT_EQ(notices.count(QStringLiteral("The camera stopped unexpectedly; restarting it.")), 1);

    // In the movie: each source's tone before the kill and after the return, silence between.
    const auto asset = platform::media::Asset::make(movie);
    ASSERT_TRUE(asset);
    const auto tracks = asset->tracks(platform::media::MediaType::audio);
    std::printf("[ figures  ] killed at %.2f s, server back at %.2f s, stopped at %.2f s of the take\n", killedAt, backAt,
                stoppedAt);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const QString title = AudioMixdown::title(tracks[i]).value_or(QString());
        if (title != AudioMixdown::micTitle && title != AudioMixdown::systemTitle)
            continue;
        SCOPED_TRACE(title.toStdString());
        const std::vector<float> sound = readSound(movie, int(i));
        const double before = level(sound, killedAt - 1.5, killedAt - 0.3);
        const double gap = level(sound, killedAt + 0.5, backAt - 0.2);
        const double after = level(sound, stoppedAt - 1.5, stoppedAt - 0.3);
        std::printf("[ figures  ] %s: %.2f s long; level before %.3f, in the gap %.5f, after %.3f\n",
                    title.toUtf8().constData(), double(sound.size()) / 48000, before, gap, after);
        EXPECT_GT(before, 0.05);
        EXPECT_LT(gap, 0.001);
        EXPECT_GT(after, 0.05);
    }
}

} // namespace
} // namespace kestrine::test
