/*
 * Pins the text formatByteCount gives at points where rounding, unit or plural changes, including
 * both ends of qint64.
 */
#include "platform/foundation/ByteCount.h"

#include <gtest/gtest.h>

#include <limits>

using kestrine::platform::formatByteCount;

TEST(ByteCount, TableOfEdges)
{
    // Units step by 1000. KB has no decimals, MB at most one, GB and up at most two, with trailing
    // zeros dropped: 1.999 GB rounds to 2.00 and reads "2 GB". The magnitude of the smallest
    // qint64 does not fit in a qint64, so a plain negation there would overflow.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"}, // 999.5 KB rounds to 1000 KB: the next unit
        {999'999, "1 MB"},
        {1'000'000, "1 MB"},
        {1'049'999, "1 MB"},
        {1'050'000, "1.1 MB"},
        {1'200'000, "1.2 MB"},
        {999'949'999, "999.9 MB"},
        {999'950'000, "1 GB"},
        {1'000'000'000, "1 GB"},
        {1'200'000'000, "1.2 GB"},
        {1'234'567'890, "1.23 GB"},
        {1'250'000'000, "1.25 GB"},
        {1'999'000'000, "2 GB"},
        {2'000'000'000, "2 GB"},
        {2'147'483'648, "2.15 GB"},
        {214'000'000'000, "214 GB"},
        {999'995'000'000, "1 TB"},
        {1'500'000'000'000, "1.5 TB"},
        {3'210'000'000'000'000, "3.21 PB"},
        {std::numeric_limits<qint64>::max(), "9.22 EB"},
        {-1, "-1 byte"},
        {-512, "-512 bytes"},
        {-1'200'000'000, "-1.2 GB"},
        {std::numeric_limits<qint64>::min(), "-9.22 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatByteCount(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}
