#include "core/look/SystemCursorBook.h"

#include "core/project/RecordingProject.h"
#include "platform/foundation/FileOps.h"
#include "platform/image/ImageFile.h"
#include "platform/log/AppLog.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <bit>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kestrine {

using platform::capture::SystemCursorImage;
using platform::capture::SystemCursorSource;
using platform::image::Bitmap;

namespace {

// A 64-bit hash fed piece by piece: each 8-byte word is mixed in with a multiply-rotate step,
// and the result is finished with a strong mixer.
class Hasher {
public:
    void add(std::uint64_t word)
    {
        h_ = std::rotl(h_ ^ mix(word), 29) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
        length_ += 8;
    }
    void add(double value)
    {
        // 0 and -0 are the same position.
        add(std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value));
    }
    void add(const std::uint8_t* bytes, std::size_t count)
    {
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            add(word);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, bytes + i, count - i);
        add(tail ^ (std::uint64_t(count - i) << 56));
    }
    std::uint64_t finish() const { return mix(h_ ^ length_); }

private:
    static std::uint64_t mix(std::uint64_t x)
    {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ull;
        x ^= x >> 33;
        return x;
    }
    std::uint64_t h_ = 0x243F6A8885A308D3ull;
    std::uint64_t length_ = 0;
};

// The arrow in points: its tip is the hot spot; a black body with a white rim, drawn eight
// times its point size so the sprite levels below it stay sharp.
constexpr double kArrowWidth = 17, kArrowHeight = 23;
constexpr QPointF kArrowTip(3, 2);
constexpr double kArrowScale = 8;

std::optional<Bitmap> drawArrow()
{
    QImage canvas(int(kArrowWidth * kArrowScale), int(kArrowHeight * kArrowScale),
                  QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    canvas.fill(Qt::transparent);

    QPainterPath body;
    const QPointF corners[] = {{0, 0}, {0, 16.2}, {3.9, 12.5}, {6.5, 18.6}, {9.3, 17.4}, {6.8, 11.6}, {11.8, 11.6}};
    body.moveTo(corners[0]);
    for (std::size_t i = 1; i < std::size(corners); ++i)
        body.lineTo(corners[i]);
    body.closeSubpath();

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(kArrowScale, kArrowScale);
    painter.translate(kArrowTip);
    // A faint shadow below and to the right keeps the arrow apart from white backgrounds.
    painter.save();
    painter.translate(0.35, 0.7);
    painter.setPen(QPen(QColor(0, 0, 0, 60), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawPath(body);
    painter.restore();
    painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::black);
    painter.drawPath(body);
    painter.end();

    Bitmap bitmap = Bitmap::fromQImage(canvas);
    if (bitmap.isNull())
        return std::nullopt;
    return bitmap;
}

} // namespace

SystemCursorBook::SystemCursorBook() : SystemCursorBook(SystemCursorSource::system()) {}

SystemCursorBook::SystemCursorBook(std::shared_ptr<SystemCursorSource> source) : source_(std::move(source)) {}

int SystemCursorBook::current()
{
    const std::optional<SystemCursorImage> pointer = source_ ? source_->current() : std::nullopt;
    if (!pointer)
        return last_;
    const std::uint64_t k = key(*pointer);
    if (const auto known = byKey_.find(k); known != byKey_.end()) {
        last_ = known->second;
        return last_;
    }
    std::optional<Bitmap> bitmap = largest(*pointer);
    if (!bitmap)
        return last_;
    const int number = int(shapes_.size());
    shapes_.push_back(CursorShape{number, pointer->size, pointer->hotSpot});
    images_[number] = std::move(*bitmap);
    byKey_[k] = number;
    last_ = number;
    return number;
}

std::uint64_t SystemCursorBook::key(const SystemCursorImage& picture)
{
    Hasher hasher;
    hasher.add(picture.size.width());
    hasher.add(picture.size.height());
    hasher.add(picture.hotSpot.x());
    hasher.add(picture.hotSpot.y());
    if (!picture.bitmap.isNull())
        hasher.add(picture.bitmap.data(), std::size_t(picture.bitmap.bytesPerRow()) * picture.bitmap.height());
    return hasher.finish();
}

std::optional<Bitmap> SystemCursorBook::largest(const SystemCursorImage& picture)
{
    // An X server gives one bitmap per pointer, already at its size in pixels.
    const Bitmap& bitmap = picture.bitmap;
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0)
        return std::nullopt;
    return bitmap;
}

void SystemCursorBook::save(const QString& movie) const
{
    const QString folder = RecordingProject::cursorFolder(movie);
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error)
        throw platform::FileOps::FileError(QStringLiteral("create"), folder, error.value());
    for (const auto& [number, bitmap] : images_) {
        const QString path = RecordingProject::cursorURL(movie, number);
        try {
            platform::image::ImageFile::writePNG(bitmap, path);
        } catch (const platform::image::ImageFileError& e) {
            // The project then draws this shape as its first shape; the take itself is fine.
            AppLog::write(QStringLiteral("cursors: cannot write ") + path + QStringLiteral(": ")
                          + QString::fromStdString(e.what()));
        }
    }
}

std::optional<std::pair<CursorShape, Bitmap>> SystemCursorBook::arrow()
{
    static const std::optional<Bitmap> picture = drawArrow();
    if (!picture)
        return std::nullopt;
    return std::pair{CursorShape{0, QSizeF(kArrowWidth, kArrowHeight), kArrowTip}, *picture};
}

} // namespace kestrine
