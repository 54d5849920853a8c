#pragma once
// Reading and writing the program's JSON files with one set of rules for every record type:
// strict types on reading (every failure is a DecodingError naming where and what was
// expected), absent optionals left out on writing, non-finite numbers refused, sizes, points
// and rectangles as nested arrays, identifiers as upper-case 36-character text.
//
// A record type writes one short function each way:
//
//     static Click fromJson(const QJsonValue& json)
//     {
//         const json::Decoder d(json);
//         return {d.required<double>("time"), d.required<double>("x"), d.required<double>("y")};
//     }
//     QJsonValue toJson() const
//     {
//         return json::Encoder().set("time", time).set("x", x).set("y", y).value();
//     }
//
// and can then be read and written as a member (`d.required<Click>("click")`,
// `d.array<Click>("clicks")`, `e.set("clicks", clicks)`), with error paths such as
// "clicks[2].time".
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QAnyStringView>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <concepts>
#include <exception>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrine::platform::json {

// A value that could not be read. `path` says where, relative to the value the read started
// from ("sampleTimes[3]", "scenes[0].time"; empty for that value itself).
class DecodingError : public std::exception {
public:
    enum class Kind {
        keyNotFound,   // a required key is missing
        valueNotFound, // a required value is null
        typeMismatch,  // a value of the wrong JSON type, or a number that is not the expected kind
        dataCorrupted, // not JSON at all, or a value of the right type that means nothing here
    };

    DecodingError(Kind kind, QString path, QString description);

    Kind kind() const noexcept { return kind_; }
    const QString& path() const noexcept { return path_; }
    // What was expected and what was found, e.g. "expected a number, found a string".
    const QString& description() const noexcept { return description_; }
    // "path: description", or the description alone for the top-level value.
    QString message() const;
    const char* what() const noexcept override { return what_.c_str(); }

    // The same error as seen from an enclosing value at `parentPath`.
    DecodingError under(const QString& parentPath) const;

private:
    Kind kind_;
    QString path_;
    QString description_;
    std::string what_;
};

// A value that cannot be written (a non-finite number). Nothing is produced when it is thrown.
class EncodingError : public std::exception {
public:
    EncodingError(QString path, QString description);

    const QString& path() const noexcept { return path_; }
    const QString& description() const noexcept { return description_; }
    QString message() const;
    const char* what() const noexcept override { return what_.c_str(); }

    EncodingError under(const QString& parentPath) const;

private:
    QString path_;
    QString description_;
    std::string what_;
};

namespace detail {
QString joinPath(const QString& parent, const QString& child);
QString keyPath(const QString& parent, const QString& key);
QString indexPath(const QString& parent, qsizetype index);
} // namespace detail

// How each type is read and written. Specialised below for numbers, booleans, text,
// identifiers, geometry, lists and JSON values, and for every record type that has
// `static T fromJson(const QJsonValue&)` and/or `QJsonValue toJson() const`.
template <class T>
struct Coding;

class Decoder;
struct Case;

// One JSON value being read, with its path for error messages. A Value for a missing key is
// "missing": reading it as anything fails with keyNotFound.
class Value {
public:
    Value() = default;
    explicit Value(QJsonValue value, QString path = {}) : value_(std::move(value)), path_(std::move(path)) {}

    const QJsonValue& raw() const noexcept { return value_; }
    const QString& path() const noexcept { return path_; }
    bool isMissing() const noexcept { return value_.isUndefined(); }
    // Missing or null: what an optional member reads as absent.
    bool isNull() const noexcept { return value_.isUndefined() || value_.isNull(); }

    // A finite JSON number.
    double toDouble() const;
    // A JSON number that fits a float (it is rounded to the nearest float).
    float toFloat() const;
    // A JSON number without a fractional part that fits I (2.0 is fine, 2.5 and 1e19 fail).
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    I toInteger() const;
    bool toBool() const;
    QString toString() const;
    // The canonical 8-4-4-4-12 hexadecimal text, upper or lower case.
    QUuid toUuid() const;
    QSizeF toSize() const;   // [width, height]
    QPointF toPoint() const; // [x, y]
    QRectF toRect() const;   // [[x, y], [width, height]]
    // A JSON object, to read its members.
    Decoder toObject() const;
    // A JSON array.
    QJsonArray toJsonArray() const;

    // A JSON array whose elements are read as T.
    template <class T>
    std::vector<T> toArray() const;
    // A JSON array whose elements are read by `element`, which takes a `const Value&`, a
    // `const Decoder&` (the element must then be an object) or a `const QJsonValue&`.
    template <class T, class F>
    std::vector<T> toArray(F&& element) const;

    // Any type with a Coding.
    template <class T>
    T as() const
    {
        return Coding<T>::decode(*this);
    }

    // A string naming a case of an enumeration: `fromRaw` takes the text and gives
    // std::optional<E>; text that names no case fails with dataCorrupted.
    template <class F>
    auto toRawEnum(F&& fromRaw) const -> typename std::invoke_result_t<F, const QString&>::value_type;

    // Throws a DecodingError at this value's path.
    [[noreturn]] void fail(DecodingError::Kind kind, const QString& description) const;
    // Throws the error for a value that is missing, null or of the wrong type, naming what
    // was `expected` ("a number").
    [[noreturn]] void failExpected(const char* expected) const;

private:
    QJsonValue value_ = QJsonValue(QJsonValue::Undefined);
    QString path_;
};

// The members of one JSON object being read. Unknown keys are ignored.
class Decoder {
public:
    // Fails with typeMismatch when the value is not an object (or keyNotFound/valueNotFound
    // when it is missing or null).
    explicit Decoder(const Value& value);
    explicit Decoder(const QJsonValue& value) : Decoder(Value(value)) {}

    const QJsonObject& raw() const noexcept { return object_; }
    const QString& path() const noexcept { return path_; }
    QStringList keys() const { return object_.keys(); }

    // The member at `key`; missing when the object has no such key.
    Value member(QAnyStringView key) const;
    // The member exists and is not null.
    bool has(QAnyStringView key) const;

    // A member that must be present and not null.
    template <class T>
    T required(QAnyStringView key) const
    {
        return member(key).template as<T>();
    }
    // A required member read by `read(const Value&)`.
    template <class F>
    auto required(QAnyStringView key, F&& read) const -> std::invoke_result_t<F, const Value&>
    {
        const Value v = member(key);
        if (v.isNull())
            v.failExpected("a value");
        return std::forward<F>(read)(v);
    }

    // A member that reads as absent when missing or null.
    template <class T>
    std::optional<T> optional(QAnyStringView key) const
    {
        const Value v = member(key);
        if (v.isNull())
            return std::nullopt;
        return v.template as<T>();
    }
    template <class F>
    auto optional(QAnyStringView key, F&& read) const -> std::optional<std::invoke_result_t<F, const Value&>>
    {
        const Value v = member(key);
        if (v.isNull())
            return std::nullopt;
        return std::forward<F>(read)(v);
    }

    // A required array member.
    template <class T>
    std::vector<T> array(QAnyStringView key) const
    {
        return member(key).template toArray<T>();
    }
    template <class T, class F>
    std::vector<T> array(QAnyStringView key, F&& element) const
    {
        return member(key).template toArray<T>(std::forward<F>(element));
    }
    // An array member that reads as absent when missing or null.
    template <class T, class F>
    std::optional<std::vector<T>> optionalArray(QAnyStringView key, F&& element) const
    {
        const Value v = member(key);
        if (v.isNull())
            return std::nullopt;
        return v.template toArray<T>(std::forward<F>(element));
    }

    // A required object member.
    Decoder object(QAnyStringView key) const { return Decoder(member(key)); }

    // An enumeration with associated values: an object with exactly one member named after
    // the case, holding an object of the case's values. Only members whose keys are in `caseNames` count (all members when it is empty); none
    // or more than one fails with typeMismatch "Invalid number of keys found, expected one.".
    Case singleCase(std::initializer_list<QAnyStringView> caseNames = {}) const;

private:
    QJsonObject object_;
    QString path_;
};

// The case of an enumeration with associated values and the object of its values.
struct Case {
    QString name;
    Decoder values;
};

// An object being written. Setting a key again replaces its value.
class Encoder {
public:
    template <class T>
    Encoder& set(const QString& key, const T& value)
    {
        object_.insert(key, encodeMember(key, value));
        return *this;
    }
    Encoder& set(const QString& key, const char* text) { return set(key, QString::fromUtf8(text)); }
    // Leaves the key out when the value is absent (never writes null).
    template <class T>
    Encoder& setOptional(const QString& key, const std::optional<T>& value)
    {
        if (value)
            set(key, *value);
        return *this;
    }
    // A list written by `element`, which gives anything with a Coding (a QJsonValue too).
    template <class R, class F>
    Encoder& setArray(const QString& key, const R& range, F&& element);

    const QJsonObject& object() const noexcept { return object_; }
    QJsonValue value() const { return object_; }

private:
    template <class T>
    static QJsonValue encodeMember(const QString& key, const T& value);

    QJsonObject object_;
};

// Any type with a Coding as a JSON value.
template <class T>
QJsonValue encode(const T& value)
{
    return Coding<T>::encode(value);
}

// A list as a JSON array, each element written by `element` (anything with a Coding).
template <class R, class F>
QJsonArray encodeArray(const R& range, F&& element);

// An enumeration case with associated values: {"name": values}.
QJsonObject caseObject(const QString& name, const QJsonObject& values = {});
// A string-valued enumeration read leniently by `fromRaw` as a member reader:
// `d.required("style", json::rawEnum(&Style::fromRaw))`.
template <class F>
auto rawEnum(F fromRaw)
{
    return [fromRaw](const Value& v) { return v.toRawEnum(fromRaw); };
}

// Parses UTF-8 JSON text (an object or an array at the top). Malformed text fails with
// dataCorrupted, also for documents nested too deeply.
QJsonValue parse(const QByteArray& bytes);

// Reads text, or an already parsed value, as T.
template <class T>
T fromBytes(const QByteArray& bytes)
{
    return Coding<T>::decode(Value(parse(bytes)));
}
template <class T>
T decode(const QJsonValue& value)
{
    return Coding<T>::decode(Value(value));
}

enum class Format {
    compact, // no white space
    pretty,  // indented, one member per line
};
// UTF-8 JSON text of an object or an array; keys come out sorted in both formats. Throws an
// EncodingError when the value holds a non-finite number or is not an object or an array.
QByteArray toBytes(const QJsonValue& value, Format format = Format::compact);

// The upper-case 36-character text of an identifier.
QString uuidText(const QUuid& id);
// The identifier named by canonical text of either case; none for anything else.
std::optional<QUuid> uuidFromText(QStringView text);

// ---- Codings ----

template <>
struct Coding<double> {
    static double decode(const Value& v) { return v.toDouble(); }
    static QJsonValue encode(double d);
};
template <>
struct Coding<float> {
    static float decode(const Value& v) { return v.toFloat(); }
    // Written with the float's shortest text, so 0.1f is written as 0.1.
    static QJsonValue encode(float f);
};
template <std::integral I>
    requires(!std::same_as<I, bool>)
struct Coding<I> {
    static I decode(const Value& v) { return v.toInteger<I>(); }
    static QJsonValue encode(I i)
    {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(qint64)) {
            if (i > static_cast<quint64>(std::numeric_limits<qint64>::max()))
                throw EncodingError({}, QStringLiteral("the integer %1 is too large to write").arg(qulonglong(i)));
        }
        return QJsonValue(static_cast<qint64>(i));
    }
};
template <>
struct Coding<bool> {
    static bool decode(const Value& v) { return v.toBool(); }
    static QJsonValue encode(bool b) { return QJsonValue(b); }
};
template <>
struct Coding<QString> {
    static QString decode(const Value& v) { return v.toString(); }
    static QJsonValue encode(const QString& s) { return QJsonValue(s); }
};
template <>
struct Coding<QUuid> {
    static QUuid decode(const Value& v) { return v.toUuid(); }
    static QJsonValue encode(const QUuid& id) { return QJsonValue(uuidText(id)); }
};
template <>
struct Coding<QSizeF> {
    static QSizeF decode(const Value& v) { return v.toSize(); }
    static QJsonValue encode(const QSizeF& s);
};
template <>
struct Coding<QPointF> {
    static QPointF decode(const Value& v) { return v.toPoint(); }
    static QJsonValue encode(const QPointF& p);
};
template <>
struct Coding<QRectF> {
    static QRectF decode(const Value& v) { return v.toRect(); }
    static QJsonValue encode(const QRectF& r);
};
template <>
struct Coding<QJsonValue> {
    // Any value that is present, null included.
    static QJsonValue decode(const Value& v);
    static QJsonValue encode(const QJsonValue& j) { return j; }
};
template <>
struct Coding<QJsonObject> {
    static QJsonObject decode(const Value& v);
    static QJsonValue encode(const QJsonObject& o) { return o; }
};
template <>
struct Coding<QJsonArray> {
    static QJsonArray decode(const Value& v) { return v.toJsonArray(); }
    static QJsonValue encode(const QJsonArray& a) { return a; }
};
template <>
struct Coding<Encoder> {
    static QJsonValue encode(const Encoder& e) { return e.value(); }
};
template <class T>
struct Coding<std::vector<T>> {
    static std::vector<T> decode(const Value& v) { return v.template toArray<T>(); }
    static QJsonValue encode(const std::vector<T>& list)
    {
        return encodeArray(list, [](const T& element) -> const T& { return element; });
    }
};

template <class T>
concept JsonDecodable = requires(const QJsonValue& j) {
    { T::fromJson(j) } -> std::same_as<T>;
};
template <class T>
concept JsonEncodable = requires(const T& t) {
    { t.toJson() } -> std::convertible_to<QJsonValue>;
};

// Record types: their own fromJson/toJson, with errors placed under the member's path.
template <class T>
    requires(JsonDecodable<T> || JsonEncodable<T>)
struct Coding<T> {
    static T decode(const Value& v)
    {
        if (v.isNull())
            v.failExpected("an object");
        try {
            return T::fromJson(v.raw());
        } catch (const DecodingError& e) {
            throw e.under(v.path());
        }
    }
    static QJsonValue encode(const T& t) { return t.toJson(); }
};

// ---- Template definitions ----

namespace detail {

[[noreturn]] void failInteger(const Value& v, const QString& lowest, const QString& highest);
// The value as a whole number, or none when it is not a number without a fractional part
// that fits 64 bits.
std::optional<qint64> wholeNumber(const QJsonValue& v);

template <class T, class F>
T readElement(F& element, const Value& v)
{
    if constexpr (std::is_invocable_v<F&, const Value&>) {
        return element(v);
    } else if constexpr (std::is_invocable_v<F&, const Decoder&>) {
        return element(Decoder(v));
    } else {
        static_assert(std::is_invocable_v<F&, const QJsonValue&>,
                      "an element reader takes a json::Value, a json::Decoder or a QJsonValue");
        return element(v.raw());
    }
}

} // namespace detail

template <std::integral I>
    requires(!std::same_as<I, bool>)
I Value::toInteger() const
{
    if (!value_.isDouble())
        failExpected("an integer");
    const std::optional<qint64> whole = detail::wholeNumber(value_);
    constexpr auto lowest = std::numeric_limits<I>::lowest();
    constexpr auto highest = std::numeric_limits<I>::max();
    bool fits = whole.has_value();
    if constexpr (std::is_signed_v<I>)
        fits = fits && *whole >= static_cast<qint64>(lowest) && *whole <= static_cast<qint64>(highest);
    else
        fits = fits && *whole >= 0 && static_cast<quint64>(*whole) <= highest;
    if (!fits) {
        if constexpr (std::is_signed_v<I>)
            detail::failInteger(*this, QString::number(qlonglong(lowest)), QString::number(qlonglong(highest)));
        else
            detail::failInteger(*this, QString::number(qulonglong(lowest)), QString::number(qulonglong(highest)));
    }
    return static_cast<I>(*whole);
}

template <class T>
std::vector<T> Value::toArray() const
{
    return toArray<T>([](const Value& element) { return element.template as<T>(); });
}

template <class T, class F>
std::vector<T> Value::toArray(F&& element) const
{
    const QJsonArray array = toJsonArray();
    std::vector<T> result;
    result.reserve(static_cast<std::size_t>(array.size()));
    // Elements are read without a path of their own; an error gets its "[i]" on the way out,
    // so a long list costs no path text until something fails.
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            result.push_back(detail::readElement<T>(element, Value(array.at(i))));
        } catch (const DecodingError& e) {
            throw e.under(detail::indexPath(path_, i));
        }
    }
    return result;
}

template <class F>
auto Value::toRawEnum(F&& fromRaw) const -> typename std::invoke_result_t<F, const QString&>::value_type
{
    const QString text = toString();
    if (auto e = std::forward<F>(fromRaw)(text))
        return *e;
    fail(DecodingError::Kind::dataCorrupted, QStringLiteral("expected one of the known values, found \"%1\"").arg(text));
}

template <class T>
QJsonValue Encoder::encodeMember(const QString& key, const T& value)
{
    try {
        return Coding<T>::encode(value);
    } catch (const EncodingError& e) {
        throw e.under(key);
    }
}

template <class R, class F>
Encoder& Encoder::setArray(const QString& key, const R& range, F&& element)
{
    try {
        object_.insert(key, encodeArray(range, std::forward<F>(element)));
    } catch (const EncodingError& e) {
        throw e.under(key);
    }
    return *this;
}

template <class R, class F>
QJsonArray encodeArray(const R& range, F&& element)
{
    QJsonArray array;
    qsizetype i = 0;
    for (const auto& item : range) {
        try {
            using Out = std::remove_cvref_t<std::invoke_result_t<F&, decltype(item)>>;
            array.append(Coding<Out>::encode(element(item)));
        } catch (const EncodingError& e) {
            throw e.under(detail::indexPath({}, i));
        }
        ++i;
    }
    return array;
}

} // namespace kestrine::platform::json
