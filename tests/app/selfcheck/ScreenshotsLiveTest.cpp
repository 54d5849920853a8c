// The texts and numbers of the editor picture: the printed scan state and blur list, and how its
// settings' numbers and the picture's height are read.
#include "app/selfcheck/ScreenshotsLive.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine;
using ScanState = EditorModel::ScanState;

TEST(EditorPictureText, TheScanStateByItsCaseAndValue)
{
    EXPECT_EQ(Screenshots::scanStateText(ScanState::idle()), "idle");
    EXPECT_EQ(Screenshots::scanStateText(ScanState::scanning(0.5)), "scanning(0.5)");
    // Zero keeps its decimal as a fraction, while the count in done(2) prints as a bare integer.
    EXPECT_EQ(Screenshots::scanStateText(ScanState::scanning(0)), "scanning(0.0)");
    EXPECT_EQ(Screenshots::scanStateText(ScanState::done(2)), "done(2)");
    EXPECT_EQ(Screenshots::scanStateText(ScanState::failed("x")), "failed(\"x\")");
}

TEST(EditorPictureText, TheBlursByKindAndTimesWithOneDecimal)
{
    EXPECT_EQ(Screenshots::blurListText({}), "[]");
    BlurRegion found;
    found.start = 1;
    found.end = 3.46;
    found.found = QStringLiteral("Email");
    // With no found text set, the expected entry has "-" in the kind's place.
    BlurRegion byHand;
    // 12.25 is exact in binary, so one decimal is a true tie: the expected 12.2 goes to the even
    // digit, where rounding half up would give 12.3.
    byHand.start = 12.25;
    byHand.end = 14;
    EXPECT_EQ(Screenshots::blurListText({found}), "[\"Email 1.0–3.5\"]");
    EXPECT_EQ(Screenshots::blurListText({found, byHand}), "[\"Email 1.0–3.5\", \"- 12.2–14.0\"]");
}

TEST(EditorPictureSettings, ANumberIsTheWholeTextAndAHeightOutsideItsRangeIsTheStandardOne)
{
    struct Case {
        std::optional<QString> text;
        std::optional<double> number;
        double height;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 700},
        {QString(), std::nullopt, 700},
        {"900", 900, 900},
        {"1e3", 1000, 1000},
        {"100", 100, 100},
        {"4000", 4000, 4000},
        {"99.5", 99.5, 700},
        {"4000.5", 4000.5, 700},
        {"-5", -5, 700},
        {"1e9", 1e9, 700},
        {"inf", std::nullopt, 700},
        {"nan", std::nullopt, 700},
        {" 5", std::nullopt, 700},
        {"5 ", std::nullopt, 700},
        {"abc", std::nullopt, 700},
        {"1,5", std::nullopt, 700},
    };
    for (const Case& c : cases) {
        // Keeps a missing text from being dereferenced and tells it from an empty one in a failure
        // message.
        const std::string shown = c.text ? c.text->toStdString() : "(none)";
        EXPECT_EQ(Screenshots::settingNumber(c.text), c.number) << shown;
        EXPECT_EQ(Screenshots::pictureHeight(c.text), c.height) << shown;
    }
}
