#include "platform/vision/TextRecognizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <memory>

namespace kestrine::platform::vision {

namespace {

// Tesseract hands out text it allocated with new[].
struct TextFree {
    void operator()(char* text) const { delete[] text; }
};
using TesseractText = std::unique_ptr<char, TextFree>;

// Tesseract's LSTM spreads every line over four OpenMP threads. On a busy computer those
// threads wait for one another far longer than they save: a 1080p frame that takes 0.2 s on
// one thread was measured at up to 5 s. Recognition runs one recogniser per worker thread
// instead, so OpenMP is told to run parallel regions started from the calling thread on that
// thread alone (a setting of the calling thread in this OpenMP runtime). The call is looked
// up at run time because it belongs to the OpenMP runtime Tesseract brings along, if any.
void keepRecognitionOnTheCallingThread()
{
    using SetMaxActiveLevels = void (*)(int);
    static const auto set = reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (set)
        set(0);
}

} // namespace

std::optional<QRectF> RecognizedTextLine::boundingBox(qsizetype start, qsizetype length) const
{
    if (start < 0 || length <= 0 || start > text_.size() || length > text_.size() - start)
        return std::nullopt;
    const qsizetype end = start + length;
    std::optional<QRectF> united;
    for (const Word& word : words_) {
        if (word.end <= start || word.start >= end)
            continue;
        // A word's box follows its ink (closely, unless the recogniser split the word itself);
        // the recogniser places the characters inside it only roughly. So a whole word takes the word's box, and a part of a word takes its
        // characters' boxes, with the word's edge where the part reaches the word's end, and
        // never more than the word.
        QRectF piece = word.box;
        if (start > word.start || end < word.end) {
            std::optional<QRectF> characters;
            for (std::size_t i = word.firstGlyph; i < word.firstGlyph + word.glyphCount; ++i) {
                const Glyph& glyph = glyphs_[i];
                if (glyph.end <= start || glyph.start >= end)
                    continue;
                characters = characters ? characters->united(glyph.box) : glyph.box;
            }
            if (!characters)
                continue;
            piece = *characters;
            if (start <= word.start)
                piece.setLeft(word.box.left());
            if (end >= word.end)
                piece.setRight(word.box.right());
            piece = piece.intersected(word.box);
            if (piece.isEmpty())
                continue;
        }
        united = united ? united->united(piece) : piece;
    }
    return united;
}

struct TextRecognizer::Engine {
    // TessBaseAPI's destructor ends the engine and frees everything it holds.
    std::unique_ptr<tesseract::TessBaseAPI> api = std::make_unique<tesseract::TessBaseAPI>();
    // The picture as grey levels, kept from picture to picture so that its memory is reused.
    std::vector<std::uint8_t> grey;
};

QString TextRecognizer::defaultDataPath()
{
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

TextRecognizer::TextRecognizer(const QString& dataPath, const QString& language)
    : engine_(std::make_unique<Engine>())
{
    const QString dataFile = QDir(dataPath).filePath(language + QStringLiteral(".traineddata"));
    if (!QFileInfo(dataFile).isFile())
        throw TextRecognitionError(TextRecognitionError::Kind::dataMissing,
                                   QStringLiteral("The text recognition data is not installed: %1 is missing.")
                                       .arg(dataFile));

    // Settings that only take effect while the engine starts. Tesseract's diagnostics go
    // nowhere; the word lists are left unloaded so that the LSTM reads the characters as they
    // are drawn rather than bending them towards dictionary words (addresses, numbers and keys
    // are rarely words), which also makes loading and reading quicker.
    std::vector<std::string> names{"debug_file",     "load_system_dawg", "load_freq_dawg",
                                   "load_punc_dawg", "load_number_dawg", "load_unambig_dawg",
                                   "load_bigram_dawg"};
    std::vector<std::string> values{"/dev/null", "0", "0", "0", "0", "0", "0"};
    const QByteArray path = QFile::encodeName(dataPath);
    const QByteArray lang = language.toUtf8();
    if (engine_->api->Init(path.constData(), lang.constData(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                           &values, false)
        != 0)
        throw TextRecognitionError(TextRecognitionError::Kind::cannotInitialise,
                                   QStringLiteral("Text recognition could not start with %1.").arg(dataFile));
    // Text on a screen is scattered over the picture in small pieces rather than laid out in
    // columns: look for every piece of text without analysing a page layout.
    engine_->api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
}

TextRecognizer::~TextRecognizer() = default;

std::vector<RecognizedTextLine> TextRecognizer::recognize(const image::Bitmap& picture)
{
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0)
        return {};
    const int width = picture.width();
    const int height = picture.height();

    // Grey levels from the premultiplied colour (Rec. 601 weights, out of 256).
    std::vector<std::uint8_t>& grey = engine_->grey;
    grey.resize(std::size_t(width) * height);
    const std::uint8_t* rgba = picture.data();
    for (std::size_t i = 0, n = grey.size(); i < n; ++i, rgba += 4)
        grey[i] = std::uint8_t((77u * rgba[0] + 150u * rgba[1] + 29u * rgba[2] + 128u) >> 8);

    keepRecognitionOnTheCallingThread();
    tesseract::TessBaseAPI& api = *engine_->api;
    api.SetImage(grey.data(), width, height, 1, width);
    // Screens have no resolution of their own; say the one Tesseract would assume anyway, so
    // that it does not stop to warn about it.
    api.SetSourceResolution(70);
    const int status = api.Recognize(nullptr);
    if (status != 0) {
        api.Clear();
        throw TextRecognitionError(TextRecognitionError::Kind::recognitionFailed,
                                   QStringLiteral("Text recognition failed on a picture of %1 × %2.")
                                       .arg(width)
                                       .arg(height));
    }

    std::vector<RecognizedTextLine> lines;
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
        // Pixel rows count down from the top; the boxes' origin is the bottom left.
        const auto normalised = [w = double(width), h = double(height)](int left, int top, int right, int bottom) {
            return QRectF(left / w, 1.0 - bottom / h, (right - left) / w, (bottom - top) / h);
        };
        do {
            RecognizedTextLine line;
            line.confidence_ = std::clamp(double(it->Confidence(tesseract::RIL_TEXTLINE)) / 100.0, 0.0, 1.0);
            // The line's text is built here from its characters, so that every UTF-16 position
            // of it is known to belong to one character (or to a space between words).
            for (;;) {
                int left = 0, top = 0, right = 0, bottom = 0;
                if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
                    if (!line.text_.isEmpty())
                        line.text_ += u' ';
                    RecognizedTextLine::Word word;
                    word.start = word.end = line.text_.size();
                    word.firstGlyph = line.glyphs_.size();
                    if (it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                        word.box = normalised(left, top, right, bottom);
                    line.words_.push_back(word);
                }
                const TesseractText symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
                const QString text = symbol ? QString::fromUtf8(symbol.get()) : QString();
                if (!text.isEmpty() && !line.words_.empty()
                    && it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom)) {
                    line.glyphs_.push_back({line.text_.size(), line.text_.size() + text.size(),
                                            normalised(left, top, right, bottom)});
                    ++line.words_.back().glyphCount;
                }
                line.text_ += text;
                if (!line.words_.empty())
                    line.words_.back().end = line.text_.size();
                if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_SYMBOL)
                    || !it->Next(tesseract::RIL_SYMBOL))
                    break;
            }
            if (!line.text_.trimmed().isEmpty())
                lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return lines;
}

} // namespace kestrine::platform::vision
