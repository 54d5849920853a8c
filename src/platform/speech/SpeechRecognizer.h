#pragma once
// Turns speech into timed words on this computer, with PocketSphinx. The audio is 16 kHz mono,
// as 16-bit integers or as floating point in -1…1. A recogniser decodes one stream at a time and
// belongs to one thread at a time; loading a model takes a moment, so keep a recogniser for the
// next stream rather than making one per call.
#include "platform/speech/SpeechModel.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <vector>

namespace kestrine::platform::speech {

// Why recognition did not happen. modelMissing and cannotLoadModel carry the model's path in
// their message; cancelled means the caller asked to stop.
class SpeechError : public std::runtime_error {
public:
    enum class Kind { modelMissing, cannotLoadModel, recognitionFailed, cancelled };
    SpeechError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind), message_(message) {}
    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }

private:
    Kind kind_;
    QString message_;
};

// One recognised word as the recogniser spells it (alternative pronunciations folded into the
// plain word), with its start and its length in seconds from the start of the stream.
struct RecognizedWord {
    QString text;
    double timestamp = 0;
    double duration = 0;

    friend bool operator==(const RecognizedWord&, const RecognizedWord&) = default;
};

class SpeechRecognizer {
public:
    static constexpr int sampleRate = 16000;

    // Loads the model. Throws SpeechError: modelMissing when one of its parts is not on disk,
    // cannotLoadModel when the recogniser refuses it.
    explicit SpeechRecognizer(const SpeechModel& model);
    ~SpeechRecognizer();
    SpeechRecognizer(const SpeechRecognizer&) = delete;
    SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

    const SpeechModel& model() const;

    // The words of a whole recording, in time order. `stop` is looked at between chunks of a
    // tenth of a second; once it is requested the call throws SpeechError (cancelled).
    std::vector<RecognizedWord> recognize(std::span<const std::int16_t> samples, std::stop_token stop = {});
    std::vector<RecognizedWord> recognize(std::span<const float> samples, std::stop_token stop = {});

    // The same, for audio that arrives in pieces: start(), process() for each piece, finish().
    // start() drops a stream left unfinished. process() outside a stream throws std::logic_error;
    // finish() outside a stream gives no words.
    void start();
    void process(std::span<const std::int16_t> samples);
    void process(std::span<const float> samples);
    std::vector<RecognizedWord> finish();

private:
    template <typename Sample>
    std::vector<RecognizedWord> recognizeWhole(std::span<const Sample> samples, const std::stop_token& stop);

    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
};

} // namespace kestrine::platform::speech
