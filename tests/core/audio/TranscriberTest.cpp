/*
 * Checks the captioning path from a movie to timed words against speech synthesised at known
 * times. The SpeechMovie fixture writes a movie whose samples stay in memory, so onsets measured
 * there serve as the reference for the times the recogniser returns. Transcriber::words extracts a
 * range into a temporary file, calls the extracted hook, recognises the file and gives times on
 * the movie's clock, while extractAudio and transcribe are also tested alone, on times counted
 * from the start of the file. Tests that call words on a movie first set up a private temporary
 * folder, so that they can list what is left behind after success, cancellation or failure.
 */
#include "core/audio/Transcriber.h"

#include "platform/media/Asset.h"
#include "platform/media/MediaError.h"
#include "support/FileAge.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/SoundFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/stat.h>

namespace kestrine {
namespace {

using namespace platform::media;
using test::PrivateTemporaryFolder;

// A timescale of 600 holds the range starts used here exactly: 12.5 s is 7500 units.
MediaTimeRange seconds(double start, double end)
{
    return MediaTimeRange::fromStartEnd(MediaTime::fromSeconds(start, 600), MediaTime::fromSeconds(end, 600));
}

// Where sound first rises above a whisper at or after `from`, in seconds of 48 kHz stereo samples.
double onsetAfter(const std::vector<float>& stereo, double from)
{
    // The frame number is cut to a whole number before it is doubled, so the index lands on the
    // first channel of a pair: 12.5 s gives frame 600000 and index 1200000. Only that channel is
    // looked at.
    for (std::size_t i = std::size_t(from * 48000) * 2; i < stereo.size(); i += 2) {
        if (std::abs(stereo[i]) > 0.01f)
            return double(i / 2) / 48000;
    }
    // No time in a recording is negative, so -1 makes the comparisons in the callers fail when
    // there is no sound.
    return -1;
}

// The last sound above a whisper, in seconds.
double lastSound(const std::vector<float>& stereo)
{
    // The index points one past a pair and is unsigned, so the loop stops at 2 rather than
    // counting below zero. An empty vector skips the loop and gives -1.
    for (std::size_t i = stereo.size(); i >= 2; i -= 2) {
        if (std::abs(stereo[i - 2]) > 0.01f)
            return double((i - 2) / 2) / 48000;
    }
    return -1;
}

// A movie with two spoken sentences: one from 1 s, one from 12.8 s, 1 s of silence after it.
class SpeechMovie : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so the tests can rely on a
        // complete movie.
        ASSERT_TRUE(dir.isValid());
        sound = test::silence(1.0, 2);
        const std::vector<float> first = test::speech(QStringLiteral("The weather today is bright and clear."), 2);
        ASSERT_FALSE(first.empty());
        sound.insert(sound.end(), first.begin(), first.end());
        // The resize below would cut off a longer first sentence without any notice, and the
        // second would then start in the middle of speech.
        ASSERT_LT(sound.size() / 2, std::size_t(12.8 * 48000)) << "the first sentence runs into the second";
        // Pads with silence up to frame 614400, which is 1228800 floats, so the second sentence
        // begins at 12.8 s however long the first one took to speak.
        sound.resize(std::size_t(12.8 * 48000) * 2, 0.0f);
        const std::vector<float> second = test::speech(QStringLiteral("Open the settings and choose a display to record."), 2);
        ASSERT_FALSE(second.empty());
        sound.insert(sound.end(), second.begin(), second.end());
        const std::vector<float> tail = test::silence(1.0, 2);
        sound.insert(sound.end(), tail.begin(), tail.end());
        movie = dir.filePath(QStringLiteral("speech.mov"));
        test::writeMovieWithSound(movie, sound);
        // Taken from the samples rather than written down, because the length of the synthesised
        // speech isn't known beforehand.
        duration = double(sound.size() / 2) / 48000;
    }

    QTemporaryDir dir;
    // Interleaved stereo at 48 kHz, the same samples the movie was written from. The tests measure
    // onsets here instead of decoding the movie again.
    std::vector<float> sound;
    QString movie;
    double duration = 0;
};

// Checks words against a range in the clock the caller uses: movie time for words(), file time for
// transcribe(). Starts may be equal but may not go back, and only the end has a small allowance,
// 0.01 s, past the range.
void expectInOrderWithin(const std::vector<CaptionWord>& words, double start, double end)
{
    // Below any valid start, so the first word passes the order check.
    double previous = -1;
    for (const CaptionWord& word : words) {
        SCOPED_TRACE(word.text.toStdString());
        EXPECT_FALSE(word.text.isEmpty());
        EXPECT_EQ(word.text, word.text.trimmed());
        EXPECT_GE(word.start, start);
        EXPECT_LE(word.end, end + 0.01);
        EXPECT_LT(word.start, word.end);
        EXPECT_GE(word.start, previous);
        previous = word.start;
    }
}

TEST(TranscriptionErrorTest, MessagesCarryTheirPayload)
{
    const struct {
        TranscriptionError error;
        const char* message;
    } cases[] = {
        {TranscriptionError::unsupportedLanguage(QStringLiteral("de_DE")),
         "On-device captions aren't available for de_DE on this computer."},
        {TranscriptionError::failed(QStringLiteral("cannot read audio")), "Captioning failed: cannot read audio"},
        {TranscriptionError::notAllowed(),
         "Speech recognition is turned off for Kestrine. Allow it in Settings → Privacy & Security → Speech "
         "Recognition."},
        {TranscriptionError::noAudio(), "This video has no sound to caption."},
    };
    // message() is compared as a QString and what() byte by byte, so the arrow in the third text
    // also shows that what() holds UTF-8.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), QString::fromUtf8(c.message));
        EXPECT_STREQ(c.error.what(), c.message);
    }
    // Equality takes in both the kind and the payload: the same "a" under two kinds is not equal.
    EXPECT_EQ(TranscriptionError::failed(QStringLiteral("a")), TranscriptionError::failed(QStringLiteral("a")));
    EXPECT_FALSE(TranscriptionError::failed(QStringLiteral("a")) == TranscriptionError::failed(QStringLiteral("b")));
    EXPECT_FALSE(TranscriptionError::unsupportedLanguage(QStringLiteral("a")) == TranscriptionError::failed(QStringLiteral("a")));
}

TEST(TranscriberLocaleTest, OwnLocaleThenUsEnglishElseTheAskedLocaleIsNamed)
{
    // Stands in for the lookup of installed models, so the outcome doesn't depend on the computer.
    // The list is captured by value because the returned function outlives this call. Comparing
    // language and territory lets "de-DE" match whichever separator is used, and the listed
    // spelling is what comes back.
    const auto installed = [](QStringList locales) {
        return [locales](const QLocale& asked) -> std::optional<QString> {
            for (const QString& l : locales) {
                const QLocale candidate(l);
                if (candidate.language() == asked.language() && candidate.territory() == asked.territory())
                    return l;
            }
            return std::nullopt;
        };
    };
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(Transcriber::recognitionLocale(german, installed({"en-US", "de-DE"})), QStringLiteral("de-DE"));
    EXPECT_EQ(Transcriber::recognitionLocale(german, installed({"en-US"})), QStringLiteral("en-US"));
    // With neither German nor US English installed there is nothing to fall back to. The error
    // must name the locale that was asked for, not the fallback that was tried last.
    try {
        Transcriber::recognitionLocale(german, installed({"fr-FR"}));
        ADD_FAILURE() << "no error";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e, TranscriptionError::unsupportedLanguage(QStringLiteral("de_DE")));
        EXPECT_FALSE(e.message().contains(QStringLiteral("en-US")));
    }
    // On this computer the installed US English model takes any language.
    EXPECT_EQ(Transcriber::recognitionLocale(QLocale(QLocale::Japanese, QLocale::Japan)), QStringLiteral("en-US"));
    EXPECT_EQ(Transcriber::recognitionLocale(QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("en-US"));
}

// The expected count is the least of the pieces, the cores and the recognisers that fit in half
// the memory, but at least one. For 2 GiB, half is 1024 MiB, and 1024 / 160 gives 6. For 200 MiB,
// half is 100 MiB, which holds none, so the minimum of one applies.
TEST(TranscriberTest, RecognisersAreOneACoreAsFarAsMemoryAndThePiecesGo)
{
    constexpr std::uint64_t GiB = std::uint64_t(1) << 30;
    const struct {
        std::size_t pieces;
        unsigned cores;
        std::uint64_t memory;
        std::size_t workers;
    } cases[] = {
        {60, 8, 16 * GiB, 8},   // every core
        {60, 32, 16 * GiB, 32}, // no fixed cap
        {3, 8, 16 * GiB, 3},    // no more than there are pieces
        {60, 8, 2 * GiB, 6},    // half of 2 GiB holds six recognisers of 160 MiB
        {60, 8, 200u << 20, 1}, // too little memory for two: one
        {1, 0, 0, 1},           // nothing known: one
    };
    for (const auto& c : cases)
        EXPECT_EQ(Transcriber::recognitionWorkers(c.pieces, c.cores, c.memory), c.workers)
            << c.pieces << " pieces, " << c.cores << " cores, " << c.memory << " bytes";
}

TEST(TranscriberTest, TemporaryAudioNameIsANewUpperCaseUuid)
{
    const QString a = Transcriber::temporaryAudioName();
    const QString b = Transcriber::temporaryAudioName();
    EXPECT_NE(a, b);
    // Anchored at both ends and without lower-case hex digits, so a prefix, a suffix or a
    // lower-case UUID fails.
    const QRegularExpression name(QStringLiteral(
        "^kestrine-asr-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.caf$"));
    EXPECT_TRUE(name.match(a).hasMatch()) << a.toStdString();
}

// Sets the hook words() calls once the sound is extracted, for as long as it lives.
class ExtractedHook {
public:
    // The hook is one shared setting, not one per object: a second instance would replace the
    // first, and the destructor clears the hook rather than restoring an earlier one. What the
    // function captures by reference must outlive this object.
    explicit ExtractedHook(std::function<void(const QString&)> hook) { Transcriber::detail::setExtractedHook(std::move(hook)); }
    ~ExtractedHook() { Transcriber::detail::setExtractedHook({}); }
};

mode_t modeOf(const QString& path)
{
    // Zeroed so that a failed lstat gives mode 0, which matches none of the expected modes. lstat
    // reports on the path itself instead of following a symbolic link.
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    // Drops the file type bits but keeps setuid, setgid and sticky, so comparing with 0600 or 0700
    // is exact.
    return st.st_mode & 07777;
}

TEST_F(SpeechMovie, TheSoundIsOursAloneWhileItExistsAndOldLeftoversAreSwept)
{
    PrivateTemporaryFolder temporary(dir.filePath(QStringLiteral("tmp")));
    const QDir tmp(temporary.path());
    // What a crash of an earlier version left, what a crash of this one leaves, what a run going
    // on now has, and what isn't ours.
    const QString oldExtract = tmp.filePath(QStringLiteral("kestrine-asr-0F8FAD5B-D9CB-469F-A165-70867728950E.caf"));
    // A loose extract directly in the temporary folder, old enough to be swept.
    test::writeAgedFile(oldExtract, test::longAgo);
    const QString oldFolder = tmp.filePath(QStringLiteral("kestrine-asr-Ab12Cd"));
    ASSERT_TRUE(tmp.mkdir(QStringLiteral("kestrine-asr-Ab12Cd")));
    ASSERT_EQ(::chmod(QFile::encodeName(oldFolder).constData(), 0700), 0);
    test::writeAgedFile(oldFolder + QStringLiteral("/kestrine-asr-1B4E28BA-2FA1-11D2-883F-0016D3CCA427.caf"), test::longAgo);
    // The folder's age is set last, because creating the file inside it renews the folder's
    // modification time.
    test::setAge(oldFolder, test::longAgo);
    const QString running = tmp.filePath(QStringLiteral("kestrine-asr-6BA7B810-9DAD-11D1-80B4-00C04FD430C8.caf"));
    // Its name has the same form as the old extract above; only the age differs. The sweep must
    // therefore go by age, or it would delete the sound of a run still in progress.
    test::writeAgedFile(running, test::lately);
    const QString unrelated = tmp.filePath(QStringLiteral("notes.txt"));
    test::writeAgedFile(unrelated, test::longAgo);

    const ::mode_t umaskWas = ::umask(0); // the most open umask: privacy must not rest on it
    std::optional<QString> seen;
    mode_t fileMode = 0, folderMode = 0;
    std::string folderName;
    {
        // The modes have to be read here, inside the call, since the file and its folder are gone
        // once words() returns.
        ExtractedHook hook([&](const QString& path) {
            seen = path;
            fileMode = modeOf(path);
            folderMode = modeOf(QFileInfo(path).absolutePath());
            folderName = QFileInfo(QFileInfo(path).absolutePath()).fileName().toStdString();
            EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).absolutePath(), QFileInfo(temporary.path()).absoluteFilePath());
            // 64000 bytes are one second of 16 kHz mono float samples. The range is four seconds
            // long, so a file holding only a header fails.
            EXPECT_GT(QFileInfo(path).size(), 16000 * 4) << "the sound is in it";
        });
        // The range covers the beginning of the first sentence, at 1 s, so some words are
        // expected.
        const std::vector<CaptionWord> words = Transcriber::words(movie, seconds(0, 4), QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_FALSE(words.empty());
    }
    ::umask(umaskWas);

    // Fatal, because seen is dereferenced below and stays empty if the hook didn't run.
    ASSERT_TRUE(seen);
    EXPECT_EQ(fileMode, 0600u);
    EXPECT_EQ(folderMode, 0700u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^kestrine-asr-[A-Za-z0-9]{6}$")).match(QString::fromStdString(folderName)).hasMatch())
        << folderName;
    EXPECT_FALSE(QFileInfo::exists(*seen));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(*seen).absolutePath()));
    // The two aged leftovers and this run's own folder are gone. The recent extract and the file
    // with an unrelated name remain, although that file is as old as the swept ones.
    EXPECT_EQ(temporary.entries(), "kestrine-asr-6BA7B810-9DAD-11D1-80B4-00C04FD430C8.caf notes.txt");
}

TEST_F(SpeechMovie, WordsOfARangeLieInItShiftedByItsStart)
{
    PrivateTemporaryFolder temporary(dir.filePath(QStringLiteral("tmp")));
    // A locale without a model of its own is recognised as US English.
    const QLocale german(QLocale::German, QLocale::Germany);

    const double secondOnset = onsetAfter(sound, 12.5);
    // The fixture only guarantees that the first sentence ends before 12.8 s. This makes sure that
    // its tail isn't what was found after 12.5 s.
    ASSERT_GT(secondOnset, 12.7);
    const std::vector<CaptionWord> late = Transcriber::words(movie, seconds(12.5, duration), german);
    ASSERT_FALSE(late.empty());
    expectInOrderWithin(late, 12.5, duration);
    // Without the shift the words would start near 0.3 s.
    EXPECT_NEAR(late.front().start, secondOnset, 0.6);
    EXPECT_LE(late.back().end, lastSound(sound) + 0.5);

    const double firstOnset = onsetAfter(sound, 0);
    // This range starts at 0, so its times need no shift; together the two calls tell a wrong
    // shift from wrong recognition.
    const std::vector<CaptionWord> early = Transcriber::words(movie, seconds(0, 8), german);
    ASSERT_FALSE(early.empty());
    expectInOrderWithin(early, 0, 8);
    EXPECT_NEAR(early.front().start, firstOnset, 0.6);

    // Both calls have removed their temporary folders by now.
    EXPECT_EQ(temporary.entries(), "");
}

TEST_F(SpeechMovie, ExtractedSoundIsSixteenKilohertzMonoFloatFromTheRangeStart)
{
    const QString caf = dir.filePath(QStringLiteral("extract.caf"));
    // 2.5 s of sound, which is 40000 samples at 16 kHz. The second sentence starts about 0.3 s
    // into it.
    Transcriber::extractAudio(Asset::make(movie), seconds(12.5, 15), caf);

    QJsonObject probe;
    ASSERT_EQ(test::ffprobe(caf, &probe).exitCode, 0);
    const QJsonArray streams = probe.value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 1);
    const QJsonObject stream = streams.first().toObject();
    EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("pcm_f32le"));
    EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("16000"));
    EXPECT_EQ(stream.value(QStringLiteral("channels")).toInt(), 1);
    EXPECT_NEAR(probe.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble(), 2.5,
                0.05);

    // The speech in the file begins where it begins in the movie, less the range's start.
    const test::ToolRun raw = test::runTool(QStringLiteral("ffmpeg"),
                                            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                             QStringLiteral("-i"), caf, QStringLiteral("-f"), QStringLiteral("f32le"),
                                             QStringLiteral("-")});
    ASSERT_EQ(raw.exitCode, 0) << raw.err.toStdString();
    std::vector<float> samples(std::size_t(raw.out.size()) / 4);
    ASSERT_FALSE(samples.empty());
    // Copied rather than cast, since the byte array needn't be aligned for floats.
    std::memcpy(samples.data(), raw.out.constData(), samples.size() * sizeof(float));
    // Stays at -1 if nothing is loud enough, which fails the comparison at the end.
    double onset = -1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 0.01f) {
            onset = double(i) / 16000;
            break;
        }
    }
    // 0.03 s is 480 samples at 16 kHz, far tighter than the 0.6 s allowed for recognised words,
    // because no recogniser is involved here.
    EXPECT_NEAR(onset, onsetAfter(sound, 12.5) - 12.5, 0.03);
}

TEST_F(SpeechMovie, TranscribeGivesTimesFromTheFileStartAndNothingForSilence)
{
    const QString speech = dir.filePath(QStringLiteral("speech.caf"));
    Transcriber::extractAudio(Asset::make(movie), seconds(12.5, duration), speech);
    const std::vector<CaptionWord> words = Transcriber::transcribe(speech, QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_FALSE(words.empty());
    // Times count from the start of the file, so the limit is the length of the extract and not
    // the movie's duration. Adding the range's start is left to words().
    expectInOrderWithin(words, 0, duration - 12.5);
    EXPECT_NEAR(words.front().start, onsetAfter(sound, 12.5) - 12.5, 0.6);
    EXPECT_TRUE(QFileInfo::exists(speech)) << "transcribe removes no file";

    const QString quiet = dir.filePath(QStringLiteral("silence.caf"));
    test::writeSoundFile(quiet, test::silence(3, 2));
    // Silence is a valid result with no words, unlike a movie without a sound track, which is an
    // error.
    EXPECT_EQ(Transcriber::transcribe(quiet, QLocale(QLocale::English, QLocale::UnitedStates)), std::vector<CaptionWord>());
}

TEST(TranscriberLongTest, LongRecordingsKeepEveryWordOnceAtItsTime)
{
    // Two and a half minutes, silent but for four sentences, one of them across the first place
    // where a cut may fall (45 s) and one near the end.
    QTemporaryDir dir;
    const double onsets[] = {5, 44, 100, 140};
    const char* sentences[] = {"Good morning and welcome.", "Today we record the screen together with the camera.",
                               "Then we trim the start.", "Thank you for watching."};
    std::vector<float> sound = test::silence(150, 2);
    std::vector<double> ends;
    for (int i = 0; i < 4; ++i) {
        const std::vector<float> spoken = test::speech(QString::fromUtf8(sentences[i]), 2);
        ASSERT_FALSE(spoken.empty());
        // Position of the sentence in interleaved floats: 44 s is frame 2112000, index 4224000.
        const std::size_t at = std::size_t(onsets[i] * 48000) * 2;
        // The sentence overwrites silence in place, so it has to fit before the end; copying past
        // it would write outside the vector.
        ASSERT_LE(at + spoken.size(), sound.size());
        std::copy(spoken.begin(), spoken.end(), sound.begin() + std::ptrdiff_t(at));
        // The real end of each sentence, known only once it has been synthesised.
        ends.push_back(onsets[i] + double(spoken.size() / 2) / 48000);
    }
    const QString file = dir.filePath(QStringLiteral("long.m4a"));
    test::writeSoundFile(file, sound);

    const std::vector<CaptionWord> words = Transcriber::transcribe(file, QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_FALSE(words.empty());
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(words[i].text.toStdString() + " at " + std::to_string(words[i].start));
        // Inside one of the sentences.
        bool inside = false;
        // A word must lie wholly within one sentence, with 0.1 s of slack before it and 0.5 s
        // after. A word joined across two sentences or timed from the start of a piece fails.
        for (int s = 0; s < 4; ++s)
            inside = inside || (words[i].start >= onsets[s] - 0.1 && words[i].end <= ends[size_t(s)] + 0.5);
        EXPECT_TRUE(inside);
        // Once: words follow one another without going back over the same sound.
        if (i > 0) {
            // A piece recognised twice around a cut would make the times jump back. Neighbours may
            // overlap by 0.02 s at most.
            EXPECT_GE(words[i].start, words[i - 1].end - 0.02);
        }
    }
    // Every sentence is heard, from its beginning.
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(sentences[s]);
        // If a sentence were missed, this would find the first word of the next one, at least 39 s
        // later, and the check below would fail. For the last sentence the search would reach the
        // end instead.
        const auto first = std::find_if(words.begin(), words.end(), [&](const CaptionWord& w) { return w.start >= onsets[s] - 0.1; });
        ASSERT_NE(first, words.end());
        EXPECT_NEAR(first->start, onsets[s], 0.6);
    }
}

TEST_F(SpeechMovie, CancelStopsTheCallAndLeavesNoTemporaryFile)
{
    PrivateTemporaryFolder temporary(dir.filePath(QStringLiteral("tmp")));
    const QLocale english(QLocale::English, QLocale::UnitedStates);

    // Asked before the call starts.
    {
        std::stop_source stop;
        stop.request_stop();
        try {
            // A stop arrives as a MediaError with the code cancelled, not as a TranscriptionError,
            // so callers must catch that type to tell a cancel from a failure.
            Transcriber::words(movie, seconds(0, duration), english, stop.get_token());
            ADD_FAILURE() << "no error";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), MediaError::Code::cancelled);
        }
        EXPECT_EQ(temporary.entries(), "");
    }
    // Asked once the sound has been extracted, before it is recognised: the temporary file is
    // complete by then and only the call itself can remove it.
    {
        std::stop_source stop;
        // Bytes of 16 kHz mono float sound for the whole movie, less half a second of allowance.
        // It shows that the stop comes after the extraction and not halfway through it.
        const qint64 extracted = qint64((duration - 0.5) * 16000 * 4);
        ExtractedHook hook([&](const QString& path) {
            EXPECT_GE(QFileInfo(path).size(), extracted);
            // The hook runs inside words(), so the stop is in place before recognition begins.
            stop.request_stop();
        });
        try {
            Transcriber::words(movie, seconds(0, duration), english, stop.get_token());
            ADD_FAILURE() << "no error";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), MediaError::Code::cancelled);
        }
        EXPECT_EQ(temporary.entries(), "");
    }
}

TEST(TranscriberFailureTest, FailuresLeaveNoTemporaryFile)
{
    QTemporaryDir dir;
    PrivateTemporaryFolder temporary(dir.filePath(QStringLiteral("tmp")));
    const QLocale english(QLocale::English, QLocale::UnitedStates);

    // A movie without sound.
    const QString silent = dir.filePath(QStringLiteral("silent.mov"));
    // Only a picture is laid out: 30 small frames, which keeps writing the file quick.
    test::TestMovie layout;
    layout.width = 160;
    layout.height = 120;
    layout.frames = 30;
    test::writeTestMovie(silent, layout);
    try {
        Transcriber::words(silent, seconds(0, 1), english);
        ADD_FAILURE() << "no error";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e, TranscriptionError::noAudio());
        EXPECT_EQ(e.message(), QStringLiteral("This video has no sound to caption."));
    }
    EXPECT_EQ(temporary.entries(), "");

    // No movie at all: the reader's own error, unchanged.
    try {
        // The file is missing, so the error must come through as a MediaError. Wrapping it in
        // TranscriptionError::failed would escape this handler.
        Transcriber::words(dir.filePath(QStringLiteral("missing.mov")), seconds(0, 1), english);
        ADD_FAILURE() << "no error";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.code(), MediaError::Code::fileNotFound);
    }
    EXPECT_EQ(temporary.entries(), "");
}

} // namespace
} // namespace kestrine
