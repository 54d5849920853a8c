// Text drawn with Qt at known places is read back with its characters' boxes where it was
// drawn, in the bottom-left normalised coordinates the scan expects.
#include "platform/vision/TextRecognizer.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

using kestrine::platform::image::Bitmap;
using kestrine::platform::vision::RecognizedTextLine;
using kestrine::platform::vision::TextRecognitionError;
using kestrine::platform::vision::TextRecognizer;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// One line drawn on the picture, and the piece of it the test looks for.
struct DrawnLine {
    QString text;
    QString target;
    QPointF baseline; // left end of the baseline, in pixels from the top left
    double tolerance = 4; // how far, in pixels, the box of the target may be from its ink
};

const std::vector<DrawnLine> kLines = {
    {QStringLiteral("Write to jane.doe@example.com today"), QStringLiteral("jane.doe@example.com"), {120, 200}},
    {QStringLiteral("Card 4242 4242 4242 4242 expires"), QStringLiteral("4242 4242 4242 4242"), {420, 440}},
    {QStringLiteral("token ghp_16C7e42F292c6912E7710c838347Ae178B4a"),
     QStringLiteral("ghp_16C7e42F292c6912E7710c838347Ae178B4a"), {160, 680}},
    // The English model reads the underscore before "4eC" as a space ("sk_live 4eC39…"), so
    // only the secret part after it is looked for. Where the model itself splits a word, the
    // split is placed only roughly: the piece's left edge may be off by a third of a character.
    {QStringLiteral("key sk_live_4eC39HqLyjWDarjtT1zdp7dc"), QStringLiteral("4eC39HqLyjWDarjtT1zdp7dc"), {200, 920}, 14},
};

QFont testFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    return font;
}

Bitmap drawLines(const std::vector<DrawnLine>& lines, QColor background, QColor ink)
{
    QImage image(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(testFont());
    painter.setPen(ink);
    for (const DrawnLine& line : lines)
        painter.drawText(line.baseline, line.text);
    painter.end();
    return Bitmap::fromQImage(image);
}

// Where the ink of text[start, start + length) of a drawn line lies, normalised with the
// origin at the bottom left.
QRectF drawnBox(const DrawnLine& line, qsizetype start, qsizetype length)
{
    const QFontMetricsF metrics(testFont());
    const QRectF ink = metrics.tightBoundingRect(line.text.mid(start, length))
                           .translated(line.baseline.x() + metrics.horizontalAdvance(line.text.left(start)),
                                       line.baseline.y());
    return QRectF(ink.left() / kWidth, 1.0 - ink.bottom() / kHeight, ink.width() / kWidth, ink.height() / kHeight);
}

const RecognizedTextLine* lineContaining(const std::vector<RecognizedTextLine>& lines, const QString& text)
{
    for (const RecognizedTextLine& line : lines)
        if (line.text().contains(text))
            return &line;
    return nullptr;
}

std::string describe(const std::vector<RecognizedTextLine>& lines)
{
    std::string all;
    for (const RecognizedTextLine& line : lines)
        all += "[" + line.text().toStdString() + "] ";
    return all;
}

class TextRecognizerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { recognizer = new TextRecognizer(); }
    static void TearDownTestSuite()
    {
        delete recognizer;
        recognizer = nullptr;
    }
    static inline TextRecognizer* recognizer = nullptr;
};

} // namespace

TEST_F(TextRecognizerTest, ReadsDrawnTextWithItsBoxesWhereItWasDrawn)
{
    struct Scheme {
        const char* name;
        QColor background;
        QColor ink;
    };
    const Scheme schemes[] = {
        {"black on white", Qt::white, Qt::black},
        {"white on dark", QColor(30, 34, 40), QColor(240, 240, 240)},
    };
    for (const Scheme& scheme : schemes) {
        SCOPED_TRACE(scheme.name);
        const std::vector<RecognizedTextLine> lines = recognizer->recognize(drawLines(kLines, scheme.background, scheme.ink));
        for (const DrawnLine& drawn : kLines) {
            SCOPED_TRACE(drawn.text.toStdString());
            const RecognizedTextLine* line = lineContaining(lines, drawn.target);
            ASSERT_NE(line, nullptr) << "read: " << describe(lines);
            EXPECT_GT(line->confidence(), 0.5);
            EXPECT_LE(line->confidence(), 1.0);

            const qsizetype at = line->text().indexOf(drawn.target);
            const std::optional<QRectF> box = line->boundingBox(at, drawn.target.size());
            ASSERT_TRUE(box);
            const QRectF expected = drawnBox(drawn, drawn.text.indexOf(drawn.target), drawn.target.size());
            EXPECT_NEAR(box->left(), expected.left(), drawn.tolerance / kWidth);
            EXPECT_NEAR(box->right(), expected.right(), drawn.tolerance / kWidth);
            EXPECT_NEAR(box->top(), expected.top(), drawn.tolerance / kHeight);
            EXPECT_NEAR(box->bottom(), expected.bottom(), drawn.tolerance / kHeight);

            // A part of a word: the recogniser places single characters only roughly, but the
            // first character starts where the piece starts and stays well inside it.
            const std::optional<QRectF> first = line->boundingBox(at, 1);
            ASSERT_TRUE(first);
            EXPECT_NEAR(first->left(), expected.left(), drawn.tolerance / kWidth);
            EXPECT_LT(first->width(), box->width() / 4);
            EXPECT_TRUE(box->contains(*first));
        }
    }
}

TEST_F(TextRecognizerTest, RangesOutsideTheTextOrOnlyOnSpacesHaveNoBox)
{
    const std::vector<RecognizedTextLine> lines = recognizer->recognize(drawLines({kLines[0]}, Qt::white, Qt::black));
    ASSERT_EQ(lines.size(), 1u) << describe(lines);
    const RecognizedTextLine& line = lines.front();
    ASSERT_EQ(line.text(), kLines[0].text);

    const qsizetype size = line.text().size();
    const qsizetype space = line.text().indexOf(u' ');
    struct Case {
        qsizetype start;
        qsizetype length;
        bool hasBox;
    };
    const Case cases[] = {
        {0, size, true},     {size - 1, 1, true},  {0, 0, false},     {-1, 2, false},
        {size, 1, false},    {size - 1, 2, false}, {space, 1, false}, {space, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.length);
        EXPECT_EQ(line.boundingBox(c.start, c.length).has_value(), c.hasBox);
    }
    // The whole line's box holds every piece of it.
    const QRectF whole = *line.boundingBox(0, size);
    for (qsizetype i = 0; i < size; ++i)
        if (const std::optional<QRectF> one = line.boundingBox(i, 1)) {
            EXPECT_TRUE(whole.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(*one)) << i;
        }
}

TEST_F(TextRecognizerTest, PicturesWithoutTextHaveNoLines)
{
    // After a picture with text, so that nothing of it is left over.
    ASSERT_FALSE(recognizer->recognize(drawLines(kLines, Qt::white, Qt::black)).empty());

    const QColor plain[] = {Qt::white, QColor(30, 34, 40)};
    for (const QColor& colour : plain) {
        QImage image(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
        image.fill(colour);
        EXPECT_TRUE(recognizer->recognize(Bitmap::fromQImage(image)).empty()) << colour.name().toStdString();
    }
    EXPECT_TRUE(recognizer->recognize(Bitmap()).empty());
    EXPECT_TRUE(recognizer->recognize(Bitmap(0, 0, {})).empty());
}

TEST(TextRecognizer, MissingDataIsAClearError)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/nonexistent/tessdata"), QStringLiteral("eng")},
        {TextRecognizer::defaultDataPath(), QStringLiteral("xx_unknown")},
    };
    for (const auto& [path, language] : cases) {
        try {
            TextRecognizer recognizer(path, language);
            ADD_FAILURE() << "a recogniser was made without data";
        } catch (const TextRecognitionError& error) {
            EXPECT_EQ(error.kind(), TextRecognitionError::Kind::dataMissing);
            EXPECT_TRUE(error.message().contains(path + QStringLiteral("/") + language + QStringLiteral(".traineddata")))
                << error.what();
        }
    }
}
