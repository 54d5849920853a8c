#include "core/audio/Transcriber.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/Processors.h"
#include "platform/foundation/TemporaryFiles.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaError.h"
#include "platform/speech/SpeechModel.h"
#include "platform/speech/SpeechRecognizer.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <span>
#include <thread>

namespace kestrine {

using platform::media::Asset;
using platform::media::AssetReader;
using platform::media::AssetWriter;
using platform::media::AudioBuffer;
using platform::media::AudioFormat;
using platform::media::AudioSettings;
using platform::media::FileType;
using platform::media::MediaError;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;
using platform::media::MediaType;
using platform::media::SampleFormat;
using platform::media::Track;
using platform::speech::SpeechModel;
using platform::speech::SpeechRecognizer;

TranscriptionError::TranscriptionError(Kind kind, QString payload)
    : kind_(kind), payload_(std::move(payload)), what_(message().toStdString())
{
}

TranscriptionError TranscriptionError::unsupportedLanguage(QString identifier)
{
    return TranscriptionError(Kind::unsupportedLanguage, std::move(identifier));
}

TranscriptionError TranscriptionError::failed(QString reason)
{
    return TranscriptionError(Kind::failed, std::move(reason));
}

TranscriptionError TranscriptionError::notAllowed()
{
    return TranscriptionError(Kind::notAllowed, {});
}

TranscriptionError TranscriptionError::noAudio()
{
    return TranscriptionError(Kind::noAudio, {});
}

QString TranscriptionError::message() const
{
    switch (kind_) {
    case Kind::unsupportedLanguage:
        return QStringLiteral("On-device captions aren't available for ") + payload_ + QStringLiteral(" on this computer.");
    case Kind::failed:
        return QStringLiteral("Captioning failed: ") + payload_;
    case Kind::notAllowed:
        return QStringLiteral("Speech recognition is turned off for Kestrine. Allow it in Settings → Privacy & "
                              "Security → Speech Recognition.");
    case Kind::noAudio:
        return QStringLiteral("This video has no sound to caption.");
    }
    return {};
}

namespace Transcriber {

namespace {

// The form the recogniser takes: 32-bit float, 16 kHz, one channel.
const AudioFormat speechFormat{SpeechRecognizer::sampleRate, 1, SampleFormat::float32};

[[noreturn]] void cancelled()
{
    throw MediaError(MediaError::Code::cancelled, QStringLiteral("Captioning was cancelled."));
}

// The writer's own error, or a plain one when it gives none.
[[noreturn]] void writerFailed(const AssetWriter& writer)
{
    if (std::optional<MediaError> error = writer.error())
        throw *error;
    throw MediaError(MediaError::Code::writeFailed, QStringLiteral("The sound for captioning could not be written."));
}

std::function<void(const QString&)>& extractedHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// Long recordings are recognised in pieces of about a minute on several threads, each with a
// recogniser of its own: the recogniser is several times slower than the sound is long, and one
// long stream of speech without a clear pause becomes one utterance whose final pass grows
// faster than its length. Each cut lies at the quietest 0.3 s within 15 s of a minute after
// the previous cut, so that it falls in a pause rather than inside a word; shorter recordings
// are recognised whole.
constexpr double pieceSeconds = 60;
constexpr double cutWindowSeconds = 15;
constexpr double quietSeconds = 0.3;
constexpr std::int64_t samplesPerLoudness = SpeechRecognizer::sampleRate / 100;
// What one recogniser holds while it works on a piece: about 90 MiB for the loaded model and
// 40 MiB more while it recognises a minute (measured with the US English model), rounded up.
constexpr std::uint64_t bytesPerRecognizer = std::uint64_t(160) << 20;

// The memory the system can still give without swapping; when it cannot be read, only what
// one recogniser needs, so recognition goes on one piece at a time.
std::uint64_t availableMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (QByteArray line = meminfo.readLine(); !line.isEmpty(); line = meminfo.readLine()) {
            if (!line.startsWith("MemAvailable:"))
                continue;
            bool ok = false;
            const std::uint64_t kib = line.mid(13).trimmed().split(' ').value(0).toULongLong(&ok);
            if (ok)
                return kib * 1024;
        }
    }
    return 2 * bytesPerRecognizer;
}

// Reads the track's sound at 16 kHz mono, over `range` or the whole file, and hands each buffer
// to `each`. Throws the reader's MediaError, or MediaError (cancelled) once `stop` is requested.
template <typename Each>
void readSound(const std::shared_ptr<const Asset>& asset, const Track& track, const std::optional<MediaTimeRange>& range,
               const std::stop_token& stop, Each each, const std::atomic<bool>* abandon = nullptr)
{
    AssetReader reader(asset);
    if (range)
        reader.setTimeRange(*range);
    auto& output = reader.addAudioOutput(track, speechFormat);
    if (!reader.startReading())
        throw reader.error().value_or(MediaError(MediaError::Code::unreadable, QStringLiteral("The sound can't be read.")));
    AudioBuffer buffer;
    while (output.copyNext(buffer)) {
        if (stop.stop_requested()) {
            reader.cancelReading();
            cancelled();
        }
        if (abandon && *abandon) {
            reader.cancelReading();
            return;
        }
        each(buffer);
    }
    if (reader.status() == AssetReader::Status::failed)
        throw reader.error().value_or(MediaError(MediaError::Code::decodeFailed, QStringLiteral("The sound can't be read.")));
}

// The sample positions where the pieces begin, and the end: {0, count} for a recording too
// short to cut. `loudness` holds the sum of squares of every hundredth of a second.
std::vector<std::int64_t> pieceBounds(const std::vector<double>& loudness, std::int64_t count)
{
    std::vector<std::int64_t> bounds{0};
    const auto frames = std::int64_t(loudness.size());
    const auto quiet = std::int64_t(quietSeconds * 100);
    const auto frameOf = [](double seconds) { return std::int64_t(std::llround(seconds * 100)); };
    std::vector<double> sums(loudness.size() + 1, 0.0); // sums[i]: loudness of frames before i
    for (std::size_t i = 0; i < loudness.size(); ++i)
        sums[i + 1] = sums[i] + loudness[i];
    for (;;) {
        const std::int64_t last = bounds.back() / samplesPerLoudness;
        const std::int64_t target = last + frameOf(pieceSeconds);
        const std::int64_t window = frameOf(cutWindowSeconds);
        if (target + window + quiet >= frames)
            break;
        std::int64_t quietest = target - window;
        double least = std::numeric_limits<double>::infinity();
        for (std::int64_t i = target - window; i <= target + window; ++i) {
            const double sum = sums[std::size_t(i + quiet)] - sums[std::size_t(i)];
            if (sum < least) {
                least = sum;
                quietest = i;
            }
        }
        bounds.push_back((quietest + quiet / 2) * samplesPerLoudness);
    }
    bounds.push_back(count);
    return bounds;
}

// The words of one piece (the whole file when `range` is none), in seconds from the file's start.
std::vector<CaptionWord> recognizePiece(SpeechRecognizer& recognizer, const std::shared_ptr<const Asset>& asset,
                                        const Track& track, const std::optional<MediaTimeRange>& range,
                                        const std::stop_token& stop, const std::atomic<bool>& abandon)
{
    std::optional<double> zero; // the time of the piece's first sample
    recognizer.start();
    readSound(
        asset, track, range, stop,
        [&](const AudioBuffer& buffer) {
            if (!zero)
                zero = buffer.time.seconds();
            recognizer.process(std::span<const float>(buffer.floats(), buffer.sampleCount()));
        },
        &abandon);
    // Each recognised word keeps its text without surrounding space; a word of nothing but
    // space is no word.
    std::vector<CaptionWord> words;
    for (const platform::speech::RecognizedWord& word : recognizer.finish()) {
        QString text = word.text.trimmed();
        if (text.isEmpty())
            continue;
        const double start = zero.value_or(0) + word.timestamp;
        words.push_back(CaptionWord{std::move(text), start, start + word.duration});
    }
    return words;
}

} // namespace

QString temporaryAudioName()
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QStringLiteral("kestrine-asr-") + uuid + QStringLiteral(".caf");
}

void detail::setExtractedHook(std::function<void(const QString&)> hook)
{
    extractedHook() = std::move(hook);
}

QString recognitionLocale(const QLocale& locale, const SupportedLocale& supported)
{
    if (std::optional<QString> own = supported(locale))
        return *own;
    if (std::optional<QString> fallback = supported(QLocale(SpeechModel::fallbackLocale())))
        return *fallback;
    throw TranscriptionError::unsupportedLanguage(locale.name());
}

QString recognitionLocale(const QLocale& locale)
{
    return recognitionLocale(locale, [](const QLocale& l) { return SpeechModel::supportedLocale(l); });
}

void extractAudio(const std::shared_ptr<const Asset>& asset, const MediaTimeRange& range, const QString& destination,
                  std::stop_token stop)
{
    const std::vector<Track> sound = asset->tracks(MediaType::audio);
    if (sound.empty())
        throw TranscriptionError::noAudio();

    AssetReader reader(asset);
    reader.setTimeRange(range);
    auto& output = reader.addAudioOutput(sound.front(), speechFormat);
    if (!reader.startReading()) {
        const std::optional<MediaError> error = reader.error();
        throw TranscriptionError::failed(error ? error->message() : QStringLiteral("cannot read audio"));
    }

    AssetWriter writer(destination, FileType::coreAudioFormat);
    AudioSettings settings;
    settings.codec = AudioSettings::Codec::linearPCMFloat32;
    settings.sampleRate = speechFormat.sampleRate;
    settings.channelCount = speechFormat.channelCount;
    auto& input = writer.addAudioInput(settings);
    input.setExpectsMediaDataInRealTime(false);
    if (!writer.startWriting())
        writerFailed(writer);
    // The file's time zero is the range's start: sound that begins later is preceded by
    // silence, so times in the file are always times from the range's start.
    writer.startSession(range.start);

    // One buffer at a time goes from the reader to the writer; the range is never held whole.
    AudioBuffer buffer;
    while (output.copyNext(buffer)) {
        if (stop.stop_requested()) {
            reader.cancelReading();
            writer.cancelWriting();
            cancelled();
        }
        if (buffer.frameCount() == 0)
            continue;
        while (!input.append(buffer)) {
            if (!input.waitUntilReady())
                writerFailed(writer);
        }
    }
    if (reader.status() == AssetReader::Status::failed) {
        writer.cancelWriting();
        const std::optional<MediaError> error = reader.error();
        throw TranscriptionError::failed(error ? error->message() : QStringLiteral("audio read failed"));
    }
    input.markAsFinished();
    if (!writer.finishWriting())
        writerFailed(writer);
}

std::vector<CaptionWord> transcribe(const QString& audioFile, const QLocale& locale, std::stop_token stop)
{
    const QString identifier = recognitionLocale(locale);
    const std::optional<SpeechModel> model = SpeechModel::installed(identifier);
    if (!model)
        throw TranscriptionError::unsupportedLanguage(locale.name());

    const std::shared_ptr<const Asset> asset = Asset::make(audioFile);
    const std::vector<Track> sound = asset->tracks(MediaType::audio);
    if (sound.empty())
        throw MediaError(MediaError::Code::noSuchTrack, QStringLiteral("The file has no sound."));
    const Track& track = sound.front();

    // Where to cut a long recording: the loudness of every hundredth of a second, in one pass
    // over the file.
    std::vector<std::int64_t> bounds{0, 0};
    if (asset->duration().seconds() >= pieceSeconds + cutWindowSeconds) {
        std::vector<double> loudness;
        double square = 0;
        std::int64_t count = 0;
        readSound(asset, track, std::nullopt, stop, [&](const AudioBuffer& buffer) {
            const float* samples = buffer.floats();
            for (std::size_t i = 0, n = buffer.sampleCount(); i < n; ++i) {
                square += double(samples[i]) * samples[i];
                if (++count % samplesPerLoudness == 0) {
                    loudness.push_back(square);
                    square = 0;
                }
            }
        });
        bounds = pieceBounds(loudness, count);
    }
    const std::size_t pieces = bounds.size() - 1;

    std::vector<std::vector<CaptionWord>> found(pieces);
    std::atomic<std::size_t> nextPiece{0};
    std::atomic<bool> abandon{false};
    std::mutex mutex;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            std::optional<SpeechRecognizer> recognizer;
            for (std::size_t p = nextPiece++; p < pieces && !abandon; p = nextPiece++) {
                if (!recognizer)
                    recognizer.emplace(*model);
                const std::optional<MediaTimeRange> range = pieces == 1
                    ? std::nullopt
                    : std::optional(MediaTimeRange::fromStartEnd(MediaTime(bounds[p], SpeechRecognizer::sampleRate),
                                                                 MediaTime(bounds[p + 1], SpeechRecognizer::sampleRate)));
                found[p] = recognizePiece(*recognizer, asset, track, range, stop, abandon);
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            abandon = true;
        }
    };
    {
        const std::size_t workers = recognitionWorkers(pieces, platform::usableProcessors(), availableMemory());
        std::vector<std::jthread> threads;
        for (std::size_t w = 1; w < workers; ++w)
            threads.emplace_back(work);
        work();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (stop.stop_requested())
        cancelled();

    std::vector<CaptionWord> words;
    for (std::vector<CaptionWord>& piece : found)
        words.insert(words.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
    // Words come in time order, those with equal starts as recognised.
    std::stable_sort(words.begin(), words.end(),
                     [](const CaptionWord& a, const CaptionWord& b) { return a.start < b.start; });
    return words;
}

std::size_t recognitionWorkers(std::size_t pieces, unsigned cores, std::uint64_t availableBytes)
{
    const std::uint64_t byMemory = availableBytes / 2 / bytesPerRecognizer;
    return std::max<std::size_t>(1, std::min({pieces, std::size_t(cores), std::size_t(byMemory)}));
}

std::vector<CaptionWord> words(const QString& moviePath, const MediaTimeRange& range, const QLocale& locale,
                               std::stop_token stop)
{
    // The sound of the user's movie lies in the shared temporary folder while it is recognised:
    // in a folder of our own that no one else can enter, in a file only we can read, and both
    // are removed on every way out.
    std::optional<platform::TemporaryFiles::PrivateFolder> folder;
    QString audio;
    try {
        folder.emplace(QStringLiteral("asr"));
        audio = folder->createFile(temporaryAudioName());
    } catch (const platform::FileOps::FileError& e) {
        throw TranscriptionError::failed(e.message());
    }
    extractAudio(Asset::make(moviePath), range, audio, stop);
    if (extractedHook())
        extractedHook()(audio);
    std::vector<CaptionWord> words = transcribe(audio, locale, stop);
    const double offset = range.start.seconds();
    for (CaptionWord& word : words) {
        word.start += offset;
        word.end += offset;
    }
    return words;
}

} // namespace Transcriber
} // namespace kestrine
