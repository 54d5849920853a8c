#pragma once
// How the drawn pointer looks (CursorStyle) and one system pointer picture seen during a take
// (CursorShape), with their JSON forms as they are stored in timelines, presets and saved edits.
#include "core/look/ControlRange.h"

#include <QJsonValue>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kestrine {

struct CursorStyle {
    // The effect drawn around the pointer at each click.
    enum class ClickEffect { none, ring, pulse };
    // Every effect, in the order the look controls offer them.
    static constexpr std::array<ClickEffect, 3> clickEffects{ClickEffect::none, ClickEffect::ring, ClickEffect::pulse};
    // "None", "Ring", "Pulse".
    static QString label(ClickEffect effect);
    // The stored text: "none", "ring", "pulse".
    static QString rawValue(ClickEffect effect);
    // The effect stored as `raw` (exact, case-sensitive); none for any other text.
    static std::optional<ClickEffect> clickEffect(QStringView raw);

    double size = 1.5;      // multiple of the system pointer's own size
    double smoothing = 0.65; // 0 follows the mouse exactly; larger smooths more
    ClickEffect click = ClickEffect::ring;
    bool clickSound = false;   // exports mix a click sound in at each click
    bool hideWhenIdle = false; // the pointer fades out when it stays still

    static constexpr ControlRange sizes{1, 3};      // what the size control offers
    static constexpr ControlRange smoothings{0, 1}; // the smoothing control's first and last step
    static constexpr double idleDelay = 2;        // seconds still before the idle fade starts
    static constexpr double idleFade = 0.35;      // seconds of the idle fade
    static constexpr double clickDuration = 0.45; // seconds a click effect lives
    static constexpr double pressDuration = 0.2;  // seconds of the squeeze on a click
    // The pointer at its own size, unsmoothed, without effects.
    static const CursorStyle plain;

    friend bool operator==(const CursorStyle&, const CursorStyle&) = default;

    // An object whose members each fall back to their default when missing or null; "click"
    // also falls back for any value it cannot read. "size" and "smoothing" are held to
    // `sizes` and `smoothings` (a non-finite number gives the default). Throws
    // json::DecodingError for a value that is not an object or a member of another type.
    static CursorStyle fromJson(const QJsonValue& json);
    // All five members; throws json::EncodingError for a non-finite number.
    QJsonValue toJson() const;
};

inline constexpr CursorStyle CursorStyle::plain{1, 0, ClickEffect::none, false, false};

struct CursorShape {
    int id = 0;      // number within its take, in order of first sight from 0
    QSizeF size;     // the picture's size in points
    QPointF hotSpot; // in points from the picture's top-left corner, y downwards

    // Exact comparison (Qt's own geometry comparison is fuzzy).
    friend bool operator==(const CursorShape& a, const CursorShape& b)
    {
        return a.id == b.id && a.size.width() == b.size.width() && a.size.height() == b.size.height() &&
               a.hotSpot.x() == b.hotSpot.x() && a.hotSpot.y() == b.hotSpot.y();
    }

    // {"id": integer, "size": [w, h], "hotSpot": [x, y]}, all required; throws
    // json::DecodingError otherwise.
    static CursorShape fromJson(const QJsonValue& json);
    QJsonValue toJson() const;
};

} // namespace kestrine
