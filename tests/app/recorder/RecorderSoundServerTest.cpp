// The recorder against a private PulseAudio server whose sources and life the test controls:
// the microphone list follows sources that come and go, the saved microphone comes back, and a
// server killed and started again mid-take leaves silence for its absence and sound around it.
#include "RealRecorderFixture.h"

#include "core/audio/AudioMixdown.h"
#include "platform/media/Asset.h"
#include "support/PrivatePulse.h"
#include "support/WriterFixtures.h"

#include <QProcess>

#include <cmath>
#include <cstdio>

namespace kestrine::test {
namespace {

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
class RecorderSoundServer : public RealRecorderFixture {
protected:
    RecorderSoundServer() : RealRecorderFixture(QStringLiteral("camera,screen,device")) {}
    void SetUp() override
    {
        RealRecorderFixture::SetUp();
        if (IsSkipped())
            return;
        pulse = PrivatePulse::shared();
        if (!pulse) {
            if (missingComponentFails())
                FAIL() << "no PulseAudio server";
            GTEST_SKIP() << "no PulseAudio server";
        }
    }

    PrivatePulse* pulse = nullptr;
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
// its first sound over) and started again 2 s after its loss was warned of.
class RecorderSoundServerRealTime : public RecorderSoundServer {
protected:
    // A take of the computer's sound, with the microphone or without, whose server is killed
    // and started again: the warning, one line for the loss and one for the return of each
    // sound, and in the movie each sound's tone before the kill and after the return with
    // silence between.
    void killTheServerMidTake(bool withMicrophone, const QString& warning)
    {
        // A steady tone plays, which the microphone and the computer audio both record.
        const auto playTone = [&] {
            if (withMicrophone)
                loadMicrophone(QStringLiteral("tone_mic"), QStringLiteral("Tone"));
            pactl({"load-module", "module-sine", "sink=test_sink", "frequency=880"});
        };
        playTone();
        defaults->setString(QStringLiteral("selectedMicrophoneID"), QStringLiteral("tone_mic"));
        RecorderModel& m = started(RecordingMode::screen);
        if (withMicrophone)
            ASSERT_EQ(m.selectedMicID(), std::optional<QString>(QStringLiteral("tone_mic")));
        else
            m.setMicrophoneEnabled(false);
        m.setSystemAudio(true);
        m.toggleRecording();
        ASSERT_TRUE(runFor(30, [&] { return m.isRecording(); })) << "the take did not start";
        const QString movie = *m.currentRecordingURL();
        ASSERT_TRUE(runFor(15, [&] { return m.elapsed() >= 4; }));

        const double killedAt = m.elapsed();
        pulse->kill();
        ASSERT_TRUE(runFor(5, [&] { return m.notice() && m.notice()->text == warning; }))
            << noticeTexts().join('\n').toStdString();
        runFor(2);
        const double backAt = m.elapsed();
        ASSERT_TRUE(pulse->restart());
        playTone();
        EXPECT_TRUE(runFor(10, [&] {
            return (!withMicrophone || !logged(QStringLiteral("microphone: sound from")).isEmpty())
                && !logged(QStringLiteral("computer audio: sound is back")).isEmpty();
        })) << logged(QString()).join('\n').toStdString();
        runFor(2);
        const double stoppedAt = m.elapsed();
        m.toggleRecording();
        ASSERT_TRUE(awaitIdle()) << "the stop did not end";

        // One line for the loss and one for the return, of each device; one warning, raised
        // once, however many sounds stopped.
        EXPECT_EQ(logged(QStringLiteral("microphone: ")),
                  withMicrophone ? (QStringList{"microphone: no sound from Tone for 1 s, reopening it",
                                                "microphone: sound from Tone is back"})
                                 : QStringList());
        EXPECT_EQ(logged(QStringLiteral("computer audio: ")),
                  (QStringList{"computer audio: no sound for 1 s, the sound server is reconnected when it is back",
                               "computer audio: sound is back"}));
        EXPECT_EQ(noticeTexts().filter(QStringLiteral("stopped unexpectedly")), QStringList{warning});

        const auto asset = platform::media::Asset::make(movie);
        ASSERT_TRUE(asset);
        const auto tracks = asset->tracks(platform::media::MediaType::audio);
        std::printf("[ figures  ] killed at %.2f s, server back at %.2f s, stopped at %.2f s of the take\n", killedAt,
                    backAt, stoppedAt);
        QStringList judged;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const QString title = AudioMixdown::title(tracks[i]).value_or(QString());
            if (title != AudioMixdown::micTitle && title != AudioMixdown::systemTitle)
                continue;
            SCOPED_TRACE(title.toStdString());
            judged << title;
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
        judged.sort();
        EXPECT_EQ(judged, withMicrophone ? (QStringList{AudioMixdown::systemTitle, AudioMixdown::micTitle})
                                         : QStringList{AudioMixdown::systemTitle});
    }
};

TEST_F(RecorderSoundServerRealTime, AServerKilledMidTakeIsWarnedOfAndTheTakeGoesOnWithSound)
{
    killTheServerMidTake(true, QStringLiteral("The microphone and computer audio stopped unexpectedly; restarting them."));
}

TEST_F(RecorderSoundServerRealTime, ComputerAudioAloneLostWithItsServerIsWarnedOfToo)
{
    killTheServerMidTake(false, QStringLiteral("Computer audio stopped unexpectedly; restarting it."));
}

} // namespace
} // namespace kestrine::test
