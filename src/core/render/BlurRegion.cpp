/*
 * Converts a hidden rectangle to JSON and back, with one pair of functions fixing the style text
 * for both directions.
 */
#include "core/render/BlurRegion.h"

#include "platform/foundation/Json.h"

namespace kestrine {

namespace json = platform::json;

QString BlurRegion::label(Style s)
{
    return s == Style::pixelate ? QStringLiteral("Pixelate") : QStringLiteral("Blur");
}

QString BlurRegion::rawValue(Style s)
{
    // Everything but pixelate maps to "blur", so a new style needs its own text here or it would
    // be saved and read back as blur.
    return s == Style::pixelate ? QStringLiteral("pixelate") : QStringLiteral("blur");
}

std::optional<BlurRegion::Style> BlurRegion::styleFromRaw(QStringView raw)
{
    // Searching with rawValue() keeps reading in step with writing; a style left out of `styles`
    // could be saved but not loaded.
    for (Style s : styles)
        if (raw == rawValue(s))
            return s;
    return std::nullopt;
}

BlurRegion BlurRegion::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    BlurRegion r;
    r.id = d.required<QUuid>("id");
    r.start = d.required<double>("start");
    r.end = d.required<double>("end");
    r.rect = d.required<QRectF>("rect");
    r.style = d.required("style", json::rawEnum([](const QString& raw) { return styleFromRaw(raw); }));
    r.found = d.optional<QString>("found");
    return r;
}

QJsonValue BlurRegion::toJson() const
{
    return json::Encoder()
        .set("id", id)
        .set("start", start)
        .set("end", end)
        .set("rect", rect)
        .set("style", rawValue(style))
        .setOptional("found", found)
        .value();
}

} // namespace kestrine
