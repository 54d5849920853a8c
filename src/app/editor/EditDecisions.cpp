#include "app/editor/EditDecisions.h"

#include "app/editor/EditorModel.h"
#include "core/render/Geometry.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Json.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <utility>

namespace kestrine {

namespace json = platform::json;

namespace {

// Compact JSON text of any value; the document form is only for objects and arrays, so a
// lone number or text is written as the one element of an array and taken out of it.
QByteArray text(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// An object written with its members in the order they are added; the JSON document classes
// would sort them.
class OrderedObject {
public:
    template <class T>
    void add(const char* key, const T& value)
    {
        QJsonValue encoded;
        try {
            encoded = json::encode(value);
        } catch (const json::EncodingError& e) {
            throw e.under(QString::fromLatin1(key));
        }
        bytes_ += bytes_.isEmpty() ? '{' : ',';
        bytes_ += text(QJsonValue(QString::fromLatin1(key)));
        bytes_ += ':';
        bytes_ += text(encoded);
    }
    template <class T>
    void addOptional(const char* key, const std::optional<T>& value)
    {
        if (value)
            add(key, *value);
    }
    QByteArray finished() const { return bytes_.isEmpty() ? QByteArray("{}") : bytes_ + '}'; }

private:
    QByteArray bytes_;
};

} // namespace

EditDecisions::EditDecisions(const EditorModel& model)
    : trimStart(model.trimStart()), trimEnd(model.trimEnd()), cuts(model.cuts()), speeds(model.speeds()),
      micVolume(model.micVolume()), systemVolume(model.systemVolume()), blurs(model.blurs()),
      zooms(model.studio() ? std::nullopt : std::optional(model.zooms())), cursor(model.cursor()), look(model.look()),
      splits(model.splits()), hiddenCursor(model.hiddenCursor()), crop(model.crop())
{
}

QString EditDecisions::url(const QString& movie)
{
    return RecordingProject::folder(movie) + QStringLiteral("/edits.json");
}

std::optional<EditDecisions> EditDecisions::read(const QString& path)
{
    const std::optional<QByteArray> bytes = platform::BoundedFile::read(path, largestFile, QStringLiteral("saved edits"));
    if (!bytes)
        return std::nullopt;
    try {
        return decode(*bytes);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

EditDecisions EditDecisions::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    EditDecisions e;
    e.trimStart = d.required<double>("trimStart");
    e.trimEnd = d.required<double>("trimEnd");
    e.cuts = d.array<CutRange>("cuts");
    e.speeds = d.array<SpeedRange>("speeds");
    e.micVolume = d.required<float>("micVolume");
    e.systemVolume = d.required<float>("systemVolume");
    e.blurs = d.optional<std::vector<BlurRegion>>("blurs");
    e.zooms = d.optional<std::vector<ZoomSegment>>("zooms");
    e.cursor = d.optional<CursorStyle>("cursor");
    e.look = d.optional<LookStyle>("look");
    e.splits = d.optional<std::vector<double>>("splits");
    e.hiddenCursor = d.optional<std::vector<TimeRange>>("hiddenCursor");
    e.crop = d.optional<QRectF>("crop");
    return e;
}

EditDecisions EditDecisions::decode(const QByteArray& bytes)
{
    return json::fromBytes<EditDecisions>(bytes);
}

QByteArray EditDecisions::encoded() const
{
    OrderedObject o;
    o.add("trimStart", trimStart);
    o.add("trimEnd", trimEnd);
    o.add("cuts", cuts);
    o.add("speeds", speeds);
    o.add("micVolume", micVolume);
    o.add("systemVolume", systemVolume);
    o.addOptional("blurs", blurs);
    o.addOptional("zooms", zooms);
    o.addOptional("cursor", cursor);
    o.addOptional("look", look);
    o.addOptional("splits", splits);
    o.addOptional("hiddenCursor", hiddenCursor);
    o.addOptional("crop", crop);
    return o.finished();
}

void EditDecisions::save(const QString& movie, const RecordingProject::FileWriter& write) const
{
    const QByteArray bytes = encoded();
    RecordingProject::createFolder(movie);
    if (write)
        write(url(movie), bytes);
    else
        platform::FileOps::writeAtomically(url(movie), bytes);
}

void EditDecisions::apply(EditorModel& model) const
{
    model.setTrim(trimStart, std::min(model.duration(), trimEnd));
    model.setCuts(cuts);
    model.setSpeeds(speeds);
    model.setMicVolume(micVolume);
    model.setSystemVolume(systemVolume);
    if (!model.studio() && zooms)
        model.setZooms(*zooms);
    model.setBlurs(blurs.value_or(std::vector<BlurRegion>{}));
    model.setCursor(cursor);
    model.setLook(look);
    model.setSplits(splits.value_or(std::vector<double>{}));
    model.setHiddenCursor(hiddenCursor.value_or(std::vector<TimeRange>{}));
    model.setCrop(crop);
}

bool operator==(const EditDecisions& a, const EditDecisions& b)
{
    return a.trimStart == b.trimStart && a.trimEnd == b.trimEnd && a.cuts == b.cuts && a.speeds == b.speeds
        && a.micVolume == b.micVolume && a.systemVolume == b.systemVolume && a.blurs == b.blurs && a.zooms == b.zooms
        && a.cursor == b.cursor && a.look == b.look && a.splits == b.splits && a.hiddenCursor == b.hiddenCursor
        && Geometry::sameRect(a.crop, b.crop);
}

} // namespace kestrine
