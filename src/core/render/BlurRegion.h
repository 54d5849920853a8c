#pragma once
// A rectangle of the picture hidden for a span of source time, by blurring or pixelating it.
// The editor adds regions by hand and from its scan for sensitive text and saves them with
// the edit; previews and exports draw them with BlurFilter.
//
// JSON: {"id", "start", "end", "rect": [[x, y], [w, h]], "style": "blur" | "pixelate"} and
// "found" only when present. Every member but "found" is required; any other style text fails.
#include <QJsonValue>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <array>
#include <optional>

namespace kestrine {

struct BlurRegion {
    enum class Style { blur, pixelate };
    // Every style, in the order of the editor's style menu.
    static constexpr std::array<Style, 2> styles{Style::blur, Style::pixelate};
    // "Blur", "Pixelate".
    static QString label(Style style);
    // The stored text: "blur", "pixelate".
    static QString rawValue(Style style);
    // The style stored as `raw` (exact); none for any other text.
    static std::optional<Style> styleFromRaw(QStringView raw);

    QUuid id;
    double start = 0; // source seconds; active for start <= t < end
    double end = 0;
    QRectF rect;      // normalised to the frame, origin top left, y downwards
    Style style = Style::blur;
    std::optional<QString> found; // the kind of sensitive text the scan found here; none when added by hand

    bool isActive(double t) const { return start <= t && t < end; }

    // Throws platform::json::DecodingError.
    static BlurRegion fromJson(const QJsonValue& json);
    // Throws platform::json::EncodingError for a non-finite number.
    QJsonValue toJson() const;

    // Exact comparison of every field (Qt's own rectangle comparison is fuzzy).
    friend bool operator==(const BlurRegion& a, const BlurRegion& b)
    {
        return a.id == b.id && a.start == b.start && a.end == b.end && a.rect.x() == b.rect.x()
            && a.rect.y() == b.rect.y() && a.rect.width() == b.rect.width() && a.rect.height() == b.rect.height()
            && a.style == b.style && a.found == b.found;
    }
};

} // namespace kestrine
