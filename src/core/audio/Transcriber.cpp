#include "core/audio/Transcriber.h"

#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaError.h"
#include "platform/speech/SpeechModel.h"
#include "platform/speech/SpeechRecognizer.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <span>

namespace kestrine {

using platform::media::Asset;
using platform::media::AssetReader;
using platform::media::AssetWriter;
using platform::media::AudioBuffer;
using platform::media::AudioFormat;
using platform::media::AudioSettings;
using platform::media::FileType;
using platform::media::MediaError;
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

// Removes the temporary file on every way out of words(); the file may never have been made.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

} // namespace

QString temporaryAudioPath()
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QDir(QDir::tempPath()).filePath(QStringLiteral("kestrine-asr-") + uuid + QStringLiteral(".caf"));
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
    AssetReader reader(asset);
    auto& output = reader.addAudioOutput(sound.front(), speechFormat);
    if (!reader.startReading())
        throw reader.error().value_or(MediaError(MediaError::Code::unreadable, QStringLiteral("The sound can't be read.")));

    SpeechRecognizer recognizer(*model);
    recognizer.start();
    AudioBuffer buffer;
    while (output.copyNext(buffer)) {
        if (stop.stop_requested()) {
            reader.cancelReading();
            cancelled();
        }
        recognizer.process(std::span<const float>(buffer.floats(), buffer.sampleCount()));
    }
    if (reader.status() == AssetReader::Status::failed)
        throw reader.error().value_or(MediaError(MediaError::Code::decodeFailed, QStringLiteral("The sound can't be read.")));
    if (stop.stop_requested())
        cancelled();

    // Each recognised word keeps its text without surrounding space; a word of nothing but
    // space is no word. Words come in time order, those with equal starts as recognised.
    std::vector<CaptionWord> words;
    for (const platform::speech::RecognizedWord& word : recognizer.finish()) {
        QString text = word.text.trimmed();
        if (text.isEmpty())
            continue;
        words.push_back(CaptionWord{std::move(text), word.timestamp, word.timestamp + word.duration});
    }
    std::stable_sort(words.begin(), words.end(),
                     [](const CaptionWord& a, const CaptionWord& b) { return a.start < b.start; });
    return words;
}

std::vector<CaptionWord> words(const QString& moviePath, const MediaTimeRange& range, const QLocale& locale,
                               std::stop_token stop)
{
    const RemoveOnExit temporary{temporaryAudioPath()};
    extractAudio(Asset::make(moviePath), range, temporary.path, stop);
    std::vector<CaptionWord> words = transcribe(temporary.path, locale, stop);
    const double offset = range.start.seconds();
    for (CaptionWord& word : words) {
        word.start += offset;
        word.end += offset;
    }
    return words;
}

} // namespace Transcriber
} // namespace kestrine
