/*
 * Compares theme colours, channel by channel, with a table of fractions from 0 to 1, then checks
 * that two calls for the canvas colour return the same object.
 */
#include "app/kit/Theme.h"

#include <gtest/gtest.h>

namespace kestrine {
namespace {

TEST(Theme, TheSevenColours)
{
    const struct {
        const char* name;
        const QColor& colour;
        double red, green, blue, alpha;
    } table[] = {
        { "sidebar", Theme::sidebar(), 0.039, 0.039, 0.051, 1 },
        { "canvas", Theme::canvas(), 0.067, 0.067, 0.082, 1 },
        { "card", Theme::card(), 0.102, 0.102, 0.122, 1 },
        { "field", Theme::field(), 0.137, 0.137, 0.161, 1 },
        { "chip", Theme::chip(), 1, 1, 1, 0.08 },
        { "hairline", Theme::hairline(), 1, 1, 1, 0.07 },
        { "thumbnailBackground", Theme::thumbnailBackground(), 0, 0, 0, 0.85 },
    };
    for (const auto& c : table) {
        // The tolerance is finer than 8-bit colour: 0.039 stored as 10/255 is about 0.0392, off by
        // 0.0002, and would fail. QColor's 16-bit channels, in steps of about 0.000015, pass.
        EXPECT_NEAR(c.colour.redF(), c.red, 1e-4) << c.name;
        EXPECT_NEAR(c.colour.greenF(), c.green, 1e-4) << c.name;
        EXPECT_NEAR(c.colour.blueF(), c.blue, 1e-4) << c.name;
        EXPECT_NEAR(c.colour.alphaF(), c.alpha, 1e-4) << c.name;
    }
    // Made once and shared.
    EXPECT_EQ(&Theme::canvas(), &Theme::canvas());
}

} // namespace
} // namespace kestrine
