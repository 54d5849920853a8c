// Captions in the editor: one task at a time, cues grouped from the words of the trim asked
// for, runs that hear nothing or fail, removal during a run, whether the cues still cover the
// trim; and the whole road with the real recogniser.
#include "app/editor/EditorModel.h"

#include "core/audio/Transcriber.h"
#include "core/render/CaptionBuilder.h"
#include "platform/media/MediaError.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/SoundFixtures.h"

#include "EditorTestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace kestrine;
using namespace kestrine::test;
using platform::media::MediaError;
using platform::media::MediaTimeRange;

namespace {

using Words = std::vector<CaptionWord>;

// Eight words 0.3 s apart from `from`, each 0.25 s long: more than one cue holds.
Words eightWords(double from)
{
    const char* texts[] = {"one", "two", "three", "four", "five", "six", "seven", "eight"};
    Words words;
    for (int i = 0; i < 8; ++i)
        words.push_back({QString::fromLatin1(texts[i]), from + 0.3 * i, from + 0.3 * i + 0.25});
    return words;
}

std::vector<Caption> grouped(const Words& words) { return CaptionBuilder::group(words, 32, 6, 3.0, 0.6, 0.8); }

// A 4 s movie with sound, opened with a transcriber whose every call waits for the test, and a
// preparation that notes the captions it was given.
class CaptionsTest : public testing::Test {
protected:
    struct Asked {
        QString movie;
        MediaTimeRange range;
        QLocale locale;
    };

    void SetUp() override
    {
        movie = dir.filePath("Talk.mov");
        writeMovieWithSound(movie, 4, 10);
    }

    std::shared_ptr<EditorModel> opened()
    {
        EditorServices s = rig.services();
        s.transcribe = [this](const QString& m, const MediaTimeRange& range, const QLocale& locale) {
            {
                std::lock_guard lock(mutex);
                asked.push_back({m, range, locale});
            }
            return transcriber->call();
        };
        const auto prepare = s.prepare;
        s.prepare = [this, prepare](const QString& source, const EditSettings& settings,
                                    const EditorServices::StudioPtr& studio, const EditorServices::AssetPtr& m) {
            {
                std::lock_guard lock(mutex);
                preparedCaptions.push_back(settings.captions);
            }
            return prepare(source, settings, studio, m);
        };
        auto model = EditorModel::open(movie, s);
        EXPECT_TRUE(waitUntilOpened(*model, *rig.clock));
        EXPECT_TRUE(waitForPreview(*model, *rig.clock));
        return model;
    }

    // Lets every delay run out and the work it starts end. Not while a transcription waits.
    void settleDelays()
    {
        rig.clock->advance(1);
        ASSERT_TRUE(EditorWork::pool().waitForDone(30000));
        QCoreApplication::processEvents();
    }

    // A rebuild of the preview followed the last change, with the model's captions.
    bool rebuiltWith(const std::vector<Caption>& captions)
    {
        const int before = rig.prepares;
        rig.clock->advance(EditorModel::previewDelay);
        if (!processEventsUntil([&] { return rig.preparesDone > before; }, 30))
            return false;
        std::lock_guard lock(mutex);
        return preparedCaptions.back() == captions;
    }

    bool endsWorking(EditorModel& model)
    {
        return processEventsUntil([&] { return !model.captionState().isWorking(); });
    }

    QTemporaryDir dir;
    QString movie;
    EditorRig rig;
    std::shared_ptr<HeldCalls<Words>> transcriber = rig.held<Words>();
    std::mutex mutex;
    std::vector<Asked> asked;
    std::vector<std::vector<Caption>> preparedCaptions;
};

} // namespace

// Two calls make one transcription, of the trim as it was asked for, in the user's locale; the
// cues are the words grouped 6 to a cue at most, kept in source seconds, with the range they
// were made for, and the preview is rebuilt with them.
TEST_F(CaptionsTest, OneTaskGroupsTheWordsOfTheTrimAskedFor)
{
    auto model = opened();
    model->setTrim(0.5, 3.5);
    settleDelays();

    model->generateCaptions();
    EXPECT_EQ(model->captionState(), EditorModel::CaptionState::working());
    model->generateCaptions();
    ASSERT_TRUE(processEventsUntil([&] { return transcriber->calls() == 1; }));
    // The trim moves while the words are being found.
    model->setTrim(0.2, 3.5);
    settle(50);
    EXPECT_EQ(transcriber->calls(), 1u) << "the second call started nothing";
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].movie, movie);
        EXPECT_EQ(asked[0].range.start.seconds(), 0.5);
        EXPECT_EQ(asked[0].range.end().seconds(), 3.5);
        EXPECT_EQ(asked[0].range.start.timescale, 600);
        EXPECT_EQ(asked[0].locale, QLocale::system());
    }

    // Words as the transcriber gives them: in seconds of the movie, not of the trim.
    const Words words = eightWords(0.6);
    transcriber->succeed(words);
    ASSERT_TRUE(endsWorking(*model));
    EXPECT_EQ(model->captionState(), EditorModel::CaptionState::ready());
    ASSERT_EQ(model->captions(), grouped(words));
    ASSERT_EQ(model->captions().size(), 2u);
    EXPECT_EQ(model->captions()[0].text, "one two three four five six");
    EXPECT_NEAR(model->captions()[0].start, 0.6, 1e-9);
    EXPECT_EQ(model->captionedRange(), (ClipParts::ClosedRange{0.5, 3.5}));
    EXPECT_TRUE(rebuiltWith(model->captions()));
    EXPECT_FALSE(model->captionsCoverTrim()) << "made from 0.5 s, the trim starts at 0.2 s now";
    model->setTrim(0.55, 3.0);
    EXPECT_TRUE(model->captionsCoverTrim());
}

// From a model holding cues: a run that hears nothing drops them and still takes the range and
// rebuilds the preview; a failure keeps cues, range and preview and shows its own text.
TEST_F(CaptionsTest, RunsWithoutSpeechOrWithAFailureEndFailed)
{
    struct Case {
        const char* name;
        std::function<void(HeldCalls<Words>&)> answer;
        QString message;
        bool keepsCues;
    };
    // Each run leaves one line saying how it went, never what was heard.
    const QString mark = markLog();
    const std::vector<Case> cases = {
        {"no speech", [](HeldCalls<Words>& t) { t.succeed({}); },
         "No speech was found in this part of the video.", false},
        {"no sound", [](HeldCalls<Words>& t) { t.fail(TranscriptionError::noAudio()); },
         "This video has no sound to caption.", true},
        {"not allowed", [](HeldCalls<Words>& t) { t.fail(TranscriptionError::notAllowed()); },
         TranscriptionError::notAllowed().message(), true},
        {"recogniser failed", [](HeldCalls<Words>& t) { t.fail(TranscriptionError::failed("model missing")); },
         "Captioning failed: model missing", true},
        {"movie unreadable",
         [](HeldCalls<Words>& t) { t.fail(MediaError(MediaError::Code::unreadable, "The file is damaged.")); },
         "The file is damaged.", true},
    };
    auto model = opened();
    model->setTrim(0.2, 3.8);
    model->generateCaptions();
    transcriber->succeed(eightWords(0.5));
    ASSERT_TRUE(endsWorking(*model));
    ASSERT_EQ(model->captionState(), EditorModel::CaptionState::ready());
    const std::vector<Caption> made = model->captions();
    EXPECT_EQ(logLinesAfter(mark, "captions: "),
              QStringList{QStringLiteral("captions: %1 made for Talk.mov").arg(made.size())});
    for (const Caption& cue : made)
        EXPECT_TRUE(logLinesAfter(mark, cue.text).isEmpty()) << "no cue's words in the log";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each run starts from the first cues and their range, with a trim moved since.
        model->setCaptions(made);
        model->setCaptionedRange(ClipParts::ClosedRange{0.2, 3.8});
        model->setTrim(0.4, 3.0);
        settleDelays();
        const int prepares = rig.prepares;

        const QString before = markLog();
        model->generateCaptions();
        c.answer(*transcriber);
        ASSERT_TRUE(endsWorking(*model));
        EXPECT_EQ(model->captionState(), EditorModel::CaptionState::failed(c.message));
        const QString line = c.keepsCues ? QStringLiteral("captions: failed for Talk.mov: ") + c.message
                                         : QStringLiteral("captions: 0 made for Talk.mov");
        EXPECT_EQ(logLinesAfter(before, "captions: "), QStringList{line});
        if (c.keepsCues) {
            EXPECT_EQ(model->captions(), made);
            EXPECT_EQ(model->captionedRange(), (ClipParts::ClosedRange{0.2, 3.8}));
            rig.clock->advance(1);
            settle(50);
            EXPECT_EQ(rig.prepares, prepares) << "the preview stays";
        } else {
            EXPECT_TRUE(model->captions().empty());
            EXPECT_EQ(model->captionedRange(), (ClipParts::ClosedRange{0.4, 3.0}));
            EXPECT_TRUE(rebuiltWith({}));
        }
    }
}

// Removing while a run works shows none at once; the run's result then replaces the removal.
// Removing otherwise drops cues and range and rebuilds the preview.
TEST_F(CaptionsTest, RemovalDuringARunIsReplacedByItsResult)
{
    auto model = opened();
    model->generateCaptions();
    model->removeCaptions();
    EXPECT_EQ(model->captionState(), EditorModel::CaptionState::none());
    EXPECT_FALSE(model->captionedRange());
    const Words words = eightWords(1.0);
    transcriber->succeed(words);
    ASSERT_TRUE(processEventsUntil([&] { return model->captionState() == EditorModel::CaptionState::ready(); }));
    EXPECT_EQ(model->captions(), grouped(words));

    settleDelays();
    model->removeCaptions();
    EXPECT_TRUE(model->captions().empty());
    EXPECT_FALSE(model->captionedRange());
    EXPECT_EQ(model->captionState(), EditorModel::CaptionState::none());
    EXPECT_TRUE(rebuiltWith({}));

    // A new run is allowed after a failed one.
    model->generateCaptions();
    transcriber->fail(TranscriptionError::noAudio());
    ASSERT_TRUE(endsWorking(*model));
    model->generateCaptions();
    EXPECT_EQ(model->captionState(), EditorModel::CaptionState::working());
    ASSERT_TRUE(processEventsUntil([&] { return transcriber->calls() == 3; }));
    transcriber->succeed(words);
    ASSERT_TRUE(endsWorking(*model));
}

// The cues cover the trim while each end has moved inward, or outward by at most 0.05 s.
TEST_F(CaptionsTest, CuesCoverTheTrimWithinAFiftiethOfASecondEachEnd)
{
    struct Case {
        double trimStart, trimEnd;
        bool covered;
    };
    const Case cases[] = {
        {2.0, 8.0, true},   {2.05, 7.95, true}, {1.95, 8.05, true},  {3.0, 6.0, true},
        {1.94, 8.0, false}, {2.0, 8.06, false}, {0.0, 10.0, false},
    };
    EditorRig idle;
    // A movie that is not there: no duration, so the trim is set as it comes.
    auto model = idle.open(dir.filePath("missing.mov"));
    EXPECT_FALSE(model->captionsCoverTrim()) << "no captions made";
    model->setCaptionedRange(ClipParts::ClosedRange{2.0, 8.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.trimStart << "…" << c.trimEnd);
        model->setTrimStart(c.trimStart);
        model->setTrimEnd(c.trimEnd);
        EXPECT_EQ(model->captionsCoverTrim(), c.covered);
    }
}

TEST(CaptionStateTest, EqualByCaseAndText)
{
    using S = EditorModel::CaptionState;
    EXPECT_EQ(S::none(), S::none());
    EXPECT_EQ(S::failed("a"), S::failed("a"));
    EXPECT_NE(S::failed("a"), S::failed("b"));
    EXPECT_NE(S::ready(), S::working());
    EXPECT_NE(S::none(), S::failed(""));
}

// The real recogniser on spoken words: the task works and ends, its cues lie in the trim in
// seconds of the movie, the preview gets them, and the sound it copied out is gone.
TEST(CaptionsRecogniserTest, SpeechOfTheTrimBecomesCuesInThePreview)
{
    QTemporaryDir dir;
    PrivateTemporaryFolder temporary(dir.filePath("tmp"));
    std::vector<float> sound = silence(1.5, 2);
    const std::vector<float> spoken = speech("Open the settings and choose a display to record.", 2);
    ASSERT_FALSE(spoken.empty()) << "espeak-ng";
    sound.insert(sound.end(), spoken.begin(), spoken.end());
    const std::vector<float> tail = silence(1.5, 2);
    sound.insert(sound.end(), tail.begin(), tail.end());
    const QString movie = dir.filePath("Speech.mov");
    writeMovieWithSound(movie, sound);

    EditorRig rig;
    std::mutex mutex;
    std::vector<Caption> prepared;
    EditorServices s = rig.services();
    const auto prepare = s.prepare;
    s.prepare = [&, prepare](const QString& source, const EditSettings& settings,
                             const EditorServices::StudioPtr& studio, const EditorServices::AssetPtr& m) {
        {
            std::lock_guard lock(mutex);
            prepared = settings.captions;
        }
        return prepare(source, settings, studio, m);
    };
    auto model = EditorModel::open(movie, s);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    ASSERT_TRUE(waitForPreview(*model, *rig.clock));
    model->setTrim(1.0, model->duration() - 0.5);
    rig.clock->advance(1);

    model->generateCaptions();
    EXPECT_EQ(model->captionState(), EditorModel::CaptionState::working());
    ASSERT_TRUE(processEventsUntil([&] { return !model->captionState().isWorking(); }, 120));
    ASSERT_EQ(model->captionState(), EditorModel::CaptionState::ready());
    ASSERT_FALSE(model->captions().empty());
    for (const Caption& c : model->captions()) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_GE(c.start, model->trimStart());
        EXPECT_LE(c.end, model->trimEnd());
        EXPECT_LT(c.start, c.end);
    }
    // Speech starts 1.5 s into the movie, half a second into the trim.
    EXPECT_NEAR(model->captions().front().start, 1.5, 0.6);
    EXPECT_TRUE(model->captionsCoverTrim());

    const int before = rig.preparesDone;
    rig.clock->advance(EditorModel::previewDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.preparesDone > before; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(prepared, model->captions());
    }
    EXPECT_EQ(temporary.entries(), "");
}
