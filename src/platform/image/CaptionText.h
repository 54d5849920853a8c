#pragma once
// The text engine behind caption pictures: a block of bold sans text laid out at a font
// size, wrapped at a width, lines centred, measured, and drawn into a bitmap (optionally
// over a rounded backdrop filling the whole bitmap). Works headless and off the main thread;
// one CaptionText is used by one thread at a time.
#include "platform/image/Bitmap.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QTextLayout;

namespace kestrine::platform::image {

class CaptionText {
public:
    // Fills the whole bitmap before the text is drawn: a rounded rectangle of this colour.
    struct Backdrop {
        QColor color;
        double cornerRadius = 0;
    };

    // Lays `text` out in the caption font at `fontSize` pixels, breaking lines at word
    // boundaries so none is wider than `wrapWidth` (a word longer than that is broken
    // between characters). Line breaks in the text start new lines.
    CaptionText(const QString& text, double fontSize, double wrapWidth);
    ~CaptionText();
    CaptionText(CaptionText&&) noexcept;
    CaptionText& operator=(CaptionText&&) noexcept;

    // The size the laid-out text occupies: the widest line's inked advance (trailing spaces
    // not counted) by the sum of the line heights. Empty text measures 0 × 0.
    QSizeF size() const { return size_; }
    // The lines, in the block's own coordinates (top left of the block at 0, 0; y down),
    // each as wide as its text and centred in the block's width.
    const std::vector<QRectF>& lines() const { return lines_; }

    // A transparent `canvas`-sized bitmap with the backdrop (when given) and the text in
    // `color`, its lines centred across `rect` (bitmap coordinates, top left origin) and
    // stacked from rect's top. A null bitmap when the canvas is empty or cannot be made.
    Bitmap draw(QSize canvas, const QRectF& rect, const QColor& color,
                const std::optional<Backdrop>& backdrop = std::nullopt) const;

    // Shorthand for CaptionText(text, fontSize, wrapWidth).size().
    static QSizeF measure(const QString& text, double fontSize, double wrapWidth);

    // The family drawn: "DejaVu Sans" when installed, else the default sans family.
    static QString fontFamily();

private:
    std::unique_ptr<QTextLayout> layout_;
    QSizeF size_{0, 0};
    std::vector<QRectF> lines_;
};

} // namespace kestrine::platform::image
