#pragma once
// The order a file manager lists names in: letters without regard to case, and runs of digits
// by their value, so "Notes 9" comes before "Notes 10". The same in every locale.
#include <QStringView>

namespace kestrine::platform::StandardOrder {

// Below 0 when `a` comes first, above 0 when `b` does, 0 when neither.
int compare(QStringView a, QStringView b);

} // namespace kestrine::platform::StandardOrder
