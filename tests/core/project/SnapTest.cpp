#include "core/project/Snap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using kestrine::Snap::snap;

TEST(Snap, PullsOntoTheNearestPointWithinTheTolerance)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        std::vector<double> points;
        double tolerance;
        double expected;
    };
    const Case cases[] = {
        {2, {1, 3}, 1, 1},          // a tie goes to the first point; the tolerance is inclusive
        {2, {3, 1}, 1, 3},
        {2, {5}, 1, 2},             // too far
        {2, {}, 1, 2},              // no points
        {2, {1.5, 2.6, 1.9}, 0.5, 1.9},
        {2, {1.8, 2.2}, 0.1, 2},    // both outside the tolerance
        {2, {nan, 2.1}, 0.5, 2.1},  // a point that is not a number hides nothing
        {nan, {1, 2}, 0.5, nan},
    };
    for (const Case& c : cases) {
        const double snapped = snap(c.value, c.points, c.tolerance);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(snapped));
        else
            EXPECT_EQ(snapped, c.expected) << c.value << " tolerance " << c.tolerance;
    }
}
