#include "core/render/CaptionBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrine {
namespace {

// The editor's limits.
std::vector<Caption> group(const std::vector<CaptionWord>& words)
{
    return CaptionBuilder::group(words, 32, 6, 3.0, 0.6, 0.8);
}

std::vector<QString> texts(const std::vector<Caption>& captions)
{
    std::vector<QString> result;
    for (const Caption& c : captions)
        result.push_back(c.text);
    return result;
}

TEST(CaptionBuilder, ASentenceEndBreaksAndShortCuesGrowToTheMinimum)
{
    const auto captions = group({{"Hello", 0.0, 0.4}, {"there.", 0.5, 0.9}, {"Next", 1.0, 1.3}});
    ASSERT_EQ(captions.size(), 2u);
    // The gap 1.0 − 0.9 is under 0.3 s, so the first cue runs up to the next.
    EXPECT_EQ(captions[0], (Caption{0.0, 1.0, "Hello there."}));
    EXPECT_EQ(captions[1], (Caption{1.0, 1.8, "Next"}));

    for (const char* end : {"yes!", "why?"}) {
        const auto asked = group({{end, 0.0, 0.3}, {"then", 0.4, 0.6}});
        EXPECT_EQ(asked.size(), 2u) << end;
    }
    // A full stop in the middle of a word does not count.
    EXPECT_EQ(group({{"3.5", 0.0, 0.3}, {"kg", 0.4, 0.6}}).size(), 1u);
}

TEST(CaptionBuilder, APauseBreaksOnlyWhenLongerThanThePauseBreak)
{
    struct Case {
        double lastEnd, nextStart;
        std::size_t cues;
    };
    const Case cases[] = {
        {0.25, 0.85, 1}, // exactly 0.6
        {0.25, 0.86, 2}, // 0.61
        {1.0, 1.6, 2},   // 1.6 − 1.0 is a little more than 0.6 in floating point
    };
    for (const Case& c : cases) {
        const auto captions = group({{"one", c.lastEnd - 0.2, c.lastEnd}, {"two", c.nextStart, c.nextStart + 0.2}});
        EXPECT_EQ(captions.size(), c.cues) << c.lastEnd << " → " << c.nextStart;
    }
}

TEST(CaptionBuilder, SixWordsThirtyTwoCharactersAndThreeSecondsAtMost)
{
    // Seven short words within 3 s and 32 characters: six and one.
    std::vector<CaptionWord> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back({QString("w%1").arg(i), 0.3 * i, 0.3 * i + 0.2});
    EXPECT_EQ(texts(group(seven)), (std::vector<QString>{"w0 w1 w2 w3 w4 w5", "w6"}));

    // "aaaaaaaaaaaaaaa bbbbbbbbbbbbbbbb" is 32 characters; one more breaks before the word.
    const QString a(15, 'a');
    EXPECT_EQ(group({{a, 0, 0.2}, {QString(16, 'b'), 0.3, 0.5}}).size(), 1u);
    EXPECT_EQ(texts(group({{a, 0, 0.2}, {QString(17, 'b'), 0.3, 0.5}})),
              (std::vector<QString>{a, QString(17, 'b')}));
    // Characters as a reader counts them: e and a combining accent are one.
    const QString accented = QString(15, 'b') + QString::fromUtf8("e\u0301");
    EXPECT_EQ(group({{a, 0, 0.2}, {accented, 0.3, 0.5}}).size(), 1u);

    // From the first start to the new word's end: exactly 3.0 s stays, more breaks.
    EXPECT_EQ(group({{"a", 0, 0.5}, {"b", 1.0, 1.5}, {"c", 2.0, 3.0}}).size(), 1u);
    EXPECT_EQ(group({{"a", 0, 0.5}, {"b", 1.0, 1.5}, {"c", 2.0, 3.05}}).size(), 2u);
}

TEST(CaptionBuilder, BlankWordsAreDroppedAndTextsKeptAsRecognised)
{
    const auto captions = group({{"Hello", 0, 0.3}, {"   ", 0.35, 0.4}, {"\n\t", 0.4, 0.45}, {" world", 0.5, 0.9}});
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0].text, "Hello  world");
    EXPECT_TRUE(group({{" ", 0, 1}, {"", 1, 2}}).empty());
    EXPECT_TRUE(group({}).empty());
}

TEST(CaptionBuilder, EndsCloseSmallGapsAndNeverRunIntoTheNextCue)
{
    // Two cues overlapping after the minimum extension: the first ends at the second's start.
    const auto overlapping = group({{"Stop.", 0.0, 0.2}, {"Go", 0.5, 0.7}});
    ASSERT_EQ(overlapping.size(), 2u);
    EXPECT_EQ(overlapping[0].end, 0.5);
    EXPECT_EQ(overlapping[1].end, 1.3);
    // A gap of 0.3 s or more stays open; starts never move.
    const auto apart = group({{"Stop.", 0.0, 1.0}, {"Go", 1.4, 2.5}});
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0].end, 1.0);
    EXPECT_EQ(apart[1].start, 1.4);
    EXPECT_EQ(apart[1].end, 2.5);
}

TEST(CaptionBuilder, ActiveIsTheFirstCueShowingAtTheTime)
{
    const std::vector<Caption> captions{{0, 1, "a"}, {1, 2, "b"}, {1.5, 3, "c"}};
    EXPECT_EQ(CaptionBuilder::active(captions, 0)->text, "a");
    EXPECT_EQ(CaptionBuilder::active(captions, 1)->text, "b"); // ends are not shown
    EXPECT_EQ(CaptionBuilder::active(captions, 1.7)->text, "b");
    EXPECT_EQ(CaptionBuilder::active(captions, 2)->text, "c");
    EXPECT_FALSE(CaptionBuilder::active(captions, 3));
    EXPECT_FALSE(CaptionBuilder::active(captions, -0.1));
}

TEST(CaptionBuilder, SubRipTextIsExact)
{
    const std::vector<Caption> one{{3661.5, 3662.0, "Hello there."}};
    EXPECT_EQ(CaptionBuilder::srt(one, 0), "1\n01:01:01,500 --> 01:01:02,000\nHello there.\n");
    EXPECT_EQ(CaptionBuilder::srt(one, 5000), "1\n00:00:00,000 --> 00:00:00,000\nHello there.\n");

    const std::vector<Caption> two{{10.0625, 11.25, "first"}, {12, 360000.999, "second"}};
    EXPECT_EQ(CaptionBuilder::srt(two, 10),
              "1\n00:00:00,063 --> 00:00:01,250\nfirst\n\n2\n00:00:02,000 --> 99:59:50,999\nsecond\n");
    EXPECT_EQ(CaptionBuilder::srt({}, 0), "");
    // A time that is not a number is written as zero rather than garbage.
    EXPECT_EQ(CaptionBuilder::srt({{std::nan(""), 1, "x"}}, 0), "1\n00:00:00,000 --> 00:00:01,000\nx\n");
}

TEST(CaptionBuilder, IdIsTheStartInWholeMilliseconds)
{
    EXPECT_EQ((Caption{1.2345, 2, ""}).id(), 1234);
    EXPECT_EQ((Caption{0.0009, 2, ""}).id(), 0);
    EXPECT_EQ((Caption{-0.5009, 2, ""}).id(), -500);
}

} // namespace
} // namespace kestrine
