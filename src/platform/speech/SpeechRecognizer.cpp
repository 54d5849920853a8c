#include "platform/speech/SpeechRecognizer.h"

#include <QFile>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>

namespace kestrine::platform::speech {

namespace {

// A tenth of a second: how often a whole-buffer call looks at its stop token, and how finely a
// stream is cut into utterances at pauses.
constexpr std::size_t kChunk = SpeechRecognizer::sampleRate / 10;

// PocketSphinx reports progress and its configuration on standard error from every decoder;
// none of that is ours to show. The switch is process-wide, so it is thrown once.
void silenceLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

struct ConfigFree {
    void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};
struct DecoderFree {
    void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};

// The word a segment stands for, or none for the recogniser's own tokens: sentence marks
// (<s>, </s>), silence (<sil>) and noises ([NOISE], [SPEECH], ++GARBAGE++). An alternative
// pronunciation "word(2)" is the plain "word".
std::optional<QString> spokenWord(const char* token)
{
    if (!token)
        return std::nullopt;
    QString word = QString::fromUtf8(token);
    if (word.startsWith(u'<') || word.startsWith(u'[') || word.startsWith(QStringLiteral("++")))
        return std::nullopt;
    if (word.endsWith(u')')) {
        const qsizetype open = word.lastIndexOf(u'(');
        if (open > 0)
            word.truncate(open);
    }
    word = word.trimmed();
    if (word.isEmpty())
        return std::nullopt;
    return word;
}

std::int16_t toInt16(float sample)
{
    if (!(sample == sample)) // NaN
        return 0;
    const float clamped = std::clamp(sample, -1.0f, 1.0f);
    return std::int16_t(std::lrintf(clamped * 32767.0f));
}

} // namespace

struct SpeechRecognizer::Decoder {
    SpeechModel model;
    std::unique_ptr<cmd_ln_t, ConfigFree> config;
    std::unique_ptr<ps_decoder_t, DecoderFree> ps;
    double framesPerSecond = 100;
    // The cepstral mean the model starts from. The decoder adapts it to the audio as it goes
    // and keeps it from stream to stream; every stream starts again from here, so the words of
    // a recording do not depend on what was recognised before it.
    std::vector<mfcc_t> initialMean;

    bool inStream = false;
    bool inUtterance = false;
    // Speech has been heard since the current utterance began.
    bool heardSpeech = false;
    std::vector<RecognizedWord> words;
    // Audio waiting for a whole chunk: the stream is decoded in chunks that start at the same
    // places however its pieces arrive, so the words do not depend on the pieces' sizes.
    std::array<std::int16_t, kChunk> pending{};
    std::size_t pendingCount = 0;

    void fail(const char* what)
    {
        abandonStream();
        throw SpeechError(SpeechError::Kind::recognitionFailed,
                          QStringLiteral("Speech recognition failed: %1").arg(QString::fromUtf8(what)));
    }

    void beginUtterance()
    {
        if (ps_start_utt(ps.get()) < 0)
            fail("cannot start an utterance");
        inUtterance = true;
        heardSpeech = false;
    }

    // Ends the current utterance and keeps its words. Times are counted from the start of the
    // stream by the decoder itself, whatever the number of utterances before.
    void endUtterance()
    {
        inUtterance = false;
        if (ps_end_utt(ps.get()) < 0)
            fail("cannot end an utterance");
        // The walk always runs to the end, where ps_seg_next frees the iterator itself.
        for (ps_seg_t* segment = ps_seg_iter(ps.get()); segment; segment = ps_seg_next(segment)) {
            std::optional<QString> word = spokenWord(ps_seg_word(segment));
            if (!word)
                continue;
            int first = 0, last = 0;
            ps_seg_frames(segment, &first, &last);
            words.push_back(RecognizedWord{std::move(*word), first / framesPerSecond,
                                           (last - first + 1) / framesPerSecond});
        }
    }

    // Takes samples one chunk at a time.
    template <typename Sample, typename Convert>
    void take(std::span<const Sample> samples, Convert convert)
    {
        for (const Sample sample : samples) {
            pending[pendingCount++] = convert(sample);
            if (pendingCount == kChunk) {
                feed(pending.data(), pendingCount);
                pendingCount = 0;
            }
        }
    }

    // Feeds one chunk; ends the utterance at a pause after speech, so that a long recording is
    // decoded in pieces of bounded size, and starts the next one.
    void feed(const std::int16_t* samples, std::size_t count)
    {
        if (ps_process_raw(ps.get(), samples, count, FALSE, FALSE) < 0)
            fail("cannot process audio");
        const bool speaking = ps_get_in_speech(ps.get()) != 0;
        if (speaking) {
            heardSpeech = true;
        } else if (heardSpeech) {
            endUtterance();
            beginUtterance();
        }
    }

    cmn_t* mean() const
    {
        feat_t* features = ps_get_feat(ps.get());
        return features ? features->cmn_struct : nullptr;
    }

    void abandonStream()
    {
        if (inUtterance)
            ps_end_utt(ps.get());
        inUtterance = inStream = false;
        words.clear();
        pendingCount = 0;
    }
};

SpeechRecognizer::SpeechRecognizer(const SpeechModel& model)
    : decoder_(std::make_unique<Decoder>())
{
    silenceLibraryLog();
    decoder_->model = model;
    if (const std::optional<QString> missing = model.missingPart())
        throw SpeechError(SpeechError::Kind::modelMissing,
                          QStringLiteral("The speech recognition model for %1 is not installed: %2 is missing.")
                              .arg(model.locale, *missing));

    const QByteArray acoustic = QFile::encodeName(model.acousticModel);
    const QByteArray language = QFile::encodeName(model.languageModel);
    const QByteArray dictionary = QFile::encodeName(model.dictionary);
    decoder_->config.reset(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.constData(), "-lm",
                                       language.constData(), "-dict", dictionary.constData(), nullptr));
    if (decoder_->config)
        decoder_->ps.reset(ps_init(decoder_->config.get()));
    if (!decoder_->ps)
        throw SpeechError(SpeechError::Kind::cannotLoadModel,
                          QStringLiteral("The speech recognition model for %1 in %2 could not be loaded.")
                              .arg(model.locale, model.acousticModel));
    const int frameRate = cmd_ln_int32_r(decoder_->config.get(), "-frate");
    if (frameRate > 0)
        decoder_->framesPerSecond = frameRate;
    if (cmn_t* mean = decoder_->mean()) {
        decoder_->initialMean.resize(std::size_t(mean->veclen));
        cmn_live_get(mean, decoder_->initialMean.data());
    }
}

SpeechRecognizer::~SpeechRecognizer()
{
    if (decoder_ && decoder_->ps)
        decoder_->abandonStream();
}

const SpeechModel& SpeechRecognizer::model() const
{
    return decoder_->model;
}

void SpeechRecognizer::start()
{
    Decoder& d = *decoder_;
    d.abandonStream();
    if (cmn_t* mean = d.mean(); mean && !d.initialMean.empty())
        cmn_live_set(mean, d.initialMean.data());
    if (ps_start_stream(d.ps.get()) < 0)
        d.fail("cannot start a stream");
    d.inStream = true;
    d.beginUtterance();
}

void SpeechRecognizer::process(std::span<const std::int16_t> samples)
{
    if (!decoder_->inStream)
        throw std::logic_error("SpeechRecognizer::process outside a stream");
    decoder_->take(samples, [](std::int16_t sample) { return sample; });
}

void SpeechRecognizer::process(std::span<const float> samples)
{
    if (!decoder_->inStream)
        throw std::logic_error("SpeechRecognizer::process outside a stream");
    decoder_->take(samples, toInt16);
}

std::vector<RecognizedWord> SpeechRecognizer::finish()
{
    Decoder& d = *decoder_;
    if (!d.inStream)
        return {};
    if (d.pendingCount > 0) {
        d.feed(d.pending.data(), d.pendingCount);
        d.pendingCount = 0;
    }
    d.endUtterance();
    d.inStream = false;
    std::vector<RecognizedWord> words = std::move(d.words);
    d.words.clear();
    // Utterances follow each other, so this only guards against ties the decoder might leave.
    std::stable_sort(words.begin(), words.end(),
                     [](const RecognizedWord& a, const RecognizedWord& b) { return a.timestamp < b.timestamp; });
    return words;
}

template <typename Sample>
std::vector<RecognizedWord> SpeechRecognizer::recognizeWhole(std::span<const Sample> samples,
                                                             const std::stop_token& stop)
{
    start();
    for (std::size_t at = 0; at < samples.size(); at += kChunk) {
        if (stop.stop_requested()) {
            decoder_->abandonStream();
            throw SpeechError(SpeechError::Kind::cancelled, QStringLiteral("Speech recognition was cancelled."));
        }
        process(samples.subspan(at, std::min(kChunk, samples.size() - at)));
    }
    return finish();
}

std::vector<RecognizedWord> SpeechRecognizer::recognize(std::span<const std::int16_t> samples, std::stop_token stop)
{
    return recognizeWhole(samples, stop);
}

std::vector<RecognizedWord> SpeechRecognizer::recognize(std::span<const float> samples, std::stop_token stop)
{
    return recognizeWhole(samples, stop);
}

} // namespace kestrine::platform::speech
