#pragma once
// Finds the lines of text in a picture with Tesseract's LSTM engine and the distribution's
// trained data, without a dictionary (what is read is what is shown, not the nearest word).
// A recogniser is made once and reused for picture after picture; it is not thread-safe, so
// each thread that recognises text makes its own. Recognition runs on the calling thread alone.
#include "platform/image/Bitmap.h"

#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kestrine::platform::vision {

// Text recognition could not be set up (dataMissing, cannotInitialise) or failed on a picture
// (recognitionFailed).
class TextRecognitionError : public std::runtime_error {
public:
    enum class Kind { dataMissing, cannotInitialise, recognitionFailed };
    TextRecognitionError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind), message_(message) {}
    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }

private:
    Kind kind_;
    QString message_;
};

// One recognised line: the text of its best reading, how sure the recogniser is of it, and
// where each of its characters lies in the picture.
class RecognizedTextLine {
public:
    // The words of the line joined by single spaces.
    const QString& text() const { return text_; }
    // 0…1.
    double confidence() const { return confidence_; }

    // The box around the characters of text() from `start` for `length` UTF-16 positions,
    // normalised to 0…1 of the picture with the origin at the bottom left. None when the range
    // is empty, reaches outside the text or holds only spaces.
    std::optional<QRectF> boundingBox(qsizetype start, qsizetype length) const;

private:
    friend class TextRecognizer;
    // One recognised character: its UTF-16 positions [start, end) in the text and its box.
    struct Glyph {
        qsizetype start = 0;
        qsizetype end = 0;
        QRectF box;
    };
    // One word: its positions in the text, its box and its characters in glyphs_.
    struct Word {
        qsizetype start = 0;
        qsizetype end = 0;
        QRectF box;
        std::size_t firstGlyph = 0;
        std::size_t glyphCount = 0;
    };

    QString text_;
    double confidence_ = 0;
    std::vector<Word> words_;
    std::vector<Glyph> glyphs_;
};

class TextRecognizer {
public:
    // Where Debian's tesseract-ocr-eng puts the English data.
    static QString defaultDataPath();

    // Loads `language`'s trained data from `dataPath`. Throws TextRecognitionError: dataMissing
    // when the data file is not there, cannotInitialise when Tesseract refuses it.
    explicit TextRecognizer(const QString& dataPath = defaultDataPath(), const QString& language = QStringLiteral("eng"));
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // The lines of text in `picture`, in reading order. A null or empty picture has none.
    // Transparent pixels count as black (the picture's premultiplied colour as it is). Throws
    // TextRecognitionError (recognitionFailed) when Tesseract fails on the picture.
    std::vector<RecognizedTextLine> recognize(const image::Bitmap& picture);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace kestrine::platform::vision
