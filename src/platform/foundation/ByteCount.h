#pragma once
// A byte count as the user reads it ("1.2 GB free"), in decimal units of 1000.
//
// The rule, fixed here once:
// - 0 is "Zero KB"; 1 is "1 byte"; 2 to 999 are "N bytes".
// - From 1000 on the largest unit the count reaches: KB, MB, GB, TB, PB, EB (steps of 1000).
//   KB show no decimals, MB one, GB and above two; halves round up and trailing zeros go
//   ("1 KB", "1.2 MB", "2 GB", "1.25 GB").
// - A count that rounds to 1000 of its unit is shown in the next one (999,999 bytes is
//   "1 MB", 999,950,000 bytes "1 GB"), so no unit ever shows 1000 or more.
// - Negative counts are the same text after a "-".
// - The decimal separator is always "." whatever the user's locale, like the program's other
//   English texts.
#include <QString>

namespace kestrine::platform {

QString formatByteCount(qint64 bytes);

} // namespace kestrine::platform
