#include "core/project/RecordingLibrary.h"

#include "core/capture/RecorderError.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/UserFolders.h"
#include "platform/image/detail/YCbCr.h"
#include "platform/media/Asset.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace kestrine {

namespace FileOps = platform::FileOps;

namespace {

// One formatter set-up for every date in a file name.
QString fileDate(const QDateTime& date, const QTimeZone& timeZone)
{
    return QLocale::c().toString(date.toTimeZone(timeZone), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

// Any item at `path`, a dangling symbolic link included, takes the name.
bool itemExists(const QString& path)
{
    struct stat st;
    return ::lstat(platform::FileNames::encode(path).constData(), &st) == 0;
}

void createFolder(const QString& folder)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(platform::FileNames::encode(folder).toStdString()), error);
    if (error)
        throw FileOps::FileError(QStringLiteral("create the folder"), folder, error.value());
}

// `folder` + base + extension when free, else base + suffix(n) + extension for n = 2, 3, …
QString freeName(const QString& folder, const QString& base, const QString& extension,
                 QString (*suffix)(int))
{
    const QString prefix = folder + QLatin1Char('/') + base;
    QString candidate = prefix + extension;
    for (int n = 2; itemExists(candidate); ++n)
        candidate = prefix + suffix(n) + extension;
    return candidate;
}

std::mutex probeMutex;
RecordingLibrary::FreeSpaceProbe& installedProbe()
{
    static RecordingLibrary::FreeSpaceProbe probe;
    return probe;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// RecordingLibrary

QString RecordingLibrary::defaultDirectory()
{
    return platform::UserFolders::movies() + QStringLiteral("/Kestrine");
}

QString RecordingLibrary::fileName(const QDateTime& date, const QTimeZone& timeZone)
{
    return QStringLiteral("Kestrine ") + fileDate(date, timeZone) + QStringLiteral(".mov");
}

QString RecordingLibrary::newRecordingURL(const QString& folder, const QDateTime& date)
{
    createFolder(folder);
    QString base = fileName(date, QTimeZone::systemTimeZone());
    base.chop(4); // ".mov"
    return freeName(folder, base, QStringLiteral(".mov"),
                    [](int n) { return QStringLiteral(" (%1)").arg(n); });
}

std::optional<qint64> RecordingLibrary::availableBytes(const QString& path)
{
    // A folder about to be made is measured on its parent's volume (one level up only).
    const QString probe = itemExists(path) ? path : QFileInfo(path).path();
    FreeSpaceProbe read;
    {
        std::lock_guard lock(probeMutex);
        read = installedProbe();
    }
    return read ? read(probe) : FileOps::freeBytes(probe);
}

void RecordingLibrary::checkDiskSpace(const QString& path, qint64 required)
{
    const std::optional<qint64> available = availableBytes(path);
    if (available && *available < required)
        throw RecorderError::notEnoughDiskSpace(*available, required);
}

void RecordingLibrary::setFreeSpaceProbe(FreeSpaceProbe probe)
{
    std::lock_guard lock(probeMutex);
    installedProbe() = std::move(probe);
}

namespace {

// Whether the movie opens: it has a track with something in it and a length.
bool opens(const QString& path)
{
    const auto status = platform::FileNames::status(path);
    if (!status || status->bytes <= 0)
        return false;
    try {
        const auto asset = platform::media::Asset::make(path);
        return asset->duration().seconds() > 0 && !asset->tracks().empty();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

QStringList RecordingLibrary::recent(const QString& folder, int limit)
{
    QStringList names;
    try {
        names = FileOps::list(folder, /*includeHidden=*/true);
    } catch (const FileOps::FileError&) {
        return {};
    }

    struct Entry {
        QString path;
        QDateTime modified; // invalid when unreadable: sorts last
    };
    std::vector<Entry> movies;
    for (const QString& name : names) {
        if (QFileInfo(name).suffix().toLower() != QLatin1String("mov"))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        // Only a file is a movie: not a folder, a pipe or a link (whose target may be gone).
        const auto status = platform::FileNames::status(path);
        if (status && status->type == platform::FileNames::Status::Type::file)
            movies.push_back({path, status->modified});
    }
    std::stable_sort(movies.begin(), movies.end(), [](const Entry& a, const Entry& b) {
        if (!b.modified.isValid())
            return a.modified.isValid();
        return a.modified.isValid() && a.modified > b.modified;
    });

    // Only a movie that opens is offered: an empty file, or one whose writer died before its
    // first fragment, would show Play and Edit for nothing. Files are opened newest first and
    // only until the list is full.
    QStringList result;
    for (const Entry& e : movies) {
        if (result.size() >= std::max(limit, 0))
            break;
        if (opens(e.path))
            result.append(e.path);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Snapshot

QString Snapshot::defaultDirectory()
{
    return RecordingLibrary::defaultDirectory() + QStringLiteral("/Screenshots");
}

QString Snapshot::newURL(const QString& folder, const QDateTime& date, const QTimeZone& timeZone)
{
    createFolder(folder);
    return freeName(folder, QStringLiteral("Screenshot ") + fileDate(date, timeZone), QStringLiteral(".png"),
                    [](int n) { return QStringLiteral(" %1").arg(n); });
}

namespace {

using platform::image::PixelBuffer;
using platform::image::PixelFormat;

// The frame as an image that owns its pixels.
QImage imageOf(const PixelBuffer& frame)
{
    const int w = frame.width();
    const int h = frame.height();
    if (frame.format() == PixelFormat::BGRA) {
        // BGRA bytes are QImage's ARGB32 on a little-endian machine; premultiplied like ours.
        return QImage(frame.data(0), w, h, qsizetype(frame.bytesPerRow(0)), QImage::Format_ARGB32_Premultiplied)
            .copy();
    }

    QImage image(w, h, QImage::Format_RGBX8888);
    if (image.isNull())
        throw std::bad_alloc();
    const platform::image::detail::YCbCrDecoder d(frame.matrix());
    const auto level = [](float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* luma = frame.data(0) + std::size_t(y) * frame.bytesPerRow(0);
        const std::uint8_t* chroma = frame.data(1) + std::size_t(y / 2) * frame.bytesPerRow(1);
        std::uint8_t* out = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const float yy = (float(luma[x]) - 16.0f) * d.ys;
            const float u = float(chroma[(x / 2) * 2]) - 128.0f;
            const float v = float(chroma[(x / 2) * 2 + 1]) - 128.0f;
            out[4 * x + 0] = level(yy + d.rv * v);
            out[4 * x + 1] = level(yy + d.gu * u + d.gv * v);
            out[4 * x + 2] = level(yy + d.bu * u);
            out[4 * x + 3] = 255;
        }
    }
    return image;
}

} // namespace

void Snapshot::writePNG(const PixelBuffer& frame, const QString& path)
{
    QImage image = imageOf(frame).convertToFormat(QImage::Format_RGBA8888);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw FileOps::FileError(QStringLiteral("write"), path, 0, writer.errorString());
    FileOps::writeAtomically(path, bytes);
}

} // namespace kestrine
