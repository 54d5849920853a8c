// The pictures of the user's own library and of the editor on a real movie, run as a script runs
// them: the program with one option in a home of its own, judged by its lines, its exit status
// and the PNG it leaves (read back by Qt's picture reader).
#include "app/editor/EditDecisions.h"
#include "core/project/RecordingProject.h"
#include "platform/foundation/UserDefaults.h"
#include "support/MediaFixtures.h"
#include "support/SelfCheckRun.h"
#include "support/StudioFixtures.h"
#include "support/TestFiles.h"
#include "support/TextMovie.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrine {
namespace {

using test::expectPicture;
using test::SelfCheckHome;
using test::SelfCheckOutcome;

// A framed picture: the window at twice its points with 80 pixels of border all round.
QSize framedSize(int width, int height) { return {2 * width + 160, 2 * height + 160}; }
// Has to agree with framedSize(), whose 160 is this border on two sides. A window of 1280 × 900
// points gives 2 × 1280 + 160 = 2720 by 2 × 900 + 160 = 1960 pixels.
constexpr int border = 80;

// ---- The live library ----

// A home whose recordings folder holds a recording and an export and whose screenshots folder
// holds a screenshot.
void fillLibrary(const SelfCheckHome& home)
{
    // The folder lies below the home's own Videos folder, so it has to be filled before the
    // program is started. A failed ASSERT in here leaves only this helper; the calling test goes
    // on, but is marked as failed.
    const QDir recordings(QDir(home.home()).filePath("Videos/Kestrine"));
    ASSERT_TRUE(QDir().mkpath(recordings.filePath("Screenshots")));
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3", "-pix_fmt", "yuv420p",
                              recordings.filePath("Kestrine 2026-12-01 at 10.00.00.mov")}));
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2", "-pix_fmt", "yuv420p",
                              recordings.filePath("Kestrine 2026-12-01 at 10.00.00 edited.mp4")}));
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x400", "-frames:v", "1",
                              recordings.filePath("Screenshots/Screenshot 2026-12-02 at 11.00.00.png")}));
}

// Compares the pixels, not the files. Two unreadable files would count as the same picture, which
// makes the test that expects a difference fail instead of pass.
bool samePicture(const QString& a, const QString& b) { return QImage(a) == QImage(b); }

// Each run lets the library load for 20 s, so the runs are shared out between tests.
TEST(LiveLibraryRun, TheUsersFilesAreOnThePage)
{
    SelfCheckHome home;
    fillLibrary(home);
    const SelfCheckOutcome listed = home.run({{"--render-library", home.path("library.png")}});
    EXPECT_EQ(listed.status, 0) << listed.describe();
    // A successful run prints nothing at all; only the picture and the status tell of it.
    EXPECT_TRUE(listed.lines.isEmpty()) << listed.describe();
    expectPicture(home.path("library.png"), framedSize(1280, 900), border);
}

TEST(LiveLibraryRun, ASearchWithoutMatchChangesThePageAndAnEmptySearchIsNone)
{
    SelfCheckHome home;
    fillLibrary(home);
    // The text "zzz" occurs in none of the three file names, so the page has no match to list.
    const SelfCheckOutcome searched =
        home.run({{"--render-library", home.path("nothing.png")}, {{"KESTRINE_RENDER_QUERY", "zzz"}}});
    EXPECT_EQ(searched.status, 0) << searched.describe();
    expectPicture(home.path("nothing.png"), framedSize(1280, 900), border);

    // An empty search is no search: the files are listed, which a search without a match does not.
    const SelfCheckOutcome empty = home.run({{"--render-library", home.path("empty-query.png")}, {{"KESTRINE_RENDER_QUERY", ""}}});
    EXPECT_EQ(empty.status, 0) << empty.describe();
    expectPicture(home.path("empty-query.png"), framedSize(1280, 900), border);
    // The two runs differ only in the query, so equal pictures would mean that the empty text had
    // been searched for as well.
    EXPECT_FALSE(samePicture(home.path("empty-query.png"), home.path("nothing.png")));
}

// The picture is drawn with the window's own style and dark palette: the typed search text is
// light on the dark search field, as in the window (not the default palette's black).
TEST(LiveLibraryRun, TheSearchTextIsLightOnTheDarkFieldAsInTheWindow)
{
    SelfCheckHome home;
    // The home is left empty, as only the search field matters here. Six wide letters put many
    // strokes into the small rectangle that is sampled.
    const SelfCheckOutcome searched =
        home.run({{"--render-library", home.path("search.png")}, {{"KESTRINE_RENDER_QUERY", "WWWWWW"}}});
    ASSERT_EQ(searched.status, 0) << searched.describe();
    // Dropping the alpha channel leaves plain colours to compare. A picture that could not be read
    // stays null and stops the test at the size check.
    const QImage picture = QImage(home.path("search.png")).convertToFormat(QImage::Format_RGB32);
    // The rectangle below is given in fixed pixels of a 2720 × 1960 picture and would miss the
    // field at another size.
    ASSERT_EQ(picture.size(), framedSize(1280, 900));
    // Where the first letters stand in the field, at the top right of the page.
    const QRect text(1700, 125, 200, 45);
    // A pixel is light when even its weakest channel is above 200 and black when even its
    // strongest is below 12. The grey edges of smoothed letters and the dark field itself fall
    // between the two and count as neither.
    int light = 0, black = 0;
    // The last row and column of a QRect belong to it, hence the <= in both loops: x runs from
    // 1700 to 1899 and y from 125 to 169, 9000 pixels in all.
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            light += std::min({c.red(), c.green(), c.blue()}) > 200;
            black += std::max({c.red(), c.green(), c.blue()}) < 12;
        }
    EXPECT_GT(light, 100) << "the typed text in light letters";
    EXPECT_EQ(black, 0) << "no black letters on the dark field";
}

TEST(LiveLibraryRun, AnEmptyHomeGivesAPictureAndAMissingFolderNone)
{
    SelfCheckHome home;
    const SelfCheckOutcome empty = home.run({{"--render-library", home.path("empty.png")}});
    EXPECT_EQ(empty.status, 0) << empty.describe();
    expectPicture(home.path("empty.png"), framedSize(1280, 900), border);

    const QString missing = home.path("no-such-folder/library.png");
    const SelfCheckOutcome unwritten = home.run({{"--render-library", missing}});
    EXPECT_EQ(unwritten.status, 1);
    // The message ends with a reason that is not compared here; only the path and the form of the
    // line are fixed.
    EXPECT_TRUE(unwritten.lastLine().startsWith("not written: " + missing + ": ")) << unwritten.describe();
    // The program must not create the missing folder on its own.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(missing).path()));
}

// ---- The editor ----

// The numbers of the summary line, which comes last.
struct Summary {
    bool read = false;
    bool studio = false;
    // Minus one cannot come from a real summary, so a line that was not understood never passes
    // for a count of zero zooms.
    int zooms = -1;
    bool aim = false;
};

// Only the last line is read, and it must match from end to end. "editor: studio=true zooms=3
// aim=true" gives {true, true, 3, true}; anything else gives the defaults with read still false,
// so callers assert read before they use the other fields.
Summary summaryOf(const SelfCheckOutcome& outcome)
{
    const auto match = QRegularExpression("^editor: studio=(true|false) zooms=(\\d+) aim=(true|false)$").match(outcome.lastLine());
    if (!match.hasMatch())
        return {};
    return {true, match.captured(1) == "true", match.captured(2).toInt(), match.captured(3) == "true"};
}

// A 10 s recording with its project, never edited, with a zoom chosen during the take from 5 to
// 7 s: the editor shows the zooms the take's clicks and that choice make. Each run works on a
// copy, as the picture's actions are saved.
class EditorPictureRun : public testing::Test {
protected:
    // Runs once for each suite built on this fixture, not for each test, because making the take
    // is costly. The tests must therefore leave the take in "source" untouched and work on copies.
    static void SetUpTestSuite()
    {
        home_ = new SelfCheckHome;
        test::StudioTake take;
        take.frames = 300;
        test::makeStudioTake(take_(), take);
        RecordingTimeline timeline = RecordingProject::loadTimeline(take_());
        // The stored zooms are dropped, so that what the editor shows has to be derived from the
        // clicks and from the choice added on the next line.
        timeline.zooms.reset();
        timeline.manualZooms.push_back({5, 7, QRectF(0.2, 0.2, 0.5, 0.5)});
        RecordingProject::save(timeline, take_());
        // Counted on the very timeline that was just saved. The tests compare with this number, so
        // they need not know how many zooms the clicks make.
        zoomsOfTheTake = int(timeline.derivedZooms().size());
        // Without a zoom, the test that expects the first zoom with its aim would have nothing to
        // look at.
        ASSERT_GE(zoomsOfTheTake, 1);
    }
    // Suites run one after another, so the shared pointer holds one home at a time and the next
    // suite's set-up replaces it.
    static void TearDownTestSuite() { delete home_; }
    static QString take_() { return home_->path("source/take.mov"); }

    // A copy of the take (its project folder with it) under `name`.
    static QString copyOfTake(const QString& name)
    {
        // Each caller passes a name of its own, as a second run in the same folder would meet the
        // edits saved by the first. The file stays "take.mov", because the project copied with it
        // keeps its name and is found through the movie's path.
        const QString movie = home_->path(name + "/take.mov");
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(QDir().mkpath(QFileInfo(movie).path()));
        // The "/." at the end copies what is in the source folder, and not the folder itself, into
        // the new one.
        EXPECT_TRUE(test::runTool("cp", {"-a", QFileInfo(take_()).path() + "/.", QFileInfo(movie).path()}).exitCode == 0);
        return movie;
    }

    static SelfCheckOutcome render(const QString& movie, const QString& picture, std::map<QString, QString> environment = {})
    {
        return home_->run({{"--render-editor", movie, picture}, std::move(environment)});
    }

    static SelfCheckHome* home_;
    static int zoomsOfTheTake;
};

SelfCheckHome* EditorPictureRun::home_ = nullptr;
int EditorPictureRun::zoomsOfTheTake = 0;

TEST_F(EditorPictureRun, ARecordingWithItsZoomsIsShownWithTheFirstZoomAndItsAimStill)
{
    const QString movie = copyOfTake("plain-run");
    const SelfCheckOutcome outcome = render(movie, home_->path("editor.png"));
    EXPECT_EQ(outcome.status, 0) << outcome.describe();
    const Summary summary = summaryOf(outcome);
    ASSERT_TRUE(summary.read) << outcome.describe();
    EXPECT_TRUE(summary.studio);
    // The count must match exactly: a zoom lost or doubled between the saved timeline and the
    // editor shows up here.
    EXPECT_EQ(summary.zooms, zoomsOfTheTake);
    EXPECT_TRUE(summary.aim);
    expectPicture(home_->path("editor.png"), framedSize(1100, 700), border);
}

// A damaged saved-edits file (numbers no control could set, or one too large to be a number):
// the picture is drawn, the program ends well, and the file is left as it was.
TEST_F(EditorPictureRun, DamagedSavedEditsAreDrawnAndLeftAsTheyWere)
{
    const QString movie = home_->path("damaged/Talk.mp4");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(movie).path()));
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=5", "-pix_fmt", "yuv420p",
                              movie}));
    const QString path = EditDecisions::url(movie);
    const struct {
        // In "huge" every number is a valid double, but the cut from −1e308 to 1e308 is 2e308
        // long, beyond the largest double of about 1.8e308, and becomes infinite. In "backwards" a
        // cut runs from 4 to −2 and a rate is negative. In "not a number" 1e999 itself does not
        // fit into a double.
        const char* name;
        QByteArray file;
    } cases[] = {
        {"huge", R"({"trimStart":-1e308,"trimEnd":1e308,"cuts":[{"id":"1F0C1D6A-0000-4000-8000-000000000001",)"
                 R"("start":-1e308,"end":1e308}],"speeds":[{"id":"1F0C1D6A-0000-4000-8000-000000000002","start":0,)"
                 R"("end":1e308,"rate":0}],"micVolume":1e30,"systemVolume":-5,"blurs":[{"id":)"
                 R"("1F0C1D6A-0000-4000-8000-000000000003","start":-1e308,"end":1e308,"rect":[[-1e308,0],[1e308,1e308]],)"
                 R"("style":"blur"}],"zooms":[{"id":"1F0C1D6A-0000-4000-8000-000000000004","start":1e30,"end":-1e30,)"
                 R"("level":1e30}],"splits":[-1e308,1e308],"hiddenCursor":[]})"},
        {"backwards", R"({"trimStart":0,"trimEnd":60,"cuts":[{"id":"1F0C1D6A-0000-4000-8000-000000000001",)"
                      R"("start":4,"end":-2}],"speeds":[{"id":"1F0C1D6A-0000-4000-8000-000000000002","start":1,)"
                      R"("end":3,"rate":-2}],"micVolume":0,"systemVolume":0})"},
        {"not a number", R"({"trimStart":0,"trimEnd":60,"cuts":[{"id":"1F0C1D6A-0000-4000-8000-000000000001",)"
                         R"("start":1e999,"end":2}],"speeds":[],"micVolume":1,"systemVolume":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written afresh for each case, so nothing carries over although all the cases
        // share one movie.
        test::writeFile(path, c.file);
        const QString picture = home_->path(QStringLiteral("damaged-%1.png").arg(QLatin1String(c.name)));
        const SelfCheckOutcome outcome = render(movie, picture);
        EXPECT_EQ(outcome.status, 0) << outcome.describe();
        EXPECT_TRUE(summaryOf(outcome).read) << outcome.describe();
        expectPicture(picture, framedSize(1100, 700), border);
        // Compared byte by byte: opening and drawing the movie must not replace the file, not even
        // with repaired values.
        EXPECT_EQ(test::fileBytes(path), c.file);
    }
}

struct EditorSetting {
    const char* name;
    std::map<QString, QString> environment;
    int height;      // points of the picture
    // How many zooms the picture shows beyond those derived from the take.
    int zoomsAdded;
};

// GoogleTest finds this overload by the argument's namespace and prints the setting's name in a
// failure instead of its raw bytes.
void PrintTo(const EditorSetting& setting, std::ostream* out) { *out << setting.name; }

// The inherited set-up runs again for this suite, so the settings work on a home and a take of
// their own.
class EditorPictureSettings : public EditorPictureRun, public testing::WithParamInterface<EditorSetting> {};

TEST_P(EditorPictureSettings, TheHeightAndTheAddedZoomFollowTheirSettings)
{
    const EditorSetting& c = GetParam();
    // The setting's name also names the folder, so each setting starts from a take that was never
    // edited.
    const QString movie = copyOfTake(c.name);
    const QString picture = home_->path(QString::fromLatin1(c.name) + ".png");
    const SelfCheckOutcome outcome = render(movie, picture, c.environment);
    EXPECT_EQ(outcome.status, 0) << outcome.describe();
    const Summary summary = summaryOf(outcome);
    ASSERT_TRUE(summary.read) << outcome.describe();
    EXPECT_EQ(summary.zooms, zoomsOfTheTake + c.zoomsAdded);
    expectPicture(picture, framedSize(1100, c.height), border);
}

// A height of 900 is taken, giving 2 × 900 + 160 = 1960 pixels, while an infinite, huge or
// negative one falls back to 700. A zoom at 8.5 s is added; one at 6 s falls into the zoom chosen
// from 5 to 7 s and adds none. A leading blank or a word is not read as a time. The names become
// test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, EditorPictureSettings,
    testing::Values(EditorSetting{"height900", {{"KESTRINE_RENDER_HEIGHT", "900"}}, 900, 0},
                    EditorSetting{"heightInf", {{"KESTRINE_RENDER_HEIGHT", "inf"}}, 700, 0},
                    EditorSetting{"heightHuge", {{"KESTRINE_RENDER_HEIGHT", "1e9"}}, 700, 0},
                    EditorSetting{"heightNegative", {{"KESTRINE_RENDER_HEIGHT", "-5"}}, 700, 0},
                    EditorSetting{"zoomOutside", {{"KESTRINE_RENDER_ADDZOOM", "8.5"}}, 700, 1},
                    EditorSetting{"zoomInside", {{"KESTRINE_RENDER_ADDZOOM", "6"}}, 700, 0},
                    EditorSetting{"zoomBlank", {{"KESTRINE_RENDER_ADDZOOM", " 8.5"}}, 700, 0},
                    EditorSetting{"zoomWord", {{"KESTRINE_RENDER_ADDZOOM", "abc"}}, 700, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorPictureRun, TheGifPanelStoresTheExportKindAndTheSampleEditsAreSaved)
{
    const QString movie = copyOfTake("gif-edits");
    const SelfCheckOutcome outcome = render(movie, home_->path("gif.png"),
                                            {{"KESTRINE_RENDER_GIF", "1"}, {"KESTRINE_RENDER_EDITS", "1"},
                                             {"KESTRINE_RENDER_TAB", "edit"}});
    EXPECT_EQ(outcome.status, 0) << outcome.describe();
    // The program ran as a process of its own, so its choice is read back from the settings file
    // it left in the home.
    EXPECT_EQ(platform::UserDefaults(QDir(home_->config()).filePath("com.kestrine.app.conf")).stringValue("exportKind"),
              std::optional<QString>("gif"));
    const std::optional<EditDecisions> saved = EditDecisions::read(EditDecisions::url(movie));
    ASSERT_TRUE(saved);
    // Compared without a tolerance: the numbers must survive being written as text and read again
    // unchanged.
    EXPECT_EQ(saved->trimStart, 0.4);
    ASSERT_EQ(saved->cuts.size(), 1u);
    EXPECT_EQ(saved->cuts[0].start, 1.0);
    EXPECT_EQ(saved->cuts[0].end, 1.8);
    ASSERT_EQ(saved->speeds.size(), 1u);
    EXPECT_EQ(saved->speeds[0].start, 5.0);
    EXPECT_EQ(saved->speeds[0].rate, 4.0);
}

TEST_F(EditorPictureRun, TheScanFindsTheAddressShownInAMovie)
{
    const QString movie = home_->path("text/address.mov");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(movie).path()));
    test::TextMovieSpec layout;
    layout.seconds = 4;
    // Both texts stand from 0 to 4 s, the whole movie, but only the second is an address. A find
    // of any other kind makes the pattern below fail.
    layout.texts = {{"Monthly account summary", 80, 80, 0, 4}, {"jane.doe@example.com", 80, 220, 0, 4}};
    test::writeTextMovie(movie, layout);
    const SelfCheckOutcome outcome = render(movie, home_->path("find.png"), {{"KESTRINE_RENDER_FIND", "1"}});
    EXPECT_EQ(outcome.status, 0) << outcome.describe();
    const QString found = outcome.lineStarting("find: ");
    const auto match = QRegularExpression("^find: done\\((\\d+)\\) \\[(.*)\\]$").match(found);
    ASSERT_TRUE(match.hasMatch()) << outcome.describe();
    const int count = match.captured(1).toInt();
    // At least one find is asked for, not exactly one; the count only has to agree with the list
    // printed after it.
    EXPECT_GE(count, 1);
    // Splitting an empty text still gives one empty entry, so a count of 0 would not match the
    // list either.
    const QStringList entries = match.captured(2).split(", ");
    EXPECT_EQ(entries.size(), count);
    for (const QString& entry : entries)
        EXPECT_TRUE(QRegularExpression("^\"Email \\d+\\.\\d–\\d+\\.\\d\"$").match(entry).hasMatch()) << entry.toStdString();
    EXPECT_EQ(outcome.lastLine(), "editor: studio=false zooms=0 aim=false");
}

TEST_F(EditorPictureRun, APlainMovieHasNoStudioAndAMissingOneNoPicture)
{
    const QString plain = home_->path("plain/plain.mov");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(plain).path()));
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3", "-pix_fmt", "yuv420p", plain}));
    const SelfCheckOutcome shown = render(plain, home_->path("plain.png"));
    EXPECT_EQ(shown.status, 0) << shown.describe();
    // The whole output is compared, so a plain movie must cause no other message.
    EXPECT_EQ(shown.lines, QStringList{"editor: studio=false zooms=0 aim=false"});
    expectPicture(home_->path("plain.png"), framedSize(1100, 700), border);

    const QString missing = home_->path("plain/missing.mov");
    const SelfCheckOutcome absent = render(missing, home_->path("missing.png"));
    EXPECT_EQ(absent.status, 1);
    // A missing movie is named first and the summary still comes last, with nothing found. The
    // status of 1 and the absent picture are what set this run apart from that of a plain movie.
    EXPECT_EQ(absent.lines, QStringList({"not loaded: " + missing, "editor: studio=false zooms=0 aim=false"}));
    EXPECT_FALSE(QFileInfo::exists(home_->path("missing.png")));
}

} // namespace
} // namespace kestrine
