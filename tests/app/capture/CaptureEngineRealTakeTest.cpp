// A composed take of real components, as the recorder makes one: a private Xvfb's display, its
// pointer, and the computer's sound from a private PulseAudio server's null sink, recorded by a
// child process that is killed mid-take, then repaired as the next launch repairs it. What the
// repaired movie and the source movie hold is read back with ffprobe and our reader.
#include "EngineFixture.h"

#include "app/capture/ScreenCapture.h"
#include "core/project/RecordingRecovery.h"
#include "support/ChildProcess.h"
#include "support/EnvironmentGuard.h"
#include "support/MediaFixtures.h"
#include "support/PrivatePulse.h"
#include "support/SoundFixtures.h"
#include "support/X11Fixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kestrine;
using namespace kestrine::test;
using namespace kestrine::platform;
using kestrine::platform::image::PixelBuffer;

const capture::SyntheticChoice real{};
const std::array<double, 3> kBlue{40, 110, 210};
const std::array<double, 3> kGreen{30, 190, 70};
constexpr double kToneFrequency = 440;
constexpr float kTonePeak = 0.25f;

class RealTimeTake : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        pulse = PrivatePulse::shared();
        if (!pulse) {
            if (missingComponentFails())
                FAIL() << "no PulseAudio server";
            GTEST_SKIP() << "no PulseAudio server";
        }
        server = PrivateXvfb::start(QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight));
        if (!server) {
            if (missingComponentFails())
                FAIL() << "Xvfb did not start";
            GTEST_SKIP() << "no Xvfb";
        }
        display.emplace("DISPLAY", QString::fromStdString(server->display()));
        other = std::make_unique<X11Client>(server->display());
        canvas = other->canvas(QSize(kScreenWidth, kScreenHeight));
        other->fill(canvas, {0, 0, kScreenWidth, kScreenHeight}, colour(kBlue));
        // The pointer out of the way of the colours read back.
        other->movePointer(20, kScreenHeight - 20);
    }

    void TearDown() override
    {
        if (player > 0) {
            ::kill(player, SIGKILL);
            ::waitpid(player, nullptr, 0);
        }
        EngineTest::TearDown();
    }

    static QColor colour(const std::array<double, 3>& c) { return QColor(int(c[0]), int(c[1]), int(c[2])); }

    // Plays a long tone into the null sink, so the computer's sound is never silent.
    void playTone()
    {
        const QString tone = path("tone.caf");
        writeSoundFile(tone, sine(kToneFrequency, kTonePeak, 30, 2));
        player = startChild({"paplay", tone.toStdString()});
        ASSERT_GT(player, 0) << "paplay did not start";
    }

    // The child's take: the display and the computer's sound into a composed take with a
    // project, the screen filling the frame. Writes one byte to `ready` once frames and sound
    // are being written; returns only when the take could not start.
    int takeInChild(int ready)
    {
        engine = CaptureEngine::make(CaptureEngine::Backend::system(real));
        engine->configureOutputs();
        engine->startRunning();
        auto screenCapture = ScreenCapture::make(real);
        const std::weak_ptr<CaptureEngine> weak = engine;
        screenCapture->capturesSystemAudio = true;
        screenCapture->onFrame = [weak](const std::shared_ptr<const PixelBuffer>& frame, const media::MediaTime& time) {
            if (const auto e = weak.lock())
                e->appendScreenFrame(frame, time);
        };
        screenCapture->onAudio = [weak](const std::shared_ptr<const media::AudioBuffer>& buffer) {
            if (const auto e = weak.lock())
                e->appendSystemAudio(buffer);
        };
        CaptureEngine::Composition c = composition();
        c.card.padding = 0;
        c.card.radius = 0;
        c.card.shadow = 0;
        try {
            const auto sources = ScreenCapture::availableSources(real);
            if (sources.displays.empty())
                return 2;
            RecordingRecovery::beginMarker(moviePath());
            engine->startRecording(moviePath(), false, true, QSizeF(kScreenWidth, kScreenHeight), c);
            // The region before the first picture: a new region drops the picture before it, and a
            // still screen sends no other.
            const QRectF region(0, 0, kScreenWidth, kScreenHeight);
            engine->setScreenRegion(region);
            if (screenCapture->start(sources.displays.front().source, {}).region != region)
                return 4;
        } catch (const std::exception&) {
            return 3;
        }
        if (!waitUntil([&] {
                const auto p = engine->progress();
                return p && p->frames > 0 && p->systemAudioWritten > 0;
            }))
            return 5;
        const char one = 1;
        if (::write(ready, &one, 1) != 1)
            return 6;
        for (;;)
            ::pause(); // the parent ends it
    }

    // Starts the take in a child and, once it writes frames and sound, lets it run `beforeGreen`
    // seconds on the blue screen, paints the screen green and kills the child `seconds` after
    // that start.
    void killedTake(double beforeGreen, double seconds)
    {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ::_exit(takeInChild(ready[1]));
        }
        ::close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char one = 0;
        const bool started = ::poll(&p, 1, 30000) == 1 && ::read(ready[0], &one, 1) == 1;
        ::close(ready[0]);
        if (!started) {
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            FAIL() << "the take did not start (the child's status " << status << ")";
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(beforeGreen));
        other->fill(canvas, {0, 0, kScreenWidth, kScreenHeight}, colour(kGreen));
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds - beforeGreen));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }

    const PrivatePulse* pulse = nullptr;
    std::unique_ptr<PrivateXvfb> server;
    std::optional<EnvironmentGuard> display;
    std::unique_ptr<X11Client> other;
    xcb_window_t canvas = 0;
    pid_t player = 0;
};

TEST_F(RealTimeTake, AKilledTakeOfTheDisplayAndTheComputersSoundIsRepairedWithItsTracksTitlesAndFrames)
{
    playTone();
    ASSERT_NO_FATAL_FAILURE(killedTake(2, 7));

    // The next launch finds the take by its marker and repairs it.
    ASSERT_EQ(RecordingRecovery::interrupted(dir.path()), std::vector<QString>{moviePath()});
    const auto outcome = RecordingRecovery::recover(moviePath());
    const auto* recovered = std::get_if<RecordingRecovery::Recovered>(&outcome);
    ASSERT_TRUE(recovered) << (std::holds_alternative<RecordingRecovery::Failed>(outcome)
                                   ? std::get<RecordingRecovery::Failed>(outcome).reason.toStdString()
                                   : "discarded");
    EXPECT_FALSE(QFile::exists(RecordingRecovery::markerURL(moviePath())));
    // The movie's fragments end at 1 s and then every 5 s: the one that ends at 6 s is on disk.
    // Its last picture is the last one drawn before 6 s, which on a busy machine may come up to
    // the longest gap a take allows before it.
    EXPECT_GE(recovered->seconds, 6 - kLongestFrameGap + 1.0 / 30);
    EXPECT_LT(recovered->seconds, 11);

    // A picture track at the display's size and the computer's sound, titled as such.
    const QJsonArray streams = ffprobeStreams(moviePath());
    ASSERT_EQ(streams.size(), 2);
    const QJsonObject video = streams[0].toObject(), sound = streams[1].toObject();
    EXPECT_EQ(video.value("codec_name").toString(), "h264");
    EXPECT_EQ(video.value("width").toInt(), kScreenWidth);
    EXPECT_EQ(video.value("height").toInt(), kScreenHeight);
    EXPECT_EQ(sound.value("codec_name").toString(), "aac");
    EXPECT_EQ(sound.value("sample_rate").toString(), "48000");
    EXPECT_EQ(sound.value("channels").toInt(), 2);
    const auto asset = media::Asset::make(moviePath());
    const auto soundTracks = asset->tracks(media::MediaType::audio);
    ASSERT_EQ(soundTracks.size(), 1u);
    EXPECT_EQ(soundTracks[0].title, QStringLiteral("Computer audio"));

    // About 30 frames a second all along, though the screen changed only once.
    const auto times = ffprobePacketTimes(moviePath(), 0);
    expectEveryFrame(times, "movie", 150);

    // The display as it was: blue, then green from about two seconds in (before the display's
    // first picture came, a frame or two may show the background).
    std::vector<double> blue, green;
    eachFrame(moviePath(), [&](double t, const PixelBuffer& frame) {
        const auto c = colourAt(frame, kScreenWidth / 2, kScreenHeight / 2);
        if (near(c, kBlue))
            blue.push_back(t);
        else if (near(c, kGreen))
            green.push_back(t);
        else
            EXPECT_LT(t, 0.2) << "a frame shows neither colour";
    });
    ASSERT_FALSE(blue.empty());
    ASSERT_FALSE(green.empty());
    EXPECT_LT(blue.back(), green.front());
    // Painted two seconds after the take had written frames and sound, then shown to the end.
    EXPECT_GE(green.front(), 2);
    EXPECT_NEAR(green.back(), *std::max_element(times.begin(), times.end()), 0.1);

    // The null sink's tone at its level and pitch, over the take's last seconds (a fresh sound
    // server takes a second or two to hand its monitor's first sound over).
    const std::vector<float> heard = readSound(moviePath());
    ASSERT_GT(heard.size(), std::size_t(48000 * 5));
    const std::vector<float> middle(heard.end() - 48000 * 3, heard.end() - 48000);
    float peak = 0;
    for (float s : middle)
        peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, kTonePeak, 0.03);
    EXPECT_NEAR(zeroCrossingFrequency(middle, 48000), kToneFrequency, 5);

    // The source movie is repaired to its whole fragments of the raw screen: the first, 5 s. A
    // camera track that no frame reached before the kill holds nothing and is not copied.
    const auto sourceTracks = media::Asset::make(sourcePath())->tracks(media::MediaType::video);
    ASSERT_GE(sourceTracks.size(), 1u);
    EXPECT_EQ(sourceTracks[0].title, QStringLiteral("Screen"));
    if (sourceTracks.size() > 1)
        EXPECT_EQ(sourceTracks[1].title, QStringLiteral("Camera"));
    double last = 0;
    eachFrame(sourcePath(), [&](double t, const PixelBuffer& frame) {
        last = std::max(last, t);
        EXPECT_EQ(frame.width(), kScreenWidth);
    });
    EXPECT_GE(last, 4.5);
}

} // namespace

