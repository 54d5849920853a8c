/*
 * Turns the parts of a look into display texts, drawing numbers, JSON and hashes, and builds them
 * again from JSON. Reading runs from the look down through its background and card to single
 * colours; a failure below the look costs only the member it happened in, because the look catches
 * it there. Saved gradients and photos refer to rows of two tables that are built on first use and
 * not changed afterwards. Texts, JSON names and variant positions are tied together by order, so
 * the tables, the list of case names and the variant have to be edited together.
 */
#include "core/look/Look.h"

#include "platform/foundation/Json.h"
#include "platform/image/Image.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace kestrine {

namespace json = platform::json;

namespace {

// Only the first character changes, so "slow" gives "Slow". The labels are derived from the stored
// texts this way, which means that changing a raw text also changes what the user reads.
QString capitalised(const QString& raw)
{
    return raw.isEmpty() ? raw : raw.left(1).toUpper() + raw.mid(1);
}

} // namespace

// ---- Zoom speed and motion blur ----

QString rawValue(ZoomSpeed speed)
{
    switch (speed) {
    case ZoomSpeed::slow:
        return QStringLiteral("slow");
    case ZoomSpeed::medium:
        return QStringLiteral("medium");
    case ZoomSpeed::fast:
        return QStringLiteral("fast");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; it then counts
    // as medium, the same default LookStyle uses.
    return QStringLiteral("medium");
}

QString label(ZoomSpeed speed)
{
    return capitalised(rawValue(speed));
}

// For a critically damped spring starting at rest, the share of the way still to go after t
// seconds is (1 + omega t) e^(-omega t). After half a second that is about 24 % at 5.5, 9 % at 8
// and 2 % at 12.
double omega(ZoomSpeed speed)
{
    switch (speed) {
    case ZoomSpeed::slow:
        return 5.5;
    case ZoomSpeed::medium:
        return 8;
    case ZoomSpeed::fast:
        return 12;
    }
    return 8;
}

QString rawValue(MotionBlur blur)
{
    switch (blur) {
    case MotionBlur::off:
        return QStringLiteral("off");
    case MotionBlur::low:
        return QStringLiteral("low");
    case MotionBlur::medium:
        return QStringLiteral("medium");
    case MotionBlur::high:
        return QStringLiteral("high");
    }
    return QStringLiteral("medium");
}

QString label(MotionBlur blur)
{
    return capitalised(rawValue(blur));
}

// At 60 frames per second a frame lasts 16.7 ms, so medium keeps the shutter open for about 9.2 ms
// of it and high for 15 ms.
double shutter(MotionBlur blur)
{
    switch (blur) {
    case MotionBlur::off:
        return 0;
    case MotionBlur::low:
        return 0.3;
    case MotionBlur::medium:
        return 0.55;
    case MotionBlur::high:
        return 0.9;
    }
    return 0.55;
}

template <>
std::optional<ZoomSpeed> fromRaw<ZoomSpeed>(QStringView raw)
{
    // Comparing with rawValue() keeps reading and writing in step. An enumerator left out of
    // allZoomSpeeds would still be written, but its text would not be recognised here. The match
    // is case-sensitive: "Fast" gives none.
    for (ZoomSpeed speed : allZoomSpeeds)
        if (raw == rawValue(speed))
            return speed;
    return std::nullopt;
}

template <>
std::optional<MotionBlur> fromRaw<MotionBlur>(QStringView raw)
{
    for (MotionBlur blur : allMotionBlurs)
        if (raw == rawValue(blur))
            return blur;
    return std::nullopt;
}

// ---- RGB ----

platform::image::Color RGB::ciColor() const
{
    // The components pass through unclamped, unlike in cgColor(): a red of 1.2 stays 1.2.
    return {r, g, b, 1.0};
}

// NaN is replaced by 0 before the clamp, because std::clamp only compares and would hand a NaN
// through.
QColor RGB::cgColor() const
{
    // QColor's floating-point components are sRGB; out-of-range components are clamped
    // rather than turned into an invalid colour.
    const auto unit = [](double c) { return static_cast<float>(std::clamp(std::isnan(c) ? 0.0 : c, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(r), unit(g), unit(b), 1.0f);
}

RGB RGB::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    // An out-of-range number is repaired, so 1.4 reads as 1, but a missing component fails the
    // whole colour. Inside a look that failure makes the entire background fall back to its
    // default.
    const auto component = [](const json::Value& v) { return components.read(v, 0); };
    return {d.required(u"r", component), d.required(u"g", component), d.required(u"b", component)};
}

QJsonValue RGB::toJson() const
{
    // Written as held in memory, without the limits that reading applies, so a component of 1.2
    // comes back as 1.
    return json::Encoder().set("r", r).set("g", g).set("b", b).value();
}

std::size_t qHash(const RGB& color, std::size_t seed) noexcept
{
    return qHashMulti(seed, color.r, color.g, color.b);
}

// ---- Built-in tables ----

const std::vector<GradientPreset>& GradientPreset::all()
{
    // Looks store a row's position, not its name: index 2 means Ocean. Inserting or reordering
    // rows would change the gradient of saved looks, while appending leaves them alone.
    static const std::vector<GradientPreset> table{
        {QStringLiteral("Dusk"), {0.16, 0.2, 0.38}, {0.45, 0.3, 0.45}},
        {QStringLiteral("Violet"), {0.36, 0.2, 0.85}, {0.85, 0.35, 0.8}},
        {QStringLiteral("Ocean"), {0.05, 0.35, 0.65}, {0.2, 0.75, 0.8}},
        {QStringLiteral("Sunset"), {0.98, 0.45, 0.3}, {0.95, 0.75, 0.35}},
        {QStringLiteral("Mint"), {0.25, 0.7, 0.55}, {0.7, 0.9, 0.6}},
        {QStringLiteral("Rose"), {0.9, 0.4, 0.55}, {0.98, 0.7, 0.7}},
        {QStringLiteral("Graphite"), {0.12, 0.12, 0.14}, {0.32, 0.33, 0.37}},
        {QStringLiteral("Paper"), {0.93, 0.93, 0.95}, {0.82, 0.84, 0.88}},
    };
    return table;
}

// Looks store a photo's name, so rows may change places freely, but a renamed row is no longer
// found for looks saved under the old name.
const std::vector<PhotoBackground>& PhotoBackground::all()
{
    // The pictures are wallpapers that Debian ships in plasma-workspace-wallpapers and
    // mate-backgrounds, scaled to 1920 px wide; resources/Backgrounds/CREDITS says which.
    static const std::vector<PhotoBackground> table{
        {QStringLiteral("waves"), QStringLiteral("Blue waves"), QStringLiteral("Nikita Babin"),
         QStringLiteral("CC BY-SA 4.0")},
        {QStringLiteral("pink-blur"), QStringLiteral("Violet glow"), QString::fromUtf8("Risto Saukonpää"),
         QStringLiteral("LGPL-3.0")},
        {QStringLiteral("alpine-lake"), QStringLiteral("Alpine lake"), QStringLiteral("Alesya Khoteeva"),
         QStringLiteral("CC BY-SA 4.0")},
        {QStringLiteral("rainier"), QStringLiteral("Mountain lake"), QStringLiteral("Ian Hex"),
         QStringLiteral("LGPL-3.0")},
        {QStringLiteral("ocean"), QStringLiteral("Ocean"), QString::fromUtf8("Risto Saukonpää"),
         QStringLiteral("LGPL-3.0")},
        {QStringLiteral("dunes"), QStringLiteral("Sand"), QStringLiteral("Marco Cogoni"),
         QStringLiteral("GPL-2.0-or-later")},
        {QStringLiteral("forest"), QStringLiteral("Misty forest"), QString::fromUtf8("Risto Saukonpää"),
         QStringLiteral("LGPL-3.0")},
        {QStringLiteral("desert-night"), QStringLiteral("Desert night"), QStringLiteral("ruvkr"),
         QStringLiteral("CC BY-SA 4.0")},
    };
    return table;
}

std::optional<PhotoBackground> PhotoBackground::named(QStringView name)
{
    for (const PhotoBackground& photo : all())
        if (photo.name == name)
            return photo;
    return std::nullopt;
}

QString PhotoBackground::collection()
{
    return QStringLiteral("the Plasma and MATE wallpaper collections");
}

std::optional<QString> PhotoBackground::url() const
{
    // Beside the installed executable, and one folder up for programs built into a
    // subfolder of the build tree (tests/, bench/).
    const QString dir = QCoreApplication::applicationDirPath();
    // The name doubles as the file name, so a table row and its picture have to be renamed
    // together.
    const QString relative = QStringLiteral("/resources/Backgrounds/") + name + QStringLiteral(".jpg");
    for (const QString& base : {dir, dir + QStringLiteral("/..")}) {
        const QFileInfo file(base + relative);
        // The first base that has the file wins. For a program in build/tests, the second try goes
        // through build/tests/.. and canonicalFilePath() resolves it to
        // build/resources/Backgrounds/waves.jpg. The check comes first because canonicalFilePath()
        // is empty for a file that does not exist.
        if (file.isFile())
            return file.canonicalFilePath();
    }
    return std::nullopt;
}

// ---- Background ----

namespace {

// Must follow the order of BackgroundKind::Case, as toJson() picks the name by the variant's
// index: 4 is CustomGradient and "customGradient". These texts are also the keys in saved files.
constexpr std::array<QStringView, 8> caseNames{u"recorded", u"none",  u"wallpaper", u"gradient",
                                               u"customGradient", u"color", u"image",  u"photo"};

// A gradient's stored row: a whole number within the table reads as itself (1.5 still fails),
// one beyond it as the nearest row, as the gradient picker offers no other.
std::int64_t gradientRow(const json::Value& v)
{
    // With eight rows the range is 0 to 7.
    const ControlRange rows{0, double(GradientPreset::all().size() - 1)};
    const double row = rows.read(v, 0);
    // A difference means the range moved the number: 12 becomes 7 and -3 becomes 0. A fraction
    // beyond the end, such as 7.5, is also moved and reads as 7.
    if (row != v.raw().toDouble())
        return static_cast<std::int64_t>(row);
    // Only numbers already in range get here, so 3 reads as 3 and 1.5 fails the conversion.
    return v.toInteger<std::int64_t>();
}

} // namespace

QString BackgroundKind::label() const
{
    // There is one overload per case and no catch-all, so a case added to the variant does not
    // compile until it is given a text here.
    struct Visitor {
        QString operator()(const Recorded&) const { return QStringLiteral("As recorded"); }
        QString operator()(const None&) const { return QStringLiteral("None"); }
        QString operator()(const Wallpaper&) const { return QStringLiteral("Wallpaper"); }
        QString operator()(const Gradient& g) const
        {
            const auto& table = GradientPreset::all();
            // An index set in memory is not limited to the table, hence the check: 2 gives
            // "Ocean", 8 gives "Gradient". The test for a negative value has to precede the cast,
            // which would turn it into a huge unsigned number.
            if (g.index >= 0 && g.index < static_cast<std::int64_t>(table.size()))
                return table[static_cast<std::size_t>(g.index)].name;
            return QStringLiteral("Gradient");
        }
        QString operator()(const CustomGradient&) const { return QStringLiteral("Custom gradient"); }
        QString operator()(const Color&) const { return QStringLiteral("Colour"); }
        QString operator()(const Image&) const { return QStringLiteral("Picture"); }
        QString operator()(const Photo& p) const
        {
            // A stored name need not be in the table, since reading does not check it.
            if (const auto photo = PhotoBackground::named(p.name))
                return photo->title;
            return QStringLiteral("Photo");
        }
    };
    return std::visit(Visitor{}, value);
}

QString BackgroundKind::menuName() const
{
    if (is<Recorded>() || is<None>() || is<Wallpaper>())
        return QStringLiteral("Wallpaper");
    return label();
}

BackgroundKind BackgroundKind::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    // For {"gradient": {"index": 2}} the name is "gradient" and the values are the inner object. A
    // new case needs its name in this list and a branch below.
    const json::Case c =
        d.singleCase({caseNames[0], caseNames[1], caseNames[2], caseNames[3], caseNames[4], caseNames[5],
                      caseNames[6], caseNames[7]});
    const json::Decoder& v = c.values;
    if (c.name == u"recorded")
        return recorded();
    if (c.name == u"none")
        return none();
    if (c.name == u"wallpaper")
        return wallpaper();
    if (c.name == u"gradient")
        return gradient(v.required(u"index", gradientRow));
    if (c.name == u"customGradient")
        return customGradient(v.required<RGB>(u"from"), v.required<RGB>(u"to"));
    if (c.name == u"color")
        return color(v.required<RGB>(u"_0"));
    if (c.name == u"image")
        return image(v.required<QString>(u"path"));
    // No test is needed, as "photo" is the only listed name left. A listed name without its own
    // branch would end up here and be read as a photo.
    return photo(v.required<QString>(u"name"));
}

QJsonValue BackgroundKind::toJson() const
{
    // Cases without values give an empty object, so the wallpaper is stored as {"wallpaper": {}}
    // and the case name alone carries the meaning.
    struct Visitor {
        QJsonObject operator()(const Recorded&) const { return {}; }
        QJsonObject operator()(const None&) const { return {}; }
        QJsonObject operator()(const Wallpaper&) const { return {}; }
        QJsonObject operator()(const Gradient& g) const { return json::Encoder().set("index", g.index).object(); }
        QJsonObject operator()(const CustomGradient& g) const
        {
            return json::Encoder().set("from", g.from).set("to", g.to).object();
        }
        QJsonObject operator()(const Color& c) const { return json::Encoder().set("_0", c.color).object(); }
        QJsonObject operator()(const Image& i) const { return json::Encoder().set("path", i.path).object(); }
        QJsonObject operator()(const Photo& p) const { return json::Encoder().set("name", p.name).object(); }
    };
    const QString name = caseNames[value.index()].toString();
    return json::caseObject(name, std::visit(Visitor{}, value));
}

std::size_t qHash(const BackgroundKind& kind, std::size_t seed) noexcept
{
    struct Visitor {
        std::size_t seed;
        std::size_t operator()(const BackgroundKind::Recorded&) const { return seed; }
        std::size_t operator()(const BackgroundKind::None&) const { return seed; }
        std::size_t operator()(const BackgroundKind::Wallpaper&) const { return seed; }
        std::size_t operator()(const BackgroundKind::Gradient& g) const { return qHashMulti(seed, g.index); }
        std::size_t operator()(const BackgroundKind::CustomGradient& g) const
        {
            return qHashMulti(seed, g.from, g.to);
        }
        std::size_t operator()(const BackgroundKind::Color& c) const { return qHashMulti(seed, c.color); }
        std::size_t operator()(const BackgroundKind::Image& i) const { return qHashMulti(seed, i.path); }
        std::size_t operator()(const BackgroundKind::Photo& p) const { return qHashMulti(seed, p.name); }
    };
    // The case index is mixed into the seed first. Without it the three cases without values would
    // all hash alike, and so would an image and a photo holding the same text.
    return std::visit(Visitor{qHashMulti(seed, kind.value.index())}, kind.value);
}

// ---- Card and look ----

CardStyle CardStyle::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    // Takes the defaults from the member initialisers, so they are stated in one place. A missing
    // padding becomes 0.07, and one of 0.5 is held to 0.2.
    const CardStyle standard;
    // Held to the sliders' ranges: the drawing's cost grows with the card's geometry, and a
    // hand-edited padding of 50 would otherwise ask it for a shadow gigabytes large.
    return {paddings.read(d.member(u"padding"), standard.padding), radii.read(d.member(u"radius"), standard.radius),
            shadows.read(d.member(u"shadow"), standard.shadow), d.optional<bool>(u"device").value_or(standard.device)};
}

QJsonValue CardStyle::toJson() const
{
    return json::Encoder().set("padding", padding).set("radius", radius).set("shadow", shadow).set("device", device).value();
}

std::size_t qHash(const CardStyle& card, std::size_t seed) noexcept
{
    // Equality compares these same four members, so equal cards hash alike. A member that equality
    // ignored must not be added here, or equal cards could get different hashes.
    return qHashMulti(seed, card.padding, card.radius, card.shadow, card.device);
}

namespace {

// One member of a look, or its default when it is missing, null or cannot be read.
template <class T, class F>
T lenientMember(const json::Decoder& d, QStringView key, T fallback, F&& read)
{
    // A missing or null member leaves the optional empty and an unreadable one throws; both end at
    // the fallback. Only decoding errors are absorbed, and any other exception passes on to the
    // caller.
    try {
        if (const auto member = d.optional(key, std::forward<F>(read)))
            return *member;
    } catch (const json::DecodingError&) {
    }
    return fallback;
}

} // namespace

LookStyle LookStyle::fromJson(const QJsonValue& value)
{
    // Made outside lenientMember(), so a value that is not an object fails the whole look instead
    // of quietly giving the defaults.
    const json::Decoder d(value);
    const LookStyle defaults;
    LookStyle look;
    look.background = lenientMember(d, u"background", defaults.background,
                                    [](const json::Value& v) { return v.as<BackgroundKind>(); });
    // The card is kept or dropped as a whole: a "device" of "yes" fails CardStyle::fromJson(), and
    // the padding stored beside it is lost too, while the zoom speed is still read.
    look.card = lenientMember(d, u"card", defaults.card, [](const json::Value& v) { return v.as<CardStyle>(); });
    // A text that fromRaw() does not know, such as "turbo", ends as the default, medium.
    look.zoomSpeed = lenientMember(d, u"zoomSpeed", defaults.zoomSpeed,
                                   [](const json::Value& v) { return v.toRawEnum(&fromRaw<ZoomSpeed>); });
    look.motionBlur = lenientMember(d, u"motionBlur", defaults.motionBlur,
                                    [](const json::Value& v) { return v.toRawEnum(&fromRaw<MotionBlur>); });
    return look;
}

QJsonValue LookStyle::toJson() const
{
    // Speed and blur are stored as their raw texts, so reordering the enumerators does not alter
    // the meaning of saved looks.
    return json::Encoder()
        .set("background", background)
        .set("card", card)
        .set("zoomSpeed", rawValue(zoomSpeed))
        .set("motionBlur", rawValue(motionBlur))
        .value();
}

std::size_t qHash(const LookStyle& look, std::size_t seed) noexcept
{
    return qHashMulti(seed, look.background, look.card, static_cast<int>(look.zoomSpeed),
                      static_cast<int>(look.motionBlur));
}

} // namespace kestrine
