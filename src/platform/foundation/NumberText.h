#pragma once
// Numbers written as text by people and by other programs (settings files, command lines): the
// whole text must be one finite number in the C locale's form, with no blank, sign of a unit or
// other character around it; anything else is no number.
#include <QString>
#include <QStringView>

#include <optional>

namespace kestrine::platform {

// "5", "-0.25", "1e3" are numbers; " 5", "5s", "1,5", "0x10", "inf", "nan" and "" are not.
std::optional<double> readNumber(QStringView text);

// The shortest decimal that reads back as the same double, with ".0" after a whole number:
// 2.0, 13.5, 0.1, -0.25, 1e+21. Not a number and the infinities read "nan", "inf", "-inf".
QString shortestText(double value);

// A length of time as a clock shows it: whole seconds (the fraction cut off) as "%02d:%02d" under an
// hour, else "%d:%02d:%02d". For finite seconds within a 64-bit integer.
QString formatDuration(double seconds);

} // namespace kestrine::platform
