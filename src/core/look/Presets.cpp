#include "core/look/Presets.h"

#include "core/look/PresetsFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserFolders.h"
#include "platform/log/AppLog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <exception>

namespace kestrine {

namespace json = platform::json;
namespace FileOps = platform::FileOps;

// ---- Presets ----

LookPreset LookPreset::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    return {d.required<QUuid>("id"), d.required<QString>("name"), d.required<LookStyle>("look"),
            d.required<CursorStyle>("cursor")};
}

QJsonValue LookPreset::toJson() const
{
    return json::Encoder().set("id", id).set("name", name).set("look", look).set("cursor", cursor).value();
}

const LookPreset& PresetLibrary::standardStart()
{
    static const LookPreset start{QUuid::createUuid(), QStringLiteral("New recordings"),
                                  LookStyle{BackgroundKind::wallpaper(), CardStyle::standard(), ZoomSpeed::medium,
                                            MotionBlur::medium},
                                  CursorStyle()};
    return start;
}

QString PresetLibrary::standardURL()
{
    return platform::UserFolders::applicationSupport() + QStringLiteral("/presets.json");
}

std::optional<LookPreset> PresetLibrary::defaultPreset() const
{
    if (!defaultID)
        return std::nullopt;
    for (const LookPreset& preset : presets)
        if (preset.id == *defaultID)
            return preset;
    return std::nullopt;
}

LookPreset PresetLibrary::newRecordings() const
{
    if (start)
        return *start;
    if (auto preset = defaultPreset())
        return *preset;
    return standardStart();
}

void PresetLibrary::useForNewRecordings(const LookPreset& preset)
{
    LookPreset copy = preset;
    copy.name = QStringLiteral("New recordings");
    if (copy.look.background.is<BackgroundKind::Recorded>())
        copy.look.background = newRecordings().look.background;
    start = copy;

    const bool saved = std::any_of(presets.begin(), presets.end(),
                                   [&](const LookPreset& p) { return p.id == preset.id; });
    defaultID = saved ? std::optional<QUuid>(preset.id) : std::nullopt;
}

void PresetLibrary::add(const LookPreset& preset)
{
    for (LookPreset& saved : presets) {
        if (QString::compare(saved.name, preset.name, Qt::CaseInsensitive) == 0) {
            const QUuid id = saved.id;
            saved = preset;
            saved.id = id;
            return;
        }
    }
    presets.push_back(preset);
}

void PresetLibrary::remove(QUuid id)
{
    std::erase_if(presets, [&](const LookPreset& p) { return p.id == id; });
    if (defaultID == id)
        defaultID.reset();
}

// ---- The file ----

PresetLibrary PresetLibrary::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    PresetLibrary library;
    library.presets = d.array<LookPreset>("presets");
    library.defaultID = d.optional<QUuid>("defaultID");
    library.start = d.optional<LookPreset>("start");
    return library;
}

QJsonValue PresetLibrary::toJson() const
{
    return json::Encoder()
        .set("presets", presets)
        .setOptional("defaultID", defaultID)
        .setOptional("start", start)
        .value();
}

namespace {

// The library in the file at `path`; none when it cannot be read or decoded (a missing file
// included).
std::optional<PresetLibrary> read(const QString& path)
{
    // A presets file is a few kilobytes; one that is not a regular file, or is far larger,
    // is not ours to read (a link to a device, a pipe) and counts as damaged.
    constexpr qint64 largestFile = 16 * 1024 * 1024;
    const std::optional<QByteArray> bytes = platform::BoundedFile::read(path, largestFile, QStringLiteral("presets file"));
    if (!bytes)
        return std::nullopt;
    try {
        return json::fromBytes<PresetLibrary>(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Keeps the file at `path` under a free "damaged" name beside it, with one log line.
void keepAside(const QString& path)
{
    try {
        const QString name = FileOps::keepAside(path);
        AppLog::write(QStringLiteral("presets: kept the unreadable presets file as ") + name);
    } catch (const FileOps::FileError& e) {
        AppLog::write(QStringLiteral("presets: could not keep the unreadable presets file: ") + e.message());
        throw;
    }
}

} // namespace

PresetLibrary PresetLibrary::load(const QString& path)
{
    PresetsFile::flush();
    return read(path).value_or(PresetLibrary());
}

void PresetLibrary::save(const QString& path) const
{
    PresetsFile::flush();
    const QByteArray bytes = json::toBytes(toJson(), json::Format::pretty);

    const QString folder = QFileInfo(path).absolutePath();
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error)
        throw FileOps::FileError(QStringLiteral("create the folder"), folder, error.value());

    // A file that load() reads as the empty library would otherwise be replaced, and every
    // preset in it lost; a missing file is the ordinary first save.
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) {
        if (!read(path))
            keepAside(path);
    }

    FileOps::writeAtomically(path, bytes);
}

} // namespace kestrine
