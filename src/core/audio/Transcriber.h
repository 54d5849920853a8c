#pragma once
// Speech to timed words for the editor's captions, recognised on this computer. words() copies
// the sound of a stretch of a movie into a temporary 16 kHz mono float file, recognises it and
// moves the word times onto the movie's time line; the temporary file, readable by this user
// alone in a private folder in the temporary folder, never outlives the call.
// Every call is independent and blocking: run it off the main thread.
#include "core/render/Caption.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaTime.h"

#include <QLocale>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrine {

// Why captions could not be made. The payload is the asked locale's identifier
// (unsupportedLanguage) or the reason (failed); message() is the text shown to the user.
class TranscriptionError : public std::exception {
public:
    enum class Kind { unsupportedLanguage, failed, notAllowed, noAudio };

    static TranscriptionError unsupportedLanguage(QString identifier);
    static TranscriptionError failed(QString reason);
    static TranscriptionError notAllowed();
    static TranscriptionError noAudio();

    Kind kind() const noexcept { return kind_; }
    const QString& payload() const noexcept { return payload_; }
    QString message() const;
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const TranscriptionError& a, const TranscriptionError& b)
    {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    TranscriptionError(Kind kind, QString payload);

    Kind kind_;
    QString payload_;
    std::string what_;
};

namespace Transcriber {

// The words spoken in `range` of the movie at `moviePath`, in seconds of the movie's time line.
// Throws TranscriptionError, the platform's MediaError or SpeechError unchanged, and
// MediaError (cancelled) once `stop` is requested. No temporary file is left on any way out.
std::vector<CaptionWord> words(const QString& moviePath, const platform::media::MediaTimeRange& range,
                               const QLocale& locale, std::stop_token stop = {});

// The words of a sound file, in seconds from its start; makes and removes no file.
// Throws as words() does.
std::vector<CaptionWord> transcribe(const QString& audioFile, const QLocale& locale, std::stop_token stop = {});

// Writes the sound of `range` of the asset's first sound track to `destination` as a CAF file of
// 32-bit float samples, 16 kHz, one channel; the file's time zero is the range's start.
// Throws TranscriptionError (noAudio, failed), MediaError of the reader or writer, or
// MediaError (cancelled). A file it started may be left: the caller owns it.
void extractAudio(const std::shared_ptr<const platform::media::Asset>& asset,
                  const platform::media::MediaTimeRange& range, const QString& destination,
                  std::stop_token stop = {});

// "kestrine-asr-<UUID>.caf", with a new upper-case UUID each call: the name of words()' sound
// file, which lies in a private folder ("kestrine-asr-XXXXXX", TemporaryFiles::PrivateFolder)
// in the temporary folder.
QString temporaryAudioName();

// The installed recognition locale for `locale`: its own when installed, else the fallback
// "en-US" when that is. Throws TranscriptionError::unsupportedLanguage with `locale`'s own
// identifier when neither is. `supported` answers which installed locale matches a locale.
using SupportedLocale = std::function<std::optional<QString>(const QLocale&)>;
QString recognitionLocale(const QLocale& locale, const SupportedLocale& supported);
QString recognitionLocale(const QLocale& locale);

// How many recognisers work on a recording of `pieces` pieces at once: one a core, as many as
// `availableBytes` of memory hold while leaving half of it to everything else, never more than
// there are pieces, and at least one.
std::size_t recognitionWorkers(std::size_t pieces, unsigned cores, std::uint64_t availableBytes);

namespace detail {
// Tests look at the sound file through this: called by words() with the file's path once the
// sound is in it, before it is recognised. Empty by default.
void setExtractedHook(std::function<void(const QString&)> hook);
} // namespace detail

} // namespace Transcriber
} // namespace kestrine
