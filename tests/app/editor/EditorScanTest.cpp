// The sensitive-text scan in the editor: with a scanner whose results the test releases (one
// scan at a time, progress that comes late, failures, nothing found, a second scan), and with
// the real scanner on movies that show an address, a card number and a key: in the movie's own
// picture, in a recording's screen picture, and in a movie with a damaged stretch.
#include "app/editor/EditorModel.h"

#include "platform/media/Composition.h"
#include "platform/media/MediaError.h"
#include "support/StudioFixtures.h"
#include "support/TestFiles.h"
#include "support/TextMovie.h"

#include "EditorTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace kestrine;
using namespace kestrine::test;
using platform::media::MediaError;

namespace {

using Regions = std::vector<BlurRegion>;

BlurRegion region(double start, double end, const char* found)
{
    return {QUuid::createUuid(), start, end, QRectF(0.1, 0.2, 0.3, 0.05), BlurRegion::Style::blur,
            QString::fromLatin1(found)};
}

const QString logPrefix = QStringLiteral("find sensitive text: ");

// A 4 s movie opened with a scanner whose every call waits for the test.
class ScanTest : public testing::Test {
protected:
    struct Asked {
        EditorServices::AssetPtr movie;
        double start, end, interval;
        int maxWidth;
        SensitiveScanner::Progress progress;
    };

    void SetUp() override
    {
        movie = dir.filePath("Talk.mov");
        writeMovieWithSound(movie, 4, 10);
    }

    std::shared_ptr<EditorModel> opened()
    {
        EditorServices s = rig.services();
        s.scanSensitiveText = [this](const EditorServices::AssetPtr& m, double start, double end, double interval,
                                     int maxWidth, const SensitiveScanner::Progress& progress) {
            {
                std::lock_guard lock(mutex);
                asked.push_back({m, start, end, interval, maxWidth, progress});
            }
            return scanner->call();
        };
        auto model = EditorModel::open(movie, s);
        EXPECT_TRUE(waitUntilOpened(*model, *rig.clock));
        return model;
    }

    bool endsScanning(EditorModel& model)
    {
        return processEventsUntil([&] { return !model.scanState().isScanning(); });
    }

    Asked lastAsked()
    {
        std::lock_guard lock(mutex);
        return asked.back();
    }

    QString edits() const { return EditDecisions::url(movie); }

    QTemporaryDir dir;
    QString movie;
    EditorRig rig;
    std::shared_ptr<HeldCalls<Regions>> scanner = rig.held<Regions>();
    std::mutex mutex;
    std::vector<Asked> asked;
};

} // namespace

// One scan of the trim at a time, one picture a second at most 2560 wide; progress shows while
// it runs; the regions found join the user's own, a second scan adds a second set, each is
// saved with the edits and logged.
TEST_F(ScanTest, EachScanAppendsWhatItFoundAndSavesIt)
{
    auto model = opened();
    const BlurRegion own{QUuid::createUuid(), 0.5, 1, QRectF(0.4, 0.4, 0.2, 0.2), BlurRegion::Style::pixelate,
                         std::nullopt};
    model->setBlurs({own});
    model->setTrim(0.5, 3.5);
    rig.clock->advance(1);
    ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(edits()) == 1; }));
    const int writes = 1;

    model->findSensitiveText();
    EXPECT_EQ(model->scanState(), EditorModel::ScanState::scanning(0));
    model->findSensitiveText();
    ASSERT_TRUE(processEventsUntil([&] { return scanner->calls() == 1; }));
    settle(50);
    EXPECT_EQ(scanner->calls(), 1u) << "the second call started nothing";
    const Asked first = lastAsked();
    EXPECT_EQ(first.start, 0.5);
    EXPECT_EQ(first.end, 3.5);
    EXPECT_EQ(first.interval, 1.0);
    EXPECT_EQ(first.maxWidth, 2560);
    EXPECT_EQ(std::dynamic_pointer_cast<const platform::media::Composition>(first.movie), nullptr)
        << "a plain movie is read as it is";

    // Progress comes from the scanner's threads.
    std::thread([&] { first.progress(0.25); }).join();
    ASSERT_TRUE(processEventsUntil([&] { return model->scanState() == EditorModel::ScanState::scanning(0.25); }));

    const qsizetype logged = logLinesWith(logPrefix).size();
    const qsizetype loggedTwo = logLinesWith("find sensitive text: 2 found in Talk.mov").size();
    const Regions found{region(1, 2, "Email"), region(1.5, 3, "Card number")};
    scanner->succeed(found);
    ASSERT_TRUE(endsScanning(*model));
    EXPECT_EQ(model->scanState(), EditorModel::ScanState::done(2));
    EXPECT_EQ(model->blurs(), (Regions{own, found[0], found[1]}));
    EXPECT_EQ(logLinesWith("find sensitive text: 2 found in Talk.mov").size(), loggedTwo + 1);

    rig.clock->advance(EditorModel::saveDelay - 0.01);
    settle(30);
    EXPECT_EQ(rig.writesTo(edits()), writes) << "saved 0.4 s after the scan, not before";
    rig.clock->advance(0.01);
    ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(edits()) == writes + 1; }));
    EXPECT_EQ(EditDecisions::read(edits())->blurs, model->blurs());

    // The same scan again: the same pieces once more, beside the first set.
    model->findSensitiveText();
    ASSERT_TRUE(processEventsUntil([&] { return scanner->calls() == 2; }));
    const Regions again{region(1, 2, "Email")};
    scanner->succeed(again);
    ASSERT_TRUE(endsScanning(*model));
    EXPECT_EQ(model->scanState(), EditorModel::ScanState::done(1));
    EXPECT_EQ(model->blurs(), (Regions{own, found[0], found[1], again[0]}));
    EXPECT_EQ(logLinesWith(logPrefix).size(), logged + 2);
}

// A scan that finds nothing is done with 0, keeps the regions, still carries the edit on and
// is logged; a failure shows its text, keeps the regions and logs nothing. A progress report
// that arrives after the end changes neither.
TEST_F(ScanTest, NothingFoundOrAFailureAndLateProgress)
{
    const struct {
        const char* name;
        std::function<void(HeldCalls<Regions>&)> answer;
        EditorModel::ScanState end;
        bool found; // the scan ended with what it found, not failed
        const char* logLine;
    } cases[] = {
        {"nothing found", [](HeldCalls<Regions>& s) { s.succeed({}); }, EditorModel::ScanState::done(0), true,
         "find sensitive text: 0 found in Talk.mov"},
        {"cancelled",
         [](HeldCalls<Regions>& s) { s.fail(MediaError(MediaError::Code::cancelled, "The scan was stopped.")); },
         EditorModel::ScanState::failed("The scan was stopped."), false,
         "find sensitive text: failed in Talk.mov: The scan was stopped."},
        {"unreadable",
         [](HeldCalls<Regions>& s) { s.fail(MediaError(MediaError::Code::unreadable, "The file is damaged.")); },
         EditorModel::ScanState::failed("The file is damaged."), false,
         "find sensitive text: failed in Talk.mov: The file is damaged."},
    };
    auto model = opened();
    const Regions held{region(0.5, 1, "Email")};
    model->setBlurs(held);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.clock->advance(1);
        ASSERT_TRUE(EditorWork::pool().waitForDone(30000));
        QCoreApplication::processEvents();
        const int writes = rig.writesTo(edits());
        const qsizetype logged = logLinesWith(logPrefix).size();
        const qsizetype loggedLine = logLinesWith(c.logLine).size();

        model->findSensitiveText();
        ASSERT_TRUE(processEventsUntil([&] { return scanner->calls() == asked.size() && !asked.empty(); }));
        const Asked call = lastAsked();
        c.answer(*scanner);
        ASSERT_TRUE(endsScanning(*model));
        EXPECT_EQ(model->scanState(), c.end);
        EXPECT_EQ(model->blurs(), held);

        call.progress(0.9);
        settle(50);
        EXPECT_EQ(model->scanState(), c.end) << "a late report leaves the end in place";

        // Every scan leaves one line saying how it ended.
        EXPECT_EQ(logLinesWith(logPrefix).size(), logged + 1);
        EXPECT_EQ(logLinesWith(c.logLine).size(), loggedLine + 1);
        rig.clock->advance(EditorModel::saveDelay);
        if (c.found)
            EXPECT_TRUE(processEventsUntil([&] { return rig.writesTo(edits()) == writes + 1; }));
        else {
            settle(50);
            EXPECT_EQ(rig.writesTo(edits()), writes) << "a failed scan is no edit";
        }
    }
}

TEST(ScanStateTest, EqualByCaseAndPayload)
{
    using S = EditorModel::ScanState;
    EXPECT_EQ(S::idle(), S::idle());
    EXPECT_EQ(S::scanning(0.5), S::scanning(0.5));
    EXPECT_NE(S::scanning(0.5), S::scanning(0.6));
    EXPECT_NE(S::done(1), S::done(2));
    EXPECT_NE(S::failed("a"), S::failed("b"));
    EXPECT_NE(S::done(0), S::idle());
}

namespace {

const QString email = QStringLiteral("jane.doe@example.com");
const QString card = QStringLiteral("4242 4242 4242 4242"); // passes the Luhn check
const QString key = QStringLiteral("ghp_K7mR2xPq9TzW4bNc8HdY5vEs3AfG6aMu2kQw");

// An ordinary heading throughout and, from 3.5 s to 7.5 s, an address, a card number and a key.
TextMovieSpec sensitiveLayout(double seconds)
{
    TextMovieSpec layout;
    layout.seconds = seconds;
    layout.texts = {
        {QStringLiteral("Monthly account summary"), 80, 80, 0, seconds},
        {email, 80, 220, 3.5, 7.5},
        {card, 80, 340, 3.5, 7.5},
        {key, 80, 460, 3.5, 7.5},
    };
    return layout;
}

// The region whose rectangle holds the middle of `box`.
const BlurRegion* over(const std::vector<BlurRegion>& regions, const QRectF& box)
{
    for (const BlurRegion& r : regions)
        if (r.rect.contains(box.center()))
            return &r;
    return nullptr;
}

// Scans the opened model to its end.
void scanToTheEnd(EditorModel& model)
{
    model.findSensitiveText();
    ASSERT_TRUE(processEventsUntil([&] { return !model.scanState().isScanning(); }, 240));
}

} // namespace

// The real scanner on a movie showing the three pieces from 3.5 s to 7.5 s: one region each,
// about then, labelled; saved 0.4 s later; the exact log line.
TEST(ScanMovieTest, FindsTheAddressTheCardAndTheKey)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Statement.mov");
    const std::vector<QRectF> boxes = writeTextMovie(movie, sensitiveLayout(10));
    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    ASSERT_NO_FATAL_FAILURE(scanToTheEnd(*model));

    ASSERT_EQ(model->scanState(), EditorModel::ScanState::done(3));
    ASSERT_EQ(model->blurs().size(), 3u);
    const struct {
        std::size_t text;
        const char* found;
    } expected[] = {{1, "Email"}, {2, "Card number"}, {3, "Secret key"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.found);
        const BlurRegion* r = over(model->blurs(), boxes[e.text]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->found, QString::fromLatin1(e.found));
        EXPECT_EQ(r->style, BlurRegion::Style::blur);
        EXPECT_NEAR(r->start, 3.5, 1.0);
        EXPECT_NEAR(r->end, 7.5, 1.0);
    }
    EXPECT_EQ(over(model->blurs(), boxes[0]), nullptr) << "the heading is no secret";
    EXPECT_EQ(logLinesWith("find sensitive text: 3 found in Statement.mov").size(), 1);

    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(EditDecisions::url(movie)) == 1; }));
    EXPECT_EQ(EditDecisions::read(EditDecisions::url(movie))->blurs, model->blurs());
}

// A recording whose screen shows the address while its composed picture shows none: the
// region is found, placed where the address lies in the screen picture.
TEST(ScanMovieTest, ARecordingIsReadInItsScreenPicture)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Take.mov");
    StudioTake take;
    take.width = 1280;
    take.height = 720;
    take.frames = 45;
    TextMovieSpec screen;
    screen.texts = {{email, 200, 300, 0, 10}};
    const QRectF box = inkBoxes(screen)[0];
    take.screenPicture = [&](int) { return textPicture(screen, 0); };
    makeStudioTake(movie, take);

    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    ASSERT_NE(model->studio(), nullptr);
    ASSERT_NO_FATAL_FAILURE(scanToTheEnd(*model));

    ASSERT_EQ(model->scanState(), EditorModel::ScanState::done(1));
    const BlurRegion& r = model->blurs().at(0);
    EXPECT_EQ(r.found, "Email");
    EXPECT_TRUE(r.rect.contains(box.center()));
    EXPECT_LT(r.rect.width(), box.width() * 1.3);
    EXPECT_LE(r.rect.left(), box.left());
    EXPECT_GE(r.rect.right(), box.right());
}

// A stretch of the movie's bytes overwritten: what cannot be read adds nothing, and the scan
// still ends done.
TEST(ScanMovieTest, ADamagedStretchFailsNothing)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Damaged.mov");
    writeTextMovie(movie, sensitiveLayout(10));
    {
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        ASSERT_TRUE(file.seek(size / 2));
        ASSERT_EQ(file.write(QByteArray(int(size / 8), '\x5a')), size / 8);
    }
    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    ASSERT_GT(model->duration(), 0);
    ASSERT_NO_FATAL_FAILURE(scanToTheEnd(*model));
    EXPECT_TRUE(std::holds_alternative<EditorModel::ScanState::Done>(model->scanState().value));
}
