// GLib names a struct member `signals`, which Qt defines as a word of its own.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "platform/capture/DesktopPicture.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QXmlStreamReader>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace kestrine::platform::capture::DesktopPicture {

namespace {

// A picture file or an XML background larger than these is not read.
constexpr qint64 maxPictureBytes = qint64(256) << 20;
constexpr qint64 maxBackgroundBytes = qint64(1) << 20;
// Pictures that can only be decoded whole may hold at most this many pixels; others (JPEG,
// SVG) are decoded at the reduced size and may be larger, up to the second limit.
constexpr double maxWholePixels = 64e6;
constexpr double maxPixels = 1e9;

struct ObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* s) const { g_settings_schema_unref(s); }
};
struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};
using Settings = std::unique_ptr<GSettings, ObjectUnref>;
using Text = std::unique_ptr<gchar, GFree>;

// The settings of an installed schema; none when it is not installed (GIO would abort).
Settings settingsOf(const char* id, std::unique_ptr<GSettingsSchema, SchemaUnref>* schemaOut = nullptr)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema(g_settings_schema_source_lookup(source, id, TRUE));
    if (!schema)
        return nullptr;
    Settings settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    if (schemaOut)
        *schemaOut = std::move(schema);
    return settings;
}

std::optional<QString> stringOf(GSettings* settings, GSettingsSchema* schema, const char* key)
{
    if (!g_settings_schema_has_key(schema, key))
        return std::nullopt;
    std::unique_ptr<GSettingsSchemaKey, decltype(&g_settings_schema_key_unref)> k(g_settings_schema_get_key(schema, key),
                                                                                  &g_settings_schema_key_unref);
    if (!g_variant_type_equal(g_settings_schema_key_get_value_type(k.get()), G_VARIANT_TYPE_STRING))
        return std::nullopt;
    Text value(g_settings_get_string(settings, key));
    return value ? std::optional<QString>(QString::fromUtf8(value.get())) : std::nullopt;
}

bool prefersDark()
{
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema;
    const Settings settings = settingsOf("org.gnome.desktop.interface", &schema);
    if (!settings)
        return false;
    return stringOf(settings.get(), schema.get(), "color-scheme") == QStringLiteral("prefer-dark");
}

// A regular file of at most `limit` bytes: no folder, device or pipe that could block a read.
bool isReadableFile(const QString& path, qint64 limit)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= limit;
}

// The picture at a local path, reduced to `maxSide`.
std::optional<image::Bitmap> readPicture(const QString& path, int maxSide)
{
    if (maxSide <= 0 || !isReadableFile(path, maxPictureBytes))
        return std::nullopt;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return std::nullopt;
    const QSize size = reader.size();
    if (size.isValid()) {
        const double pixels = double(size.width()) * size.height();
        const bool reducesWhileDecoding = reader.supportsOption(QImageIOHandler::ScaledSize);
        if (pixels <= 0 || pixels > maxPixels || (!reducesWhileDecoding && pixels > maxWholePixels))
            return std::nullopt;
        const int longer = std::max(size.width(), size.height());
        if (longer > maxSide) {
            const double scale = double(maxSide) / longer;
            reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * scale))),
                                       std::max(1, int(std::lround(size.height() * scale)))));
        }
    }
    QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    // A format that does not tell its size first is reduced after reading.
    if (std::max(picture.width(), picture.height()) > maxSide)
        picture = picture.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image::Bitmap::fromQImage(picture);
}

// The picture a desktop-base background names for `maxSide`: its first static picture, in the
// size whose longer side is nearest; none when the file is not such a background.
std::optional<QString> backgroundPicture(const QString& path, int maxSide)
{
    if (!isReadableFile(path, maxBackgroundBytes))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(file.read(maxBackgroundBytes));
    bool inStatic = false, inFile = false;
    std::optional<QString> plain;
    std::optional<QString> nearest;
    double nearestDistance = std::numeric_limits<double>::infinity();
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = xml.name();
            if (name == QLatin1String("static")) {
                inStatic = true;
            } else if (inStatic && name == QLatin1String("file")) {
                inFile = true;
            } else if (inFile && name == QLatin1String("size")) {
                const int width = xml.attributes().value(QLatin1String("width")).toInt();
                const int height = xml.attributes().value(QLatin1String("height")).toInt();
                const QString picture = xml.readElementText().trimmed();
                const double distance = std::abs(double(std::max(width, height)) - maxSide);
                if (!picture.isEmpty() && width > 0 && height > 0 && distance < nearestDistance) {
                    nearestDistance = distance;
                    nearest = picture;
                }
            }
        } else if (token == QXmlStreamReader::Characters && inFile && !xml.isWhitespace()) {
            plain = xml.text().toString().trimmed();
        } else if (token == QXmlStreamReader::EndElement) {
            if (inFile && xml.name() == QLatin1String("file")) {
                // The first static picture is the one.
                if (nearest)
                    return nearest;
                return plain;
            }
            if (xml.name() == QLatin1String("static"))
                inStatic = false;
        }
    }
    return std::nullopt;
}

bool looksLikeBackground(const QString& path)
{
    if (path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(256).trimmed();
    return start.startsWith("<?xml") || start.startsWith("<background");
}

} // namespace

std::optional<QUrl> desktopImageURL(const ScreenInfo&)
{
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema;
    const Settings settings = settingsOf("org.gnome.desktop.background", &schema);
    if (!settings)
        return std::nullopt;
    std::optional<QString> uri;
    if (prefersDark())
        uri = stringOf(settings.get(), schema.get(), "picture-uri-dark");
    if (!uri || uri->isEmpty())
        uri = stringOf(settings.get(), schema.get(), "picture-uri");
    if (!uri || uri->isEmpty())
        return std::nullopt;
    if (uri->startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(*uri);
    const QUrl url(*uri);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<image::Bitmap> thumbnail(const QUrl& url, int maxSide)
{
    if (!url.isLocalFile() || !url.host().isEmpty())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (!looksLikeBackground(path))
        return readPicture(path, maxSide);
    const auto picture = backgroundPicture(path, maxSide);
    // A background names pictures, not further backgrounds.
    if (!picture || looksLikeBackground(*picture))
        return std::nullopt;
    const QUrl named = picture->startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(*picture) : QUrl(*picture);
    if (!named.isLocalFile() || !named.host().isEmpty())
        return std::nullopt;
    return readPicture(named.toLocalFile(), maxSide);
}

} // namespace kestrine::platform::capture::DesktopPicture
