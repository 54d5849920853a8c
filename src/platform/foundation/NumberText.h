#pragma once
// Numbers written as text by people and by other programs (settings files, command lines): the
// whole text must be one finite number in the C locale's form, with no blank, sign of a unit or
// other character around it; anything else is no number.
#include <QStringView>

#include <optional>

namespace kestrine::platform {

// "5", "-0.25", "1e3" are numbers; " 5", "5s", "1,5", "0x10", "inf", "nan" and "" are not.
std::optional<double> readNumber(QStringView text);

} // namespace kestrine::platform
