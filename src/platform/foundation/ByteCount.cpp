#include "platform/foundation/ByteCount.h"

#include <cstdint>
#include <iterator>

namespace kestrine::platform {

namespace {

struct Unit {
    const char* name;
    std::uint64_t size;     // bytes in one unit
    int decimals;           // fraction digits shown
    std::uint64_t tenPower; // 10 ^ decimals
};

constexpr Unit units[] = {
    {"KB", 1'000ULL, 0, 1},
    {"MB", 1'000'000ULL, 1, 10},
    {"GB", 1'000'000'000ULL, 2, 100},
    {"TB", 1'000'000'000'000ULL, 2, 100},
    {"PB", 1'000'000'000'000'000ULL, 2, 100},
    {"EB", 1'000'000'000'000'000'000ULL, 2, 100},
};

} // namespace

QString formatByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    // The magnitude as unsigned, so that the most negative count has one too.
    const std::uint64_t magnitude = bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    if (magnitude == 1)
        return sign + QStringLiteral("1 byte");
    if (magnitude < 1000)
        return sign + QString::number(magnitude) + QStringLiteral(" bytes");

    std::size_t u = 0;
    while (u + 1 < std::size(units) && magnitude >= units[u + 1].size)
        ++u;
    // The count in steps of the last shown digit, rounded half up; a result of 1000 units
    // moves to the next unit. The sum cannot overflow: magnitude <= 2^63 and the half step
    // is below 2^59.
    std::uint64_t scaled = 0;
    for (;; ++u) {
        const std::uint64_t step = units[u].size / units[u].tenPower;
        scaled = (magnitude + step / 2) / step;
        if (scaled < 1000 * units[u].tenPower || u + 1 == std::size(units))
            break;
    }
    const Unit& unit = units[u];
    QString text = QString::number(scaled / unit.tenPower);
    QString fraction = QStringLiteral("%1").arg(scaled % unit.tenPower, unit.decimals, 10, QLatin1Char('0'));
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    if (unit.decimals > 0 && !fraction.isEmpty())
        text += u'.' + fraction;
    return sign + text + u' ' + QLatin1String(unit.name);
}

} // namespace kestrine::platform
