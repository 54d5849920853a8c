#include "platform/foundation/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <charconv>
#include <cmath>

namespace kestrine::platform::json {

namespace {

QString numberText(double d)
{
    // The shortest text that still reads back as the same double, so 0.1 shows as 0.1 and not as a
    // long run of digits.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// What a value is, for "found ..." in error descriptions.
QString describe(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Undefined:
        return QStringLiteral("nothing");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("the number ") + numberText(v.toDouble());
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    }
    // Reached only by a type outside the enumerators above. With no default label, a compiler can
    // warn when an enumerator has no case.
    return QStringLiteral("an unknown value");
}

QString quoted(const QString& text)
{
    // Counted in UTF-16 units: a text of 60 is shown whole, one of 61 loses its last unit and ends
    // in an ellipsis, which keeps messages short for huge strings.
    constexpr qsizetype shown = 60;
    if (text.size() <= shown)
        return u'"' + text + u'"';
    return u'"' + text.left(shown) + QStringLiteral("…\"");
}

// Two numbers in an array of exactly two, as sizes and points are written.
std::pair<double, double> numberPair(const Value& v, const char* expected)
{
    // failExpected sorts out missing, null and wrong type; a real array of the wrong length is
    // dataCorrupted instead, since its JSON type was right.
    if (!v.raw().isArray())
        v.failExpected(expected);
    const QJsonArray array = v.raw().toArray();
    if (array.size() != 2)
        v.fail(DecodingError::Kind::dataCorrupted,
               QStringLiteral("expected %1, found an array of %2 elements").arg(QLatin1String(expected)).arg(array.size()));
    // Braces evaluate left to right, so when both elements are bad the error names [0]. Each
    // element carries its own index path, giving for example "size[1]".
    return {Value(array.at(0), detail::indexPath(v.path(), 0)).toDouble(),
            Value(array.at(1), detail::indexPath(v.path(), 1)).toDouble()};
}

QJsonArray encodePair(double a, double b)
{
    QJsonArray array;
    const double parts[] = {a, b};
    for (int i = 0; i < 2; ++i) {
        try {
            array.append(Coding<double>::encode(parts[i]));
        } catch (const EncodingError& e) {
            // Only the index is known here. For a rectangle set under "frame" with a NaN height,
            // the path grows from "[1]" here to "[1][1]" in the rectangle's encode and to
            // "frame[1][1]" in Encoder.
            throw e.under(detail::indexPath({}, i));
        }
    }
    return array;
}

// Qt would write a non-finite number as null; refuse it instead, wherever it hides.
void checkFinite(const QJsonValue& v, const QString& path)
{
    // Needed although the number codings check too: a ready-made QJsonValue passes through its
    // coding untouched. The path grows on the way down, so an infinity in {"a": [1, inf]} is
    // reported at "a[1]".
    if (v.isDouble()) {
        if (!std::isfinite(v.toDouble()))
            throw EncodingError(path, QStringLiteral("cannot write the non-finite number %1").arg(numberText(v.toDouble())));
    } else if (v.isArray()) {
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            checkFinite(array.at(i), detail::indexPath(path, i));
    } else if (v.isObject()) {
        const QJsonObject object = v.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            checkFinite(it.value(), detail::keyPath(path, it.key()));
    }
}

QString joinedMessage(const QString& path, const QString& description)
{
    return path.isEmpty() ? description : path + QStringLiteral(": ") + description;
}

} // namespace

// ---- Errors ----

DecodingError::DecodingError(Kind kind, QString path, QString description)
    : kind_(kind), path_(std::move(path)), description_(std::move(description)),
      what_(message().toStdString())
{
}

QString DecodingError::message() const
{
    // The constructor calls this while it initialises what_, so it may read only path_ and
    // description_. Both are declared before what_ and are therefore already set; that member
    // order must stay, here and in EncodingError.
    return joinedMessage(path_, description_);
}

DecodingError DecodingError::under(const QString& parentPath) const
{
    // Builds a new error instead of changing this one, so the constructor also renews the text
    // that what() returns.
    return DecodingError(kind_, detail::joinPath(parentPath, path_), description_);
}

EncodingError::EncodingError(QString path, QString description)
    : path_(std::move(path)), description_(std::move(description)), what_(message().toStdString())
{
}

QString EncodingError::message() const
{
    return joinedMessage(path_, description_);
}

EncodingError EncodingError::under(const QString& parentPath) const
{
    return EncodingError(detail::joinPath(parentPath, path_), description_);
}

namespace detail {

QString joinPath(const QString& parent, const QString& child)
{
    // An empty side adds no separator. "clicks" and "[2]" give "clicks[2]"; "clicks[2]" and "time"
    // give "clicks[2].time". The first character of the child alone decides whether a dot goes
    // between.
    if (parent.isEmpty())
        return child;
    if (child.isEmpty())
        return parent;
    if (child.startsWith(u'['))
        return parent + child;
    return parent + u'.' + child;
}

QString keyPath(const QString& parent, const QString& key)
{
    if (parent.isEmpty())
        return key;
    // Unlike joinPath, this knows it has a key, so the dot is put in whatever character the key
    // begins with.
    return parent + u'.' + key;
}

QString indexPath(const QString& parent, qsizetype index)
{
    return parent + u'[' + QString::number(index) + u']';
}

void failInteger(const Value& v, const QString& lowest, const QString& highest)
{
    // The limits come as text so that one plain function serves every integer type. 2.5 read as an
    // 8-bit signed integer gives "expected an integer from -128 to 127, found the number 2.5".
    v.fail(DecodingError::Kind::typeMismatch, QStringLiteral("expected an integer from %1 to %2, found %3")
                                                  .arg(lowest, highest, describe(v.raw())));
}

std::optional<qint64> wholeNumber(const QJsonValue& v)
{
    // Qt gives the default for anything that is not a whole number within 64 bits, so two
    // different defaults tell a real result from a refusal.
    const qint64 a = v.toInteger(0);
    // For 7 both calls give 7. For 2.5 they give 0 and 1, which differ, so there is no result. A
    // real 0 or 1 comes back the same from both calls and is kept.
    const qint64 b = v.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

} // namespace detail

// ---- Reading ----

void Value::fail(DecodingError::Kind kind, const QString& description) const
{
    throw DecodingError(kind, path_, description);
}

void Value::failExpected(const char* expected) const
{
    // The order matters: undefined and null would otherwise be reported as type mismatches. fail
    // never returns, so the tests need no else.
    const QString what = QLatin1String(expected);
    if (value_.isUndefined())
        fail(DecodingError::Kind::keyNotFound, QStringLiteral("required key is missing (expected %1)").arg(what));
    if (value_.isNull())
        fail(DecodingError::Kind::valueNotFound, QStringLiteral("expected %1, found null").arg(what));
    fail(DecodingError::Kind::typeMismatch, QStringLiteral("expected %1, found %2").arg(what, describe(value_)));
}

double Value::toDouble() const
{
    if (!value_.isDouble())
        failExpected("a number");
    const double d = value_.toDouble();
    // A QJsonValue built in memory can hold an infinity or NaN, so being a number is not enough.
    if (!std::isfinite(d))
        fail(DecodingError::Kind::dataCorrupted, QStringLiteral("expected a finite number, found %1").arg(numberText(d)));
    return d;
}

float Value::toFloat() const
{
    const double d = toDouble();
    // Tested before the cast, because converting a double beyond the float range is undefined
    // behaviour. 1e39 fails here, while 0.1 passes and is rounded.
    if (std::fabs(d) > double(std::numeric_limits<float>::max()))
        fail(DecodingError::Kind::dataCorrupted, QStringLiteral("the number %1 does not fit a float").arg(numberText(d)));
    return static_cast<float>(d);
}

bool Value::toBool() const
{
    if (!value_.isBool())
        failExpected("a boolean");
    return value_.toBool();
}

QString Value::toString() const
{
    if (!value_.isString())
        failExpected("a string");
    return value_.toString();
}

QUuid Value::toUuid() const
{
    const QString text = toString();
    if (const std::optional<QUuid> id = uuidFromText(text))
        return *id;
    fail(DecodingError::Kind::dataCorrupted,
         QStringLiteral("expected an identifier (8-4-4-4-12 hexadecimal digits), found %1").arg(quoted(text)));
}

QSizeF Value::toSize() const
{
    const auto [w, h] = numberPair(*this, "a size [width, height]");
    return QSizeF(w, h);
}

QPointF Value::toPoint() const
{
    const auto [x, y] = numberPair(*this, "a point [x, y]");
    return QPointF(x, y);
}

QRectF Value::toRect() const
{
    constexpr const char* expected = "a rectangle [[x, y], [width, height]]";
    if (!value_.isArray())
        failExpected(expected);
    const QJsonArray array = value_.toArray();
    if (array.size() != 2)
        fail(DecodingError::Kind::dataCorrupted,
             QStringLiteral("expected %1, found an array of %2 elements").arg(QLatin1String(expected)).arg(array.size()));
    // The nested paths let a bad height be reported at "[1][1]" below the rectangle's own path.
    const QPointF origin = Value(array.at(0), detail::indexPath(path_, 0)).toPoint();
    const QSizeF size = Value(array.at(1), detail::indexPath(path_, 1)).toSize();
    return QRectF(origin, size);
}

Decoder Value::toObject() const
{
    return Decoder(*this);
}

QJsonArray Value::toJsonArray() const
{
    if (!value_.isArray())
        failExpected("an array");
    return value_.toArray();
}

Decoder::Decoder(const Value& value)
{
    // Missing, null and wrong type are told apart by failExpected, so object_ is only filled from
    // a real object.
    if (!value.raw().isObject())
        value.failExpected("an object");
    object_ = value.raw().toObject();
    path_ = value.path();
}

Value Decoder::member(QAnyStringView key) const
{
    const QString name = key.toString();
    // An absent key gives an undefined value, not an error. The failure waits until the Value is
    // read, which lets optional test isNull first.
    return Value(object_.value(name), detail::keyPath(path_, name));
}

bool Decoder::has(QAnyStringView key) const
{
    const QJsonValue v = object_.value(key.toString());
    return !v.isUndefined() && !v.isNull();
}

Case Decoder::singleCase(std::initializer_list<QAnyStringView> caseNames) const
{
    QString found;
    int count = 0;
    for (auto it = object_.begin(); it != object_.end(); ++it) {
        const QString key = it.key();
        // With no names given, every key counts. For {"circle": {}, "note": 1}, the names "circle"
        // and "square" give one match, while an empty list gives two and fails.
        bool isCase = caseNames.size() == 0;
        for (QAnyStringView name : caseNames)
            isCase = isCase || QAnyStringView::compare(key, name) == 0;
        if (isCase) {
            found = key;
            ++count;
        }
    }
    if (count != 1)
        throw DecodingError(DecodingError::Kind::typeMismatch, path_,
                            QStringLiteral("Invalid number of keys found, expected one."));
    // The Decoder also demands that the case's value is an object, and its errors include the case
    // name in their path.
    return Case{found, Decoder(member(found))};
}

QJsonValue Coding<QJsonValue>::decode(const Value& v)
{
    // Only a missing value fails; null is a legitimate JSON value here and is returned as it is.
    if (v.isMissing())
        v.failExpected("a value");
    return v.raw();
}

QJsonObject Coding<QJsonObject>::decode(const Value& v)
{
    return v.toObject().raw();
}

QJsonValue parse(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The path stays empty in both errors of this function because they concern the whole
    // document.
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                            QStringLiteral("the data is not valid JSON: %1 at offset %2")
                                .arg(error.errorString())
                                .arg(error.offset));
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    throw DecodingError(DecodingError::Kind::dataCorrupted, {}, QStringLiteral("the data holds no JSON value"));
}

// ---- Writing ----

QJsonValue Coding<double>::encode(double d)
{
    // Thrown without a path, since the number does not know its place; encodePair, encodeArray or
    // Encoder adds it.
    if (!std::isfinite(d))
        throw EncodingError({}, QStringLiteral("cannot write the non-finite number %1").arg(numberText(d)));
    return QJsonValue(d);
}

QJsonValue Coding<float>::encode(float f)
{
    if (!std::isfinite(f))
        throw EncodingError({}, QStringLiteral("cannot write the non-finite number %1").arg(numberText(f)));
    // The float's own shortest text, read as a double: 0.1f becomes 0.1, not 0.10000000149.
    char text[32];
    // to_chars without a precision gives the shortest text that restores the same float. It writes
    // no terminating zero, so the parse below is bounded by written.ptr.
    const auto written = std::to_chars(text, text + sizeof text, f);
    // Starts as the plainly widened float, which from_chars leaves alone if it fails.
    double d = f;
    std::from_chars(text, written.ptr, d);
    return QJsonValue(d);
}

QJsonValue Coding<QSizeF>::encode(const QSizeF& s)
{
    return encodePair(s.width(), s.height());
}

QJsonValue Coding<QPointF>::encode(const QPointF& p)
{
    return encodePair(p.x(), p.y());
}

QJsonValue Coding<QRectF>::encode(const QRectF& r)
{
    QJsonArray array;
    // Two separate try blocks, so each handler knows which index to put in front: 0 for the
    // origin, 1 for the size.
    try {
        array.append(encodePair(r.x(), r.y()));
    } catch (const EncodingError& e) {
        throw e.under(detail::indexPath({}, 0));
    }
    try {
        array.append(encodePair(r.width(), r.height()));
    } catch (const EncodingError& e) {
        throw e.under(detail::indexPath({}, 1));
    }
    return array;
}

QJsonObject caseObject(const QString& name, const QJsonObject& values)
{
    QJsonObject object;
    // The counterpart of singleCase. A case without values still gets an empty object, which the
    // Decoder there requires.
    object.insert(name, values);
    return object;
}

QByteArray toBytes(const QJsonValue& value, Format format)
{
    // Runs before any text is made, so a failure leaves no partial output.
    checkFinite(value, {});
    QJsonDocument document;
    if (value.isObject())
        document.setObject(value.toObject());
    else if (value.isArray())
        document.setArray(value.toArray());
    else
        throw EncodingError({}, QStringLiteral("only an object or an array can be written as a document"));
    return document.toJson(format == Format::pretty ? QJsonDocument::Indented : QJsonDocument::Compact);
}

QString uuidText(const QUuid& id)
{
    // QUuid writes lower-case digits, hence the conversion. Without the two braces, 36 characters
    // remain, the length uuidFromText asks for.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(QStringView text)
{
    // 32 digits and 4 dashes. The shape is checked by hand because QUuid::fromString also takes
    // braces and reports failure only as a null identifier.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // The dashes follow from the groups 8-4-4-4-12: the first is at index 8, and each group of
        // four with its dash moves on by 5, to 13, 18 and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

} // namespace kestrine::platform::json
