#include "platform/image/CaptionText.h"

#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <stdexcept>

namespace kestrine::platform::image {

namespace {

// Font sizes are in pixels: the layout and the canvas both work at 72 dots per inch, where a
// point is a pixel, so fractional sizes (74.24) keep their value instead of rounding.
constexpr int kDotsPerMeterAt72Dpi = 2835;

QImage pixelScaleDevice(QSize size)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    if (!image.isNull()) {
        image.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
        image.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
    }
    return image;
}

QFont captionFont(double fontSize)
{
    QFont font(CaptionText::fontFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Bold);
    font.setPointSizeF(fontSize);
    // Unhinted outlines scale smoothly, so measured sizes follow the font size.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QString withLineSeparators(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

} // namespace

QString CaptionText::fontFamily()
{
    static const QString family = [] {
        const QString preferred = QStringLiteral("DejaVu Sans");
        if (QFontDatabase::families().contains(preferred))
            return preferred;
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

CaptionText::CaptionText(const QString& text, double fontSize, double wrapWidth)
{
    if (!(fontSize > 0) || !std::isfinite(fontSize))
        throw std::invalid_argument("caption font size must be positive");
    if (text.isEmpty())
        return;

    const bool wraps = wrapWidth > 0 && std::isfinite(wrapWidth);
    const QImage device = pixelScaleDevice(QSize(1, 1));
    layout_ = std::make_unique<QTextLayout>(withLineSeparators(text), captionFont(fontSize), &device);

    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout_->setTextOption(option);

    // Lay every line out across the wrap width (a very wide line when nothing wraps), then
    // move each line so its text is centred in a block as wide as the widest line.
    const double lineWidth = wraps ? wrapWidth : 1.0e6;
    std::vector<QTextLine> laidOut;
    double y = 0;
    layout_->beginLayout();
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        // height() rounds up to whole pixels; the text rect keeps the font's own line height.
        y += line.naturalTextRect().height();
        laidOut.push_back(line);
    }
    layout_->endLayout();

    double width = 0;
    for (const QTextLine& line : laidOut)
        width = std::max(width, line.naturalTextWidth());
    for (QTextLine& line : laidOut) {
        const double textOffset = line.naturalTextRect().x() - line.x();
        line.setPosition(QPointF((width - line.naturalTextWidth()) / 2 - textOffset, line.y()));
    }
    for (const QTextLine& line : laidOut)
        lines_.push_back(line.naturalTextRect());
    size_ = QSizeF(width, y);
}

CaptionText::~CaptionText() = default;
CaptionText::CaptionText(CaptionText&&) noexcept = default;
CaptionText& CaptionText::operator=(CaptionText&&) noexcept = default;

Bitmap CaptionText::draw(QSize canvas, const QRectF& rect, const QColor& color,
                         const std::optional<Backdrop>& backdrop) const
{
    if (canvas.isEmpty())
        return {};
    QImage image = pixelScaleDevice(canvas);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        if (backdrop) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(backdrop->color);
            painter.drawRoundedRect(QRectF(0, 0, canvas.width(), canvas.height()),
                                    backdrop->cornerRadius, backdrop->cornerRadius);
        }
        if (layout_) {
            painter.setPen(color);
            const QPointF origin(rect.left() + (rect.width() - size_.width()) / 2, rect.top());
            layout_->draw(&painter, origin);
        }
    }
    return Bitmap::fromQImage(image);
}

QSizeF CaptionText::measure(const QString& text, double fontSize, double wrapWidth)
{
    return CaptionText(text, fontSize, wrapWidth).size();
}

} // namespace kestrine::platform::image
