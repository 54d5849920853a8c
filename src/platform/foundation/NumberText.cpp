#include "platform/foundation/NumberText.h"

#include <QByteArray>

#include <charconv>
#include <cstdint>
#include <cmath>

namespace kestrine::platform {

std::optional<double> readNumber(QStringView text)
{
    // Anything outside ASCII cannot be part of a C-locale number; Latin-1 turns it into a byte
    // that from_chars refuses.
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (begin == end)
        return std::nullopt;
    // from_chars takes no leading "+" or blank; "inf" and "nan" it reads, and they are refused below.
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString shortestText(double value)
{
    char text[32];
    // Without a precision to_chars gives the shortest form that reads back exactly.
    const auto [stop, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc())
        return {};
    QString result = QString::fromLatin1(text, stop - text);
    if (std::isfinite(value) && !result.contains(QLatin1Char('.')) && !result.contains(QLatin1Char('e')))
        result += QLatin1String(".0");
    return result;
}

QString formatDuration(double seconds)
{
    const auto n = static_cast<std::int64_t>(seconds);
    if (n < 3600)
        return QString::asprintf("%02lld:%02lld", static_cast<long long>(n / 60), static_cast<long long>(n % 60));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(n / 3600),
                             static_cast<long long>((n / 60) % 60), static_cast<long long>(n % 60));
}

} // namespace kestrine::platform
