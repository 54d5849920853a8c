// The recording self-checks and the edited-zoom export, run as a script runs them: the program
// with one option, on the synthetic devices, judged by its exit status, its lines and the files
// it leaves (read back by ffprobe and Qt's picture reader).
#include "core/project/RecordingProject.h"
#include "platform/media/Asset.h"
#include "support/MediaFixtures.h"
#include "support/MovieProbe.h"
#include "support/PrivatePulse.h"
#include "support/SelfCheckRun.h"
#include "support/StudioFixtures.h"
#include "support/X11Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kestrine {
namespace {

using test::SelfCheckHome;
using test::SelfCheckOutcome;
using test::Probe;
using test::probe;
using test::SelfCheckRun;
using test::expectPicture;
using test::sizeOf;

// Runs the program's recording, device and export checks as separate processes and compares three
// things for each: the exit status, the printed lines and the files left behind. Every test makes
// its own SelfCheckHome, which resolves relative output names and keeps one test's movies from
// another's. The environment map decides which devices are synthetic; runs without it see the
// machine's real ones, and two tests add a private X server as the screen. Small readers pull
// numbers, track titles and report text out of the results, and ffprobe confirms what the movies
// hold.
const std::map<QString, QString> synthetic{{"KESTRINE_SYNTHETIC_DEVICES", "1"}};

// Works on a copy, so the shared map stays as it is for the other tests; a name already in it gets
// the new value.
std::map<QString, QString> syntheticWith(const QString& name, const QString& value)
{
    auto environment = synthetic;
    environment[name] = value;
    return environment;
}

// The titles of the movie's enabled sound tracks (our own reader: ffprobe does not show them).
QStringList enabledSoundTitles(const QString& path)
{
    QStringList titles;
    for (const auto& track : platform::media::Asset::make(path)->tracks(platform::media::MediaType::audio))
        if (track.isEnabled)
            titles << track.title.value_or(QString());
    return titles;
}

// The whole number after "<key>=" in `line`; -1 without one.
int field(const QString& line, const QString& key)
{
    // Takes the first "<key>=" followed by digits. In "audioWritten=0 offset=n/a lacking=3" the
    // key "lacking" gives 3, while "offset" gives -1 because no digit follows it.
    const auto match = QRegularExpression(QRegularExpression::escape(key) + "=(\\d+)").match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The real devices of this machine list no camera (as on CI): the real-device runs apply.
bool noRealCamera(const SelfCheckHome& home)
{
    // Run without the synthetic environment, so that the list shows the machine's own devices.
    const auto listed = home.run({{"--list-devices"}});
    const qsizetype at = listed.lines.indexOf("cameras:");
    // The camera list is empty when the next heading follows at once. Without a "cameras:" line
    // the answer is false, and the caller skips instead of testing on a guess.
    return at >= 0 && listed.lines.value(at + 1) == "microphones:";
}

QString textOf(const QString& path)
{
    // A file that cannot be opened reads as empty text, so comparing it with a non-empty report
    // fails without a separate check for existence.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::string show(const SelfCheckOutcome& outcome) { return outcome.describe(); }

// Where the take's timeline lost time: its first sample and every gap of over 50 ms between
// samples, so that a take held up at its start tells apart from frames lost all through it.
std::string timelineGaps(const QString& movie)
{
    std::vector<double> t;
    try {
        // The result is only added to a failure message, so a take without a readable timeline has
        // to become text here; an exception would hide the failure being explained.
        t = RecordingProject::loadTimeline(movie).sampleTimes;
    } catch (const std::exception& e) {
        return std::string("no timeline: ") + e.what();
    }
    std::string text = "samples=" + std::to_string(t.size());
    if (!t.empty())
        text += QString::asprintf(" first=%.3f last=%.3f gaps:", t.front(), t.back()).toStdString();
    // Starts at the second sample, as each gap needs the one before it. Samples at 0.000, 0.033
    // and 0.133 add " 0.033+0.100": the time the gap begins, then its length.
    for (std::size_t i = 1; i < t.size(); ++i)
        if (t[i] - t[i - 1] > 0.05)
            text += QString::asprintf(" %.3f+%.3f", t[i - 1], t[i] - t[i - 1]).toStdString();
    return text;
}

// ---- Screen pipeline ----

TEST(RealTimeScreenPipelineRun, ComposesFiveSecondsFromOnePictureIntoAMovieWithoutSound)
{
    SelfCheckHome home;
    // The output is a bare name: the program prints it back unchanged, and the movie is then found
    // under the home.
    const auto outcome = home.run({{"--screen-pipeline-test", "out.mov"}, synthetic});
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_EQ(outcome.lastLine(), "SCREEN PIPELINE OK file=out.mov");
    const QString stats = outcome.lineStarting("screen pipeline: ");
    // The check passes when every step succeeds: frames composed all along the five seconds, at
    // whatever rate the machine allows (a frame every 1/30 s on a quiet one; the rate itself
    // is the live frame benchmark's to measure).
    EXPECT_GE(field(stats, "frames"), 30) << stats.toStdString();
    EXPECT_TRUE(stats.contains("audioWritten=0 offset=n/a lacking=")) << stats.toStdString();
    // Any count will do, but it must be there: a missing number comes back as -1 and fails.
    EXPECT_GE(field(stats, "lacking"), 0) << stats.toStdString();
    const Probe movie = probe(home.path("out.mov"));
    ASSERT_TRUE(movie.read);
    // An assertion, not an expectation, because the next line indexes the first video track.
    ASSERT_EQ(movie.video.size(), 1u);
    EXPECT_EQ(sizeOf(movie.video[0]), QSize(2560, 1662));
    EXPECT_NEAR(movie.duration, 5, 0.6);
    EXPECT_TRUE(movie.audio.empty());
}

TEST(RealTimeScreenPipelineRun, WithoutAnOutputTheMovieLandsInTheTemporaryFolder)
{
    SelfCheckHome home;
    const auto outcome = home.run({{"--screen-pipeline-test"}, synthetic});
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    // With no name given, the program prints the full path it chose, and that path lies inside
    // this test's home, so the default output does not leak into the machine's shared folder.
    EXPECT_EQ(outcome.lastLine(), "SCREEN PIPELINE OK file=" + home.path("screen-pipeline.mov"));
    EXPECT_TRUE(probe(home.path("screen-pipeline.mov")).read);
}

// ---- Camera take ----

TEST(RealTimeSmokeRun, SwitchesToTheSecondCameraHalfWayAndRecordsSound)
{
    SelfCheckHome home;
    const auto outcome = home.run({{"--smoke-test", "4", "out.mov"}, synthetic});
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_TRUE(outcome.lines.contains("switched to Synthetic External Camera")) << show(outcome);
    EXPECT_TRUE(outcome.lastLine().startsWith("SMOKE OK file=out.mov seconds=")) << show(outcome);
    // The frames are counted after the switch, so a second camera that delivers nothing fails even
    // if the first one filled the movie. A missing line fails as well, through field's -1.
    EXPECT_GT(field(outcome.lineStarting("after Synthetic External Camera: "), "frames"), 0);
    const Probe movie = probe(home.path("out.mov"));
    ASSERT_TRUE(movie.read);
    ASSERT_EQ(movie.video.size(), 1u);
    EXPECT_EQ(sizeOf(movie.video[0]), QSize(1920, 1080));
    // Accepts 3.3 to 4.7 seconds, since the take runs in real time.
    EXPECT_NEAR(movie.duration, 4, 0.7);
    EXPECT_EQ(movie.audio.size(), 1u);
}

TEST(RealTimeSmokeRun, NoSwitchStaysOnTheFirstCameraAndAnExistingOutputIsRefusedUntouched)
{
    SelfCheckHome home;
    const auto stay = home.run({{"--smoke-test", "4", "out.mov"}, syntheticWith("KESTRINE_NO_SWITCH", "1")});
    EXPECT_EQ(stay.status, 0) << show(stay);
    EXPECT_TRUE(stay.lines.contains("no iPhone camera found; staying on Synthetic Camera")) << show(stay);
    // The second part's line names the first camera too.
    const QStringList after = stay.lines.filter(QRegularExpression("^after Synthetic Camera: frames=\\d+$"));
    EXPECT_EQ(after.size(), 1) << show(stay);

    // Taken between the two runs: the first run's movie is the existing output that the second
    // must refuse, so both need the same home and the same name.
    const QByteArray before = test::fileDigest(home.path("out.mov"));
    const auto again = home.run({{"--smoke-test", "4", "out.mov"}, synthetic});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.lastLine().startsWith("SMOKE FAIL: ")) << show(again);
    EXPECT_EQ(test::fileDigest(home.path("out.mov")), before);
}

TEST(RealTimeSmokeRun, BadTakesFailAtOnce)
{
    SelfCheckHome home;
    // No frames can come in no time: the check fails for lack of them, never hangs.
    for (const QString& seconds : {QString("0"), QString("-5")}) {
        // Each length writes to its own name, "empty0.mov" and "empty-5.mov", so the second
        // failure cannot come from finding the first one's file.
        const auto empty = home.run({{"--smoke-test", seconds, "empty" + seconds + ".mov"}, synthetic, {}, 60});
        // Checked before the status, because a run that did not finish has no exit status worth
        // judging.
        ASSERT_TRUE(empty.finished) << seconds.toStdString();
        EXPECT_EQ(empty.status, 1) << show(empty);
        EXPECT_TRUE(empty.lastLine().startsWith("SMOKE FAIL: ")) << show(empty);
    }
    // A folder that is not there: the writer's error, no movie.
    const auto missing = home.run({{"--smoke-test", "2", home.path("no/such/out.mov")}, synthetic, {}, 60});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.lastLine().startsWith("SMOKE FAIL: ")) << show(missing);
    EXPECT_FALSE(QFileInfo::exists(home.path("no/such/out.mov")));
}

TEST(SmokeRunOnRealDevices, WithoutACameraBothCameraTakesFailAtOnceAndRecordNothing)
{
    SelfCheckHome home;
    // The expected message depends on there being no camera, so a machine that has one skips the
    // test. The runs below pass no environment for the same reason: a synthetic camera would let
    // them record.
    if (!noRealCamera(home))
        GTEST_SKIP() << "this machine has a camera";
    const auto smoke = home.run({{"--smoke-test", "4", "out.mov"}});
    EXPECT_EQ(smoke.status, 1);
    EXPECT_EQ(smoke.lastLine(), "SMOKE FAIL: No camera is available.") << show(smoke);
    EXPECT_FALSE(QFileInfo::exists(home.path("out.mov")));

    const auto sceneSwitch = home.run({{"--smoke-test-switch", "sw.mov"}});
    EXPECT_EQ(sceneSwitch.status, 1);
    EXPECT_EQ(sceneSwitch.lines, QStringList{"SWITCH FAIL: No camera is available."}) << show(sceneSwitch);
    // The switch check leaves its verdict in a text file next to the movie's name even when it
    // fails; only the movie itself must be absent.
    EXPECT_EQ(textOf(home.path("sw.mov.txt")), "SWITCH FAIL: No camera is available.");
    EXPECT_FALSE(QFileInfo::exists(home.path("sw.mov")));
}

// ---- Recorder model checks ----

TEST(QuietModelRun, TheMetersTicksStayInTheLiveState)
{
    SelfCheckHome home;
    const auto outcome = home.run({{"--check-quiet-model"}, synthetic});
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    // The whole output is one line, so lastLine() below is also the complete report that the file
    // must repeat.
    ASSERT_EQ(outcome.lines.size(), 1) << show(outcome);
    const auto counts =
        QRegularExpression("^idle 4 s: main (\\d+), live (\\d+); 40 meter ticks: main (\\d+), live (\\d+)$")
            .match(outcome.lastLine());
    ASSERT_TRUE(counts.hasMatch()) << show(outcome);
    // Groups 3 and 4 are the counts during the 40 ticks. "main 1, live 41" passes; "main 40, live
    // 40" fails, because then each tick would have reached the main state too. The idle counts are
    // matched but not limited.
    EXPECT_LE(counts.captured(3).toInt(), 2);
    EXPECT_GE(counts.captured(4).toInt(), 40);
    EXPECT_EQ(textOf(home.path("kestrine-quiet.txt")), outcome.lastLine());
}

TEST(RealTimeDeviceRecordRun, TheAttachedDevicesTakeRecordsWithTheBarHidden)
{
    SelfCheckHome home;
    const auto outcome = home.run({{"--check-device-record"}, synthetic});
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_EQ(outcome.lastLine(), "DEVICE RECORD OK");
    EXPECT_TRUE(outcome.lineStarting("source: ").endsWith("device=true mode=screen")) << show(outcome);
    const auto live = QRegularExpression("^recording=true bar shown=false live view: (\\d+) pictures in 5 s")
                          .match(outcome.lineStarting("recording="));
    ASSERT_TRUE(live.hasMatch()) << show(outcome);
    // Fifty pictures in five seconds, so an average of at least 10 a second reaches the live view
    // while recording.
    EXPECT_GE(live.captured(1).toInt(), 50);
    EXPECT_TRUE(outcome.lineStarting("saved: ").endsWith(".mov")) << show(outcome);
    EXPECT_EQ(textOf(home.path("kestrine-device-record.txt")), outcome.lines.join('\n'));
}

TEST(DeviceRecordRunOnRealDevices, LinuxListsNoDeviceSoTheCheckSaysSoAndWritesNothing)
{
    SelfCheckHome home;
    const auto outcome = home.run({{"--check-device-record"}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.lastLine(), "DEVICE RECORD FAIL: no device") << show(outcome);
    EXPECT_TRUE(outcome.lineStarting("source: ").contains("device=false")) << show(outcome);
    // Without a device this check leaves no report, unlike the switch check, which writes its
    // failure to a file.
    EXPECT_FALSE(QFileInfo::exists(home.path("kestrine-device-record.txt")));
}

// ---- Attached devices ----

TEST(DeviceProbeRun, CapturesTheDevicesScreenAndWritesItsPictureAndReport)
{
    SelfCheckHome home;
    const QString folder = home.path("probe");
    // The folder is made beforehand because the probe does not create it; the next test relies on
    // that.
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto outcome = home.run({{"--probe-device-screen", folder}, synthetic});
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_EQ(outcome.lastLine(), "DEVICE OK");
    EXPECT_TRUE(outcome.lines.contains("first frame: 1179x2556")) << show(outcome);
    // The report holds the same lines as the output, joined without a newline at the end, so a
    // trailing one would break the comparison.
    EXPECT_EQ(textOf(folder + "/device-report.txt"), outcome.lines.join('\n'));
    expectPicture(folder + "/device-frame.png", QSize(1179, 2556));
}

TEST(DeviceProbeRun, AMissingFolderGetsNoFilesButTheReportIsPrinted)
{
    SelfCheckHome home;
    const QString folder = home.path("missing");
    const auto outcome = home.run({{"--probe-device-screen", folder}, synthetic});
    // A folder that cannot take the files does not count as a failure: the capture itself worked,
    // and the printed lines carry the result.
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_EQ(outcome.lastLine(), "DEVICE OK");
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(RealTimeDeviceTakeRun, RecordsTheDeviceOnItsFrameWithSoundAndExportsAnEditedCopy)
{
    SelfCheckHome home;
    const auto outcome = home.run({{"--smoke-test-device", "dev.mov"}, synthetic});
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_EQ(outcome.lastLine(), "DEVICE TAKE OK file=dev.mov");
    EXPECT_TRUE(outcome.lines.contains("screen: 1179x2556")) << show(outcome);
    // Matches the two ends of the line and leaves the part between them open, as it may vary from
    // run to run.
    EXPECT_TRUE(outcome.lineStarting("video: 1920x1080 ").endsWith("sound tracks: 1, deviceFrame=true")) << show(outcome);
    EXPECT_EQ(textOf(home.path("dev.mov.txt")), outcome.lines.join('\n'));
    const Probe movie = probe(home.path("dev.mov"));
    ASSERT_EQ(movie.video.size(), 1u);
    EXPECT_EQ(sizeOf(movie.video[0]), QSize(1920, 1080));
    // The edited copy's name comes from the movie's with the extension replaced: "dev.mov" gives
    // "dev.edit.mp4".
    const Probe edited = probe(home.path("dev.edit.mp4"));
    EXPECT_EQ(edited.video.size(), 1u);
    EXPECT_FALSE(edited.audio.empty());
    EXPECT_TRUE(QFileInfo::exists(RecordingProject::timelineURL(home.path("dev.mov"))));
}

TEST(DeviceRunsOnRealDevices, LinuxListsNoDeviceSoBothDeviceRunsEndWithTheirNoDeviceLine)
{
    SelfCheckHome home;
    const QString folder = home.path("probe");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto probed = home.run({{"--probe-device-screen", folder}});
    EXPECT_EQ(probed.status, 1);
    // Compares the whole list, so the one line must also be the only one: the run ends before it
    // prints anything about a capture.
    EXPECT_EQ(probed.lines, QStringList{"DEVICE NONE"}) << show(probed);
    EXPECT_FALSE(QFileInfo::exists(folder + "/device-frame.png"));

    const auto take = home.run({{"--smoke-test-device", "dev.mov"}});
    EXPECT_EQ(take.status, 1);
    EXPECT_EQ(take.lines, QStringList{"DEVICE TAKE FAIL: Writing the recording failed: no iPhone/iPad connected"})
        << show(take);
    EXPECT_FALSE(QFileInfo::exists(home.path("dev.mov")));
}

// ---- Project check ----

TEST(RealTimeProjectRun, RecordsTheTakeWithItsProjectAndFindsTheDrawnPointerInTheExport)
{
    SelfCheckHome home;
    const auto outcome = home.run({{"--smoke-test-project", "out.mov"}, synthetic});
    // GoogleTest evaluates what follows << only when the comparison fails, so the timeline is not
    // read on a passing run.
    EXPECT_EQ(outcome.status, 0) << show(outcome) << "\n" << timelineGaps(home.path("out.mov"));
    EXPECT_EQ(outcome.lastLine(), "PROJECT OK file=out.mov");
    EXPECT_TRUE(outcome.lineStarting("cursor: at (").contains("patch difference")) << show(outcome);
    EXPECT_TRUE(outcome.lineStarting("cursor: drawn=true shapes=").contains("pixelsPerPoint=")) << show(outcome);

    QFile report(home.path("out.mov.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The file keeps part of the output. Filtering the printed lines by how they begin, in their
    // printed order, must give exactly its text, so a new kind of report line has to be added to
    // this pattern too.
    EXPECT_EQ(QString::fromUtf8(report.readAll()), outcome.lines.filter(QRegularExpression("^(timeline|source|cursor|PROJECT)")).join('\n'));

    const QString movie = home.path("out.mov");
    const Probe source = probe(RecordingProject::sourceURL(movie));
    // The source movie keeps two video tracks, where the composed movies probed in the other tests
    // have one.
    EXPECT_EQ(source.video.size(), 2u);
    // Read through the project's own loader, which shows that the saved timeline can be loaded
    // again and holds the one manual zoom.
    EXPECT_EQ(RecordingProject::loadTimeline(movie).manualZooms.size(), 1u);
    EXPECT_TRUE(probe(home.path("out.cursor.mp4")).read);
    EXPECT_TRUE(QFileInfo::exists(home.path("out.screen-crop.png")));
    EXPECT_TRUE(QFileInfo::exists(home.path("out.export-crop.png")));
}

// ---- Scene switch ----

struct SwitchCase {
    const char* backdrop; // nullptr: unset
    const char* word;     // line 1's last word
    bool toggles;
};

class RealTimeSwitchRun : public testing::TestWithParam<SwitchCase> {};

TEST_P(RealTimeSwitchRun, EachPartGetsItsFramesAndTheScreenPartLeavesAPicture)
{
    const SwitchCase c = GetParam();
    SelfCheckHome home;
    auto environment = synthetic;
    // A null backdrop leaves the variable out of the environment altogether; an empty value would
    // be a different case.
    if (c.backdrop)
        environment["KESTRINE_BACKDROP"] = c.backdrop;
    const auto outcome = home.run({{"--smoke-test-switch", "out.mov"}, environment});
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_TRUE(outcome.lines.value(0).endsWith(QString("background: ") + c.word)) << show(outcome);
    // Compared with the flag rather than just expected, so the line must also be absent in the
    // cases that do not toggle.
    EXPECT_EQ(outcome.lines.contains("background switched on mid-take"), c.toggles);
    const auto parts = QRegularExpression("framesPerPart=\\[(\\d+), (\\d+), (\\d+)\\]").match(outcome.lastLine());
    ASSERT_TRUE(parts.hasMatch()) << show(outcome);
    // Group 0 is the whole match, so the parts are groups 1 to 3. Each is judged alone: [90, 90,
    // 60] fails on the last part although the total is high.
    for (int k = 1; k <= 3; ++k)
        EXPECT_GE(parts.captured(k).toInt(), 61);
    expectPicture(home.path("out.png"), QSize(1920, 1080));
    const Probe movie = probe(home.path("out.mov"));
    ASSERT_EQ(movie.video.size(), 1u);
    EXPECT_EQ(sizeOf(movie.video[0]), QSize(1920, 1080));
}

// Of these values only "1" gives the gradient from the start. The words "gradient" and "photo"
// leave the background off, and "toggle" starts off and switches on later.
INSTANTIATE_TEST_SUITE_P(Backdrops, RealTimeSwitchRun,
                         testing::Values(SwitchCase{nullptr, "off", false}, SwitchCase{"1", "gradient", false},
                                         SwitchCase{"gradient", "off", false}, SwitchCase{"photo", "off", false},
                                         SwitchCase{"toggle", "off", true}),
                         [](const auto& info) {
                             // The null case is tested first, because building a std::string from
                             // a null pointer is undefined. The result becomes part of the test's
                             // name, so it has to be unique and made of letters, digits or
                             // underscores.
                             const char* backdrop = info.param.backdrop;
                             return std::string(!backdrop ? "unset" : std::string(backdrop) == "1" ? "one" : backdrop);
                         });

TEST(RealTimeSwitchRunWithComputerAudio, MixesTheSoundIntoOneEnabledMixTrack)
{
    SelfCheckHome home;
    const auto outcome = home.run({{"--smoke-test-switch", "out.mov"}, syntheticWith("KESTRINE_SYSTEM_AUDIO", "1")});
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_TRUE(outcome.lines.contains("mixed: true")) << show(outcome);
    EXPECT_TRUE(outcome.lineStarting("computer audio buffers: written=").size() > 0);
    const Probe movie = probe(home.path("out.mov"));
    int enabled = 0;
    // ffprobe gives the default flag as 0 or 1, so the sum counts the tracks that play by default.
    // The movie may hold several sound tracks, but just one may have the flag.
    for (const QJsonObject& track : movie.audio)
        enabled += track["disposition"].toObject()["default"].toInt();
    EXPECT_GE(movie.audio.size(), 1u);
    EXPECT_EQ(enabled, 1);
    // Shows which track is the enabled one, which the count above cannot tell.
    EXPECT_EQ(enabledSoundTitles(home.path("out.mov")), QStringList{"Mix"});
}

// ---- On a real screen: a private X server ----

// A 1920 × 1080 X server that nobody paints on, with the pointer at (700, 400): the server sends
// a picture of it only once, before any take has started.
class StillDesktop {
public:
    // When the server does not start, both members stay null and running() is false; the tests
    // decide whether that is a skip or a failure.
    StillDesktop()
    {
        server_ = test::PrivateXvfb::start(QStringLiteral("1920x1080x24"));
        if (!server_)
            return;
        client_ = std::make_unique<test::X11Client>(server_->display());
        client_->movePointer(700, 400);
    }
    bool running() const { return server_ != nullptr; }
    // Call only after running() has returned true, since it dereferences the server.
    QString display() const { return QString::fromStdString(server_->display()); }

private:
    std::unique_ptr<test::PrivateXvfb> server_;
    // Declared after the server so that it is destroyed first: the client's connection closes
    // while its server is still there.
    std::unique_ptr<test::X11Client> client_;
};

// Names the devices to replace instead of all of them. The screen is left out, so it comes from
// the X server whose display is passed to the run.
const std::map<QString, QString> cameraAndMicrophone{{"KESTRINE_SYNTHETIC_DEVICES", "camera,microphone"}};

TEST(RealTimeProjectRunOnARealScreen, FindsThePointerWhereTheMouseIsAndPasses)
{
    StillDesktop desktop;
    if (!desktop.running()) {
        // On a machine set up to demand the component, its absence fails the test instead of
        // quietly skipping it.
        if (test::missingComponentFails())
            FAIL() << "Xvfb did not start";
        GTEST_SKIP() << "no Xvfb";
    }
    SelfCheckHome home;
    const auto outcome = home.run({{"--smoke-test-project", "out.mov"}, cameraAndMicrophone, desktop.display()});
    EXPECT_EQ(outcome.status, 0) << show(outcome) << "\n" << timelineGaps(home.path("out.mov"));
    EXPECT_EQ(outcome.lastLine(), "PROJECT OK file=out.mov");
    // The pointer as a fraction of the screen: 700 / 1920 = 0.3646, printed as 0.365, and 400 /
    // 1080 = 0.3704, printed as 0.370. Changing the desktop's size or the pointer's place changes
    // this text.
    EXPECT_TRUE(outcome.lineStarting("cursor: at (0.365, 0.370) patch difference").size() > 0) << show(outcome);
    const QString movie = home.path("out.mov");
    EXPECT_EQ(probe(RecordingProject::sourceURL(movie)).video.size(), 2u);
    EXPECT_FALSE(QDir(RecordingProject::cursorFolder(movie)).entryList(QDir::Files).isEmpty());
    // One pixel a point: close-ups of 60 pixels, the drawn pointer in the export's.
    expectPicture(home.path("out.export-crop.png"), QSize(60, 60));
}

TEST(RealTimeSwitchRunOnARealScreen, RecordsTheScreenAndTheComputersSoundAndMixesThem)
{
    // May be null, and is checked together with the desktop below, as the take needs both a screen
    // and a sound server.
    const auto* pulse = test::PrivatePulse::shared();
    StillDesktop desktop;
    if (!desktop.running() || !pulse) {
        if (test::missingComponentFails())
            FAIL() << "no Xvfb or sound server";
        GTEST_SKIP() << "no Xvfb or sound server";
    }
    SelfCheckHome home;
    auto environment = cameraAndMicrophone;
    environment["KESTRINE_SYSTEM_AUDIO"] = "1";
    const auto outcome = home.run({{"--smoke-test-switch", "out.mov"}, environment, desktop.display()});
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_TRUE(outcome.lastLine().startsWith("SWITCH OK file=out.mov")) << show(outcome);
    // The region covers the whole 1920 × 1080 server, so this proves that the private screen was
    // recorded and not a synthetic one.
    EXPECT_TRUE(outcome.lines.contains("screen: 1920x1080 region=(0.0, 0.0, 1920.0, 1080.0)")) << show(outcome);
    EXPECT_TRUE(outcome.lines.contains("mixed: true")) << show(outcome);
    EXPECT_EQ(enabledSoundTitles(home.path("out.mov")), QStringList{"Mix"});
    expectPicture(home.path("out.png"), QSize(1920, 1080));
}

// ---- Edited-zoom export ----

struct ExportCase {
    // The file name is also the instruction: the program picks the edits from the words in it, so
    // renaming a case changes what it tests.
    const char* output;
    bool gif;
};

class ExportRun : public testing::TestWithParam<ExportCase> {};

TEST_P(ExportRun, ExportsTheStudioTakeWithTheEditsItsNameAsksFor)
{
    const ExportCase c = GetParam();
    SelfCheckHome home;
    const QString movie = home.path("take.mov");
    test::StudioTake take;
    take.width = 1280;
    take.height = 720;
    // 300 frames make the 10 s take that the expected length below starts from, which is 30 frames
    // a second.
    take.frames = 300;
    test::makeStudioTake(movie, take);
    const QString output = home.path(c.output);
    const auto outcome = home.run({{"--export-edited-zooms", movie, output}});
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_EQ(outcome.lastLine(), "EXPORT OK " + output);
    const Probe exported = probe(output);
    ASSERT_TRUE(exported.read);
    ASSERT_EQ(exported.video.size(), 1u);
    const QString name = c.output;
    if (c.gif) {
        EXPECT_EQ(exported.video[0]["codec_name"], "gif");
        EXPECT_EQ(sizeOf(exported.video[0]).width(), 640);
        EXPECT_EQ(exported.video[0]["r_frame_rate"], "10/1");
    } else {
        EXPECT_EQ(exported.video[0]["codec_name"], "h264");
    }
    // An upper limit on the height only, applied to the names that ask for 720.
    if (name.contains("720")) {
        EXPECT_LE(sizeOf(exported.video[0]).height(), 720);
    }
    // A name with "edits" comes out two seconds shorter: 10 - 1 - 1 = 8, so 7.7 to 8.3 s passes.
    // The other names keep the full 10 s.
    const double length = name.contains("edits") ? 10 - 1 - 1 : 10;
    EXPECT_NEAR(exported.duration, length, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Names, ExportRun,
                         testing::Values(ExportCase{"zoom.mp4", false}, ExportCase{"zoom.gif", true},
                                         ExportCase{"blur-720.mp4", false}, ExportCase{"cursor.mp4", false},
                                         ExportCase{"blur-look.mp4", false}, ExportCase{"edits.mp4", false}),
                         [](const auto& info) {
                             QString name = info.param.output;
                             // GoogleTest allows no dots or dashes in a test name, so
                             // "blur-720.mp4" becomes "blur_720_mp4".
                             return name.replace('.', '_').replace('-', '_').toStdString();
                         });

TEST(ExportRunOutput, ATruncatedTimelineGivesTheDecodersTextAndNoOutput)
{
    SelfCheckHome home;
    const QString movie = home.path("take.mov");
    test::makeStudioTake(movie);
    QFile timeline(RecordingProject::timelineURL(movie));
    // Opened for reading and writing because WriteOnly alone would empty the file; the test needs
    // the first half of a real timeline, which is present but cannot be decoded.
    ASSERT_TRUE(timeline.open(QIODevice::ReadWrite));
    ASSERT_TRUE(timeline.resize(timeline.size() / 2));
    timeline.close();
    const auto outcome = home.run({{"--export-edited-zooms", movie, home.path("zoom.mp4")}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.lastLine().startsWith("EXPORT FAIL ")) << show(outcome);
    // That text is the answer for a movie without a project. A damaged project must give a
    // different one, or the user would be told the wrong cause.
    EXPECT_NE(outcome.lastLine(), "EXPORT FAIL This file has no video.");
    EXPECT_FALSE(QFileInfo::exists(home.path("zoom.mp4")));
}

TEST(ExportRunOutput, TheMovieOrItsSourceAsOutputIsRefusedAndStaysIntact)
{
    SelfCheckHome home;
    const QString movie = home.path("take.mov");
    test::makeStudioTake(movie);
    for (const QString& output : {movie, RecordingProject::sourceURL(movie)}) {
        // Taken anew for each output, just before the run that tries to write over it. The second
        // round uses the take that the first refusal must have left whole.
        const QByteArray before = test::fileDigest(output);
        const auto outcome = home.run({{"--export-edited-zooms", movie, output}});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.lastLine().startsWith("EXPORT FAIL ")) << show(outcome);
        EXPECT_EQ(test::fileDigest(output), before);
    }
}

TEST(ExportRunSetup, APlainMovieHasNoVideoAndAMissingOrDamagedOneGivesTheReadersError)
{
    SelfCheckHome home;
    const QString plain = home.path("plain.mov");
    // The file does have a picture track; what it lacks is a recording project, and the export
    // reports that as having no video.
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1", "-pix_fmt", "yuv420p", plain}));
    const auto noProject = home.run({{"--export-edited-zooms", plain, home.path("zoom.mp4")}});
    EXPECT_EQ(noProject.status, 1);
    EXPECT_EQ(noProject.lastLine(), "EXPORT FAIL This file has no video.");
    EXPECT_FALSE(QFileInfo::exists(home.path("zoom.mp4")));

    QFile damaged(home.path("damaged.mov"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a movie at all");
    // Closed before the run so that the text is flushed to disk and the program reads the damaged
    // file, not an empty one.
    damaged.close();
    for (const QString& movie : {home.path("missing.mov"), damaged.fileName()}) {
        const auto outcome = home.run({{"--export-edited-zooms", movie, home.path("zoom.mp4")}});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.lastLine().startsWith("EXPORT FAIL ")) << show(outcome);
        // A file that is missing or unreadable must be told apart from the plain movie above,
        // which can be read but has no project.
        EXPECT_NE(outcome.lastLine(), "EXPORT FAIL This file has no video.");
        EXPECT_FALSE(QFileInfo::exists(home.path("zoom.mp4")));
    }
}

} // namespace
} // namespace kestrine
