#include "core/look/Cursor.h"

#include "platform/foundation/Json.h"

namespace kestrine {

namespace json = platform::json;

QString CursorStyle::label(ClickEffect effect)
{
    switch (effect) {
    case ClickEffect::none:
        return QStringLiteral("None");
    case ClickEffect::ring:
        return QStringLiteral("Ring");
    case ClickEffect::pulse:
        return QStringLiteral("Pulse");
    }
    return {};
}

QString CursorStyle::rawValue(ClickEffect effect)
{
    switch (effect) {
    case ClickEffect::none:
        return QStringLiteral("none");
    case ClickEffect::ring:
        return QStringLiteral("ring");
    case ClickEffect::pulse:
        return QStringLiteral("pulse");
    }
    return {};
}

std::optional<CursorStyle::ClickEffect> CursorStyle::clickEffect(QStringView raw)
{
    for (ClickEffect effect : clickEffects) {
        if (raw == rawValue(effect))
            return effect;
    }
    return std::nullopt;
}

CursorStyle CursorStyle::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    const CursorStyle defaults;
    CursorStyle style;
    // Held to what the controls offer: a hand-edited file cannot make the pointer larger, or
    // its motion more smoothed, than the look controls can.
    style.size = sizes.read(d.member("size"), defaults.size);
    style.smoothing = smoothings.read(d.member("smoothing"), defaults.smoothing);
    // A pointer effect this version does not know (or a damaged one) is not worth losing the
    // whole style, or the file around it, over: it reads as the default effect.
    const QJsonValue click = d.member("click").raw();
    style.click = click.isString() ? clickEffect(click.toString()).value_or(defaults.click) : defaults.click;
    style.clickSound = d.optional<bool>("clickSound").value_or(defaults.clickSound);
    style.hideWhenIdle = d.optional<bool>("hideWhenIdle").value_or(defaults.hideWhenIdle);
    return style;
}

QJsonValue CursorStyle::toJson() const
{
    return json::Encoder()
        .set("size", size)
        .set("smoothing", smoothing)
        .set("click", rawValue(click))
        .set("clickSound", clickSound)
        .set("hideWhenIdle", hideWhenIdle)
        .value();
}

CursorShape CursorShape::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    return {d.required<int>("id"), d.required<QSizeF>("size"), d.required<QPointF>("hotSpot")};
}

QJsonValue CursorShape::toJson() const
{
    return json::Encoder().set("id", id).set("size", size).set("hotSpot", hotSpot).value();
}

} // namespace kestrine
