// The recogniser's plumbing: which languages it offers, how it fails without a model, and that
// its words are real words with times that fit the audio. The US English model reads
// synthetic speech poorly, so which words it hears is not tested.
#include "platform/speech/SpeechRecognizer.h"

#include "support/TestSpeech.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <thread>

using kestrine::platform::speech::RecognizedWord;
using kestrine::platform::speech::SpeechError;
using kestrine::platform::speech::SpeechModel;
using kestrine::platform::speech::SpeechRecognizer;
using kestrine::test::silentSamples;
using kestrine::test::spokenSamples;

namespace kestrine::platform::speech {
void PrintTo(const RecognizedWord& word, std::ostream* out)
{
    *out << '"' << word.text.toStdString() << "\" at " << word.timestamp << " for " << word.duration;
}
} // namespace kestrine::platform::speech

namespace {

const QString kSentences = QStringLiteral(
    "Hello and welcome to this recording. Today we look at the new editor. "
    "Click the button at the top to start a new project.");

double seconds(std::size_t samples)
{
    return double(samples) / SpeechRecognizer::sampleRate;
}

std::vector<std::int16_t> joined(std::initializer_list<std::vector<std::int16_t>> parts)
{
    std::vector<std::int16_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One recogniser and one recording for the whole suite: loading the model and speaking take
// a while.
class SpeechRecognizerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        recognizer = new SpeechRecognizer(SpeechModel::usEnglish());
        speech = new std::vector<std::int16_t>(spokenSamples(kSentences));
    }
    static void TearDownTestSuite()
    {
        delete recognizer;
        delete speech;
        recognizer = nullptr;
        speech = nullptr;
    }

    // Words are in time order, do not overlap, last a while and lie inside the audio; their
    // texts are plain words without the recogniser's own tokens.
    static void expectWellFormed(const std::vector<RecognizedWord>& words, double audioSeconds)
    {
        double previousEnd = 0;
        for (const RecognizedWord& word : words) {
            SCOPED_TRACE(word.text.toStdString());
            EXPECT_FALSE(word.text.isEmpty());
            for (const QChar c : {u'<', u'>', u'[', u']', u'(', u')', u'+', u' '})
                EXPECT_FALSE(word.text.contains(c));
            EXPECT_GT(word.duration, 0);
            EXPECT_GE(word.timestamp, previousEnd - 1e-9);
            EXPECT_LE(word.timestamp + word.duration, audioSeconds + 0.02);
            previousEnd = word.timestamp + word.duration;
        }
    }

    static inline SpeechRecognizer* recognizer = nullptr;
    static inline std::vector<std::int16_t>* speech = nullptr;
};

} // namespace

TEST(SpeechModel, OffersUsEnglishAndFallsBackToIt)
{
    EXPECT_TRUE(SpeechModel::usEnglish().isInstalled());
    EXPECT_EQ(SpeechModel::supportedLocales(), QStringList{QStringLiteral("en-US")});
    EXPECT_EQ(SpeechModel::fallbackLocale(), QStringLiteral("en-US"));

    struct Case {
        const char* locale;
        std::optional<QString> supported;
    };
    const Case cases[] = {
        {"en_US", QStringLiteral("en-US")},
        {"en-US", QStringLiteral("en-US")},
        {"de_DE", std::nullopt},
        {"en_GB", std::nullopt},
        {"fr_CA", std::nullopt},
        {"C", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(SpeechModel::supportedLocale(QLocale(QString::fromLatin1(c.locale))), c.supported);
    }
    // Every locale lands on an installed model through the fallback.
    EXPECT_TRUE(SpeechModel::supportedLocale(QLocale(SpeechModel::fallbackLocale())));
    EXPECT_EQ(SpeechModel::installed(QStringLiteral("en-US")), SpeechModel::usEnglish());
    EXPECT_FALSE(SpeechModel::installed(QStringLiteral("de-DE")));
}

TEST(SpeechModel, AMissingPartIsAClearError)
{
    const SpeechModel installed = SpeechModel::usEnglish();
    const QString nowhere = QStringLiteral("/nonexistent/kestrine-model");

    // A copy of the acoustic model without its mixture weights.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir copy(dir.path());
    for (const QString& name : QDir(installed.acousticModel).entryList(QDir::Files))
        if (name != QStringLiteral("sendump")) {
            ASSERT_TRUE(QFile::copy(QDir(installed.acousticModel).filePath(name), copy.filePath(name)));
        }

    const SpeechModel noFolder = SpeechModel::usEnglish(nowhere);
    SpeechModel noWeights = installed;
    noWeights.acousticModel = dir.path();
    SpeechModel noLanguageModel = installed;
    noLanguageModel.languageModel = nowhere + QStringLiteral("/en-us.lm.bin");
    SpeechModel noDictionary = installed;
    noDictionary.dictionary = QString();

    const std::pair<SpeechModel, QString> cases[] = {
        {noFolder, nowhere + QStringLiteral("/en-us/mdef")},
        {noWeights, copy.filePath(QStringLiteral("sendump"))},
        {noLanguageModel, noLanguageModel.languageModel},
        {noDictionary, QString()},
    };
    for (const auto& [model, missing] : cases) {
        SCOPED_TRACE(missing.toStdString());
        EXPECT_FALSE(model.isInstalled());
        EXPECT_EQ(model.missingPart(), missing);
        try {
            SpeechRecognizer recognizer(model);
            ADD_FAILURE() << "a recogniser was made without its model";
        } catch (const SpeechError& error) {
            EXPECT_EQ(error.kind(), SpeechError::Kind::modelMissing);
            EXPECT_TRUE(error.message().contains(QStringLiteral("en-US")));
            EXPECT_TRUE(error.message().contains(missing)) << error.what();
        }
    }
}

TEST(SpeechModel, AModelThatCannotBeLoadedIsAClearError)
{
    // Every file is there, but the language model is not one.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(QDir(dir.path()).filePath(QStringLiteral("en-us.lm.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a language model\n");
    file.close();
    SpeechModel broken = SpeechModel::usEnglish();
    broken.languageModel = file.fileName();
    ASSERT_TRUE(broken.isInstalled());
    try {
        SpeechRecognizer recognizer(broken);
        ADD_FAILURE() << "a recogniser was made from a broken model";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.kind(), SpeechError::Kind::cannotLoadModel);
        EXPECT_TRUE(error.message().contains(QStringLiteral("en-US"))) << error.what();
    }
}

TEST_F(SpeechRecognizerTest, SpeechGivesWellFormedWordsInsideTheAudio)
{
    const std::vector<RecognizedWord> words = recognizer->recognize(*speech);
    EXPECT_GE(words.size(), 8u);
    expectWellFormed(words, seconds(speech->size()));
    // The words cover the speech, from near its start to near its end.
    ASSERT_FALSE(words.empty());
    EXPECT_LT(words.front().timestamp, 1.0);
    EXPECT_GT(words.back().timestamp + words.back().duration, seconds(speech->size()) - 1.5);
}

TEST_F(SpeechRecognizerTest, TimesCountFromTheStartOfEachRecording)
{
    const std::vector<RecognizedWord> alone = recognizer->recognize(*speech);
    ASSERT_FALSE(alone.empty());

    // The same speech after three seconds of silence: the words move by three seconds.
    const std::vector<std::int16_t> late = joined({silentSamples(3.0), *speech});
    const std::vector<RecognizedWord> shifted = recognizer->recognize(late);
    expectWellFormed(shifted, seconds(late.size()));
    ASSERT_FALSE(shifted.empty());
    EXPECT_NEAR(shifted.front().timestamp, alone.front().timestamp + 3.0, 0.3);
    EXPECT_NEAR(shifted.back().timestamp, alone.back().timestamp + 3.0, 0.3);

    // Twice with a pause between: the pause ends one stretch of decoding and starts the next,
    // and the words of the second lie on the recording's clock, not the stretch's.
    const double pauseStart = seconds(speech->size());
    const double secondStart = pauseStart + 2.0;
    const std::vector<std::int16_t> twice = joined({*speech, silentSamples(2.0), *speech});
    const std::vector<RecognizedWord> both = recognizer->recognize(twice);
    expectWellFormed(both, seconds(twice.size()));
    std::vector<RecognizedWord> second;
    for (const RecognizedWord& word : both) {
        EXPECT_FALSE(word.timestamp > pauseStart + 0.3 && word.timestamp + word.duration < secondStart - 0.3)
            << word.text.toStdString() << " inside the pause at " << word.timestamp;
        if (word.timestamp >= secondStart - 0.3)
            second.push_back(word);
    }
    ASSERT_FALSE(second.empty());
    EXPECT_NEAR(second.front().timestamp, alone.front().timestamp + secondStart, 0.3);
    EXPECT_NEAR(second.back().timestamp, alone.back().timestamp + secondStart, 0.3);
}

TEST_F(SpeechRecognizerTest, FloatsPiecesAndWholeBuffersGiveTheSameWords)
{
    // Also a second run of a recogniser: it starts from the same state as the first.
    const std::vector<RecognizedWord> whole = recognizer->recognize(*speech);
    ASSERT_FALSE(whole.empty());

    std::vector<float> floats(speech->size());
    for (std::size_t i = 0; i < speech->size(); ++i)
        floats[i] = float((*speech)[i]) / 32767.0f;
    EXPECT_EQ(recognizer->recognize(floats), whole);

    // Pieces of an odd size, as audio arrives from a decoder.
    recognizer->start();
    const std::span<const std::int16_t> all(*speech);
    for (std::size_t at = 0; at < all.size(); at += 777)
        recognizer->process(all.subspan(at, std::min<std::size_t>(777, all.size() - at)));
    EXPECT_EQ(recognizer->finish(), whole);

    // Floats beyond full scale are clipped to it, not wrapped around.
    std::vector<float> loud(floats.size()), clipped(floats.size());
    for (std::size_t i = 0; i < floats.size(); ++i) {
        loud[i] = floats[i] * 4.0f;
        clipped[i] = std::clamp(loud[i], -1.0f, 1.0f);
    }
    EXPECT_EQ(recognizer->recognize(loud), recognizer->recognize(clipped));
}

TEST_F(SpeechRecognizerTest, SilenceAndNothingGiveNoWords)
{
    EXPECT_TRUE(recognizer->recognize(silentSamples(5.0)).empty());
    EXPECT_TRUE(recognizer->recognize(std::span<const std::int16_t>()).empty());
    EXPECT_TRUE(recognizer->recognize(std::vector<float>(16000 * 3, 0.0f)).empty());
}

TEST_F(SpeechRecognizerTest, StreamsNeedAStart)
{
    EXPECT_TRUE(recognizer->finish().empty());
    const std::vector<std::int16_t> some = silentSamples(0.5);
    EXPECT_THROW(recognizer->process(some), std::logic_error);

    // A stream left unfinished is dropped by the next start.
    recognizer->start();
    recognizer->process(std::span<const std::int16_t>(*speech).first(speech->size() / 2));
    recognizer->start();
    recognizer->process(some);
    EXPECT_TRUE(recognizer->finish().empty());
}

TEST_F(SpeechRecognizerTest, CancellingStopsTheRecognitionAndLeavesTheRecogniserUsable)
{
    const std::vector<RecognizedWord> expected = recognizer->recognize(*speech);

    std::stop_source before;
    before.request_stop();
    try {
        recognizer->recognize(*speech, before.get_token());
        ADD_FAILURE() << "a cancelled recognition went on";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.kind(), SpeechError::Kind::cancelled);
    }

    // Stopped while it runs: a minute of speech is far from done after a fifth of a second.
    std::vector<std::int16_t> minute;
    while (seconds(minute.size()) < 60)
        minute = joined({minute, *speech});
    std::stop_source during;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        during.request_stop();
    });
    try {
        recognizer->recognize(minute, during.get_token());
        ADD_FAILURE() << "a cancelled recognition went on";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.kind(), SpeechError::Kind::cancelled);
    }
    stopper.join();

    EXPECT_EQ(recognizer->recognize(*speech), expected);
}
