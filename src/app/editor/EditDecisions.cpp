/*
 * Carries the edits of one video between an editor model and its JSON file. On the way out the
 * constructor copies the model's state, encoded turns it into text and save writes it; on the way
 * in read and decode produce a record and apply puts it into a model. Reading judges only the form
 * of the file. Values are brought into range in apply, because the limits for times depend on the
 * model's duration.
 */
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
    // For the text "a" the wrapped form is ["a"], and dropping the first and last byte leaves the
    // quoted text.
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
        // The value is encoded before a byte is appended, so a failure adds no half-written
        // member. The error is passed on with the key, to tell which field could not be written.
        try {
            encoded = json::encode(value);
        } catch (const json::EncodingError& e) {
            throw e.under(QString::fromLatin1(key));
        }
        // The first member opens the object and later ones follow a comma; the closing brace comes
        // only from finished.
        bytes_ += bytes_.isEmpty() ? '{' : ',';
        bytes_ += text(QJsonValue(QString::fromLatin1(key)));
        bytes_ += ':';
        bytes_ += text(encoded);
    }
    template <class T>
    void addOptional(const char* key, const std::optional<T>& value)
    {
        // An absent value leaves out the key, while a list that is present but empty is still
        // written.
        if (value)
            add(key, *value);
    }
    QByteArray finished() const { return bytes_.isEmpty() ? QByteArray("{}") : bytes_ + '}'; }

private:
    // The object so far, without its closing brace; empty means that no member was added yet.
    QByteArray bytes_;
};

// A damaged or hand-written file must not give the editor values it cannot show or play (a
// number that is no number never reads at all): times are held to the movie, rates and
// volumes to what the controls set, rectangles and centres to the picture.
struct Held {
    // The upper limit for times. It must not be negative, which apply sees to.
    double duration;

    static constexpr double loudest = 2;   // the sound page's sliders reach 200 %
    static constexpr double lowestLevel = 1.1;
    static constexpr double highestLevel = 4;

    double time(double t) const { return std::max(0.0, std::min(duration, t)); }
    template <class Range>
    Range range(Range r) const
    {
        r.start = time(r.start);
        // The end never comes before the start. With a duration of 10, 12 to 15 becomes 10 to 10,
        // and 5 to 3 becomes 5 to 5: a reversed range is emptied, not swapped, and stays in the
        // list.
        r.end = std::max(r.start, time(r.end));
        return r;
    }
    template <class Range>
    std::vector<Range> ranges(std::vector<Range> list) const
    {
        for (Range& r : list)
            r = range(std::move(r));
        return list;
    }
    static float volume(float v) { return float(std::max(0.0, std::min(loudest, double(v)))); }
    static double unit(double v) { return std::max(0.0, std::min(1.0, v)); }
    // The part of a rectangle inside the picture; none when nothing of it is.
    static std::optional<QRectF> inPicture(const QRectF& rect)
    {
        // Normalising turns a negative width or height around: (0.8, 0.1, -0.5, 0.4) becomes (0.3,
        // 0.1, 0.5, 0.4). Each edge is then held to 0 to 1 by itself, so a box from -0.2 to 0.3
        // keeps the width 0.3 instead of being shifted.
        const QRectF r = rect.normalized();
        const double left = unit(r.left()), top = unit(r.top());
        const double right = unit(r.right()), bottom = unit(r.bottom());
        if (!(right > left) || !(bottom > top))
            return std::nullopt;
        // A rectangle inside the picture stays exactly as written.
        return r.left() == left && r.top() == top && r.right() == right && r.bottom() == bottom
                 ? r
                 : QRectF(left, top, right - left, bottom - top);
    }

    std::vector<SpeedRange> speeds(std::vector<SpeedRange> list) const
    {
        for (SpeedRange& s : list) {
            s = range(std::move(s));
            // Relies on the rates being listed from lowest to highest. A rate between two offered
            // ones is kept as it is.
            s.rate = std::max(SpeedRange::rates.front(), std::min(SpeedRange::rates.back(), s.rate));
        }
        return list;
    }
    std::vector<ZoomSegment> zooms(std::vector<ZoomSegment> list) const
    {
        for (ZoomSegment& z : list) {
            z = range(std::move(z));
            z.level = std::max(lowestLevel, std::min(highestLevel, z.level));
            // A zoom without a centre stays without one.
            if (z.center)
                z.center = QPointF(unit(z.center->x()), unit(z.center->y()));
        }
        return list;
    }
    std::vector<BlurRegion> blurs(std::vector<BlurRegion> list) const
    {
        // Unlike the other lists, this one can lose entries, so the survivors are gathered in a
        // new list.
        std::vector<BlurRegion> kept;
        for (BlurRegion& b : list) {
            const std::optional<QRectF> rect = inPicture(b.rect);
            if (!rect)
                continue; // nothing of it would show
            b = range(std::move(b));
            b.rect = *rect;
            kept.push_back(std::move(b));
        }
        return kept;
    }
    // Only the values are held; entries are neither sorted nor merged. With a duration of 10,
    // points at 12 and 15 both become 10.
    std::vector<double> times(std::vector<double> list) const
    {
        for (double& t : list)
            t = time(t);
        return list;
    }
};

} // namespace

// An empty zoom list and no zoom list mean different things: apply sets the first, which clears
// the model's zooms, and leaves the model's own zooms alone for the second.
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
    // One bad field gives up the whole record, so a caller gets either complete decisions or none,
    // not a partly filled set.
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
    // From here on a missing key leaves the field empty instead of failing the read; apply decides
    // what an empty field means.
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
    // The order of these calls is the order of the keys in the file.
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
    // Encoding comes first, so a number that cannot be written throws before the folder is created
    // or the old file is touched.
    const QByteArray bytes = encoded();
    RecordingProject::createFolder(movie);
    if (write)
        write(url(movie), bytes);
    else
        platform::FileOps::writeAtomically(url(movie), bytes);
}

void EditDecisions::apply(EditorModel& model) const
{
    // A negative duration counts as 0; otherwise the upper limit for times would lie below the
    // lower one.
    const Held held{std::max(model.duration(), 0.0)};
    // Only the end is capped here: a saved end of 12 on a movie of 10 seconds is passed as 10.
    model.setTrim(trimStart, std::min(model.duration(), trimEnd));
    model.setCuts(held.ranges(cuts));
    model.setSpeeds(held.speeds(speeds));
    model.setMicVolume(Held::volume(micVolume));
    model.setSystemVolume(Held::volume(systemVolume));
    if (!model.studio() && zooms)
        model.setZooms(held.zooms(*zooms));
    // An absent list is applied as an empty one, so the model's earlier blurs do not remain.
    // Splits and hidden-pointer ranges below work the same way.
    model.setBlurs(held.blurs(blurs.value_or(std::vector<BlurRegion>{})));
    model.setCursor(cursor);
    model.setLook(look);
    model.setSplits(held.times(splits.value_or(std::vector<double>{})));
    model.setHiddenCursor(held.ranges(hiddenCursor.value_or(std::vector<TimeRange>{})));
    // A crop that lies wholly outside the picture becomes no crop.
    model.setCrop(crop ? Held::inPicture(*crop) : std::nullopt);
}

bool operator==(const EditDecisions& a, const EditDecisions& b)
{
    // An absent list differs from an empty one here, and numbers must match exactly. The crop goes
    // through sameRect, not QRectF's own comparison, which is approximate.
    return a.trimStart == b.trimStart && a.trimEnd == b.trimEnd && a.cuts == b.cuts && a.speeds == b.speeds
        && a.micVolume == b.micVolume && a.systemVolume == b.systemVolume && a.blurs == b.blurs && a.zooms == b.zooms
        && a.cursor == b.cursor && a.look == b.look && a.splits == b.splits && a.hiddenCursor == b.hiddenCursor
        && Geometry::sameRect(a.crop, b.crop);
}

} // namespace kestrine
