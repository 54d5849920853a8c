#pragma once
// What a composed recording looks like around the screen picture: the background behind the
// card, the card itself, the zoom camera's speed and the export's motion blur. Plain values,
// with their display texts and their JSON form (the presets file and saved edits embed them).
#include "core/look/ControlRange.h"

#include <QColor>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kestrine::platform::image {
struct Color;
}

namespace kestrine {

// ---- Zoom speed ----

// How fast the zoom camera follows level and centre; stored as its raw text.
enum class ZoomSpeed { slow, medium, fast };

inline constexpr std::array<ZoomSpeed, 3> allZoomSpeeds{ZoomSpeed::slow, ZoomSpeed::medium, ZoomSpeed::fast};

// "slow", "medium", "fast".
QString rawValue(ZoomSpeed speed);
// "Slow", "Medium", "Fast".
QString label(ZoomSpeed speed);
// Rate of the critically damped spring of the zoom camera, 1/s.
double omega(ZoomSpeed speed);

// ---- Motion blur ----

// How much motion blur an export adds; stored as its raw text.
enum class MotionBlur { off, low, medium, high };

inline constexpr std::array<MotionBlur, 4> allMotionBlurs{MotionBlur::off, MotionBlur::low, MotionBlur::medium,
                                                          MotionBlur::high};

// "off", "low", "medium", "high".
QString rawValue(MotionBlur blur);
// "Off", "Low", "Medium", "High".
QString label(MotionBlur blur);
// Fraction of an output frame the virtual shutter stays open; 0 means one sample per frame.
double shutter(MotionBlur blur);

// The case whose raw text is exactly `raw`, or none. `fromRaw<ZoomSpeed>(u"fast")`.
template <class E>
std::optional<E> fromRaw(QStringView raw);
template <>
std::optional<ZoomSpeed> fromRaw<ZoomSpeed>(QStringView raw);
template <>
std::optional<MotionBlur> fromRaw<MotionBlur>(QStringView raw);

// ---- Colours and the built-in tables ----

// A colour as three sRGB components, 0 to 1.
struct RGB {
    double r = 0;
    double g = 0;
    double b = 0;

    // The colour in sRGB with alpha 1, for the picture graph's filters.
    platform::image::Color ciColor() const;
    // The colour in sRGB with alpha 1, for drawing with Qt.
    QColor cgColor() const;

    static constexpr ControlRange components{0, 1}; // what a colour well gives

    // {"r", "g", "b"}, all three required, each held to `components` (a non-finite one is 0).
    static RGB fromJson(const QJsonValue& json);
    QJsonValue toJson() const;

    friend bool operator==(const RGB&, const RGB&) = default;
};
std::size_t qHash(const RGB& color, std::size_t seed = 0) noexcept;

// A built-in two-colour gradient.
struct GradientPreset {
    QString name;
    RGB from;
    RGB to;

    // The eight built-in gradients; a gradient background names a row by its position.
    static const std::vector<GradientPreset>& all();

    friend bool operator==(const GradientPreset&, const GradientPreset&) = default;
};

// A built-in background photo: `name` is its picture file's base name among the program's
// resources and the value a photo background stores; `photographer` and `license` credit it.
struct PhotoBackground {
    QString name;
    QString title;
    QString photographer;
    QString license;

    // The eight built-in photos, in the order the menus list them.
    static const std::vector<PhotoBackground>& all();
    // The first row whose name equals `name` exactly (case-sensitive).
    static std::optional<PhotoBackground> named(QStringView name);
    // The collections the photos come from, for the credit line under them.
    static QString collection();

    // The picture file "Backgrounds/<name>.jpg" among the resources beside the executable
    // (or in the build tree, for test programs one folder below it); none when it is missing.
    std::optional<QString> url() const;

    friend bool operator==(const PhotoBackground&, const PhotoBackground&) = default;
};

// ---- Background ----

// What lies behind the card. The cases are numbered in declaration order (the variant's
// index), which is also the order hashing feeds them in.
struct BackgroundKind {
    struct Recorded {
        friend bool operator==(const Recorded&, const Recorded&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Wallpaper {
        friend bool operator==(const Wallpaper&, const Wallpaper&) = default;
    };
    struct Gradient {
        std::int64_t index = 0; // a row of GradientPreset::all(), not limited to it
        friend bool operator==(const Gradient&, const Gradient&) = default;
    };
    struct CustomGradient {
        RGB from;
        RGB to;
        friend bool operator==(const CustomGradient&, const CustomGradient&) = default;
    };
    struct Color {
        RGB color;
        friend bool operator==(const Color&, const Color&) = default;
    };
    struct Image {
        QString path;
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct Photo {
        QString name; // a PhotoBackground name
        friend bool operator==(const Photo&, const Photo&) = default;
    };

    using Case = std::variant<Recorded, None, Wallpaper, Gradient, CustomGradient, Color, Image, Photo>;
    Case value;

    static BackgroundKind recorded() { return {Recorded{}}; }
    static BackgroundKind none() { return {None{}}; }
    static BackgroundKind wallpaper() { return {Wallpaper{}}; }
    static BackgroundKind gradient(std::int64_t index) { return {Gradient{index}}; }
    static BackgroundKind customGradient(RGB from, RGB to) { return {CustomGradient{from, to}}; }
    static BackgroundKind color(RGB color) { return {Color{color}}; }
    static BackgroundKind image(QString path) { return {Image{std::move(path)}}; }
    static BackgroundKind photo(QString name) { return {Photo{std::move(name)}}; }

    template <class C>
    bool is() const noexcept
    {
        return std::holds_alternative<C>(value);
    }
    template <class C>
    const C* as() const noexcept
    {
        return std::get_if<C>(&value);
    }

    // The name shown on swatches and in lists.
    QString label() const;
    // The text of the recorder's background menu: "Wallpaper" for the three cases without
    // values, the label otherwise.
    QString menuName() const;

    // An object with exactly one member named after the case, holding the case's values
    // ("_0" for the colour, which has no label). Other keys are ignored on reading; none or
    // more than one case key fails with "Invalid number of keys found, expected one.". A
    // gradient's index beyond the table reads as its nearest row (a non-finite one as 0).
    static BackgroundKind fromJson(const QJsonValue& json);
    QJsonValue toJson() const;

    friend bool operator==(const BackgroundKind&, const BackgroundKind&) = default;
};
std::size_t qHash(const BackgroundKind& kind, std::size_t seed = 0) noexcept;

// ---- Card and look ----

// The card that holds the screen picture on the background.
struct CardStyle {
    double padding = 0.07; // margin to each edge, a fraction of the frame's shorter side
    double radius = 0.025; // corner radius, a fraction
    double shadow = 0.55;  // drop shadow strength, 0 to 1
    bool device = false;   // a device bezel instead of a plain card

    // What the card sliders offer.
    static constexpr ControlRange paddings{0, 0.2};
    static constexpr ControlRange radii{0, 0.08};
    static constexpr ControlRange shadows{0, 1};

    static CardStyle standard() { return {}; }

    // Each member missing or null takes its default; a member of the wrong type fails. The
    // numbers are held to their sliders' ranges, a non-finite one taking its default.
    static CardStyle fromJson(const QJsonValue& json);
    QJsonValue toJson() const;

    friend bool operator==(const CardStyle&, const CardStyle&) = default;
};
std::size_t qHash(const CardStyle& card, std::size_t seed = 0) noexcept;

// A look.
struct LookStyle {
    BackgroundKind background = BackgroundKind::recorded();
    CardStyle card = CardStyle::standard();
    ZoomSpeed zoomSpeed = ZoomSpeed::medium;
    MotionBlur motionBlur = MotionBlur::medium;

    // Read member by member: a member that is missing, null or unreadable takes its default
    // and the others are still read, so an old or partly damaged look still loads. Only a
    // value that is not an object fails.
    static LookStyle fromJson(const QJsonValue& json);
    QJsonValue toJson() const;

    friend bool operator==(const LookStyle&, const LookStyle&) = default;
};
std::size_t qHash(const LookStyle& look, std::size_t seed = 0) noexcept;

} // namespace kestrine
