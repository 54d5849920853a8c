/*
 * Checks that shortestText writes a double with just enough digits to read back as the same value
 * through readNumber.
 */
#include "platform/foundation/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrine::platform;

TEST(NumberText, ShortestTextReadsBackWithAPointAfterWholeNumbers)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.0, "2.0"},     {13.5, "13.5"},   {0.1, "0.1"},     {-0.25, "-0.25"}, {0.0, "0.0"},
        {900.0, "900.0"}, {0.1 + 0.2, "0.30000000000000004"}, {1e21, "1e+21"},  {1e-7, "1e-07"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortestText(c.value), QString::fromLatin1(c.text)) << c.text;
        // Infinity is written as "inf", but readNumber accepts finite numbers only, so it has no
        // way back.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(readNumber(shortestText(c.value)), c.value) << c.text;
        }
    }
}
