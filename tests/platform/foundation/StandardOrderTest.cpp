/*
 * Checks the order of names as a reader expects it: letters compare without case, and a run of
 * digits compares as one number, so "Notes 9" comes before "Notes 10".
 */
#include "platform/foundation/StandardOrder.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

using kestrine::platform::StandardOrder::compare;

TEST(StandardOrder, LettersWithoutCaseAndDigitsByValue)
{
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"Notes 9", "Notes 10", -1},
        {"notes 9", "Notes 10", -1},
        {"Notes 10", "notes 9", 1},
        {"apple", "Banana", -1},
        {"Apple", "apple", 0},
        {"v2.10", "v2.9", 1},
        {"file007", "file7", 0},
        {"file007", "file8", -1},
        {"a", "a1", -1},
        {"", "a", -1},
        {"Écran", "écran", 0},
        {"x99999999999999999999", "x100000000000000000000", -1}, // beyond any integer type
    };
    for (const auto& c : cases) {
        const int got = compare(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // Reduces the result to -1, 0 or 1, since only its sign matters: a result of 5 gives 1 - 0
        // = 1.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " / " << c.b;
    }
}

} // namespace
