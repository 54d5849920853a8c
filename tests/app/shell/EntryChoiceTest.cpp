/*
 * Checks how command-line words are turned into a choice of routine, its arguments and a number of
 * seconds. A table feeds argument lists to choose and compares the whole result, a second test
 * tries every option's own word, and a third reads seconds by themselves. The table shows the
 * rules at work: rows are tried in a fixed order, whatever the order of the words, and a row whose
 * required arguments are missing is passed over for the next one.
 */
#include "app/shell/Entry.h"

#include <QDir>
#include <gtest/gtest.h>

#include <optional>

namespace kestrine::Entry {
namespace {

// Builds the expected path from the system's temporary folder, so the table holds wherever that
// folder lies.
QString temp(const char* name) { return QDir::temp().filePath(QString::fromLatin1(name)); }

// With "--probe-device-screen d --check-cut-drag m" the cut-drag row comes earlier, so it wins and
// takes "m", the word after its own. With "--smoke-test 5s t.mov" the unreadable "5s" still fills
// the place of the seconds: they fall back to 20 and "t.mov" stays the output.
TEST(EntryChoice, PicksTheFirstRowThatApplies)
{
    const struct {
        const char* what;
        QStringList arguments; // after the program's path
        // No value means that no row applies. Rows that leave out the seconds expect the default
        // of Choice, and this is compared as well, so a choice without seconds must not set them.
        std::optional<Choice> want;
    } cases[] = {
        { "no argument: the windowed application", {}, std::nullopt },
        { "an unknown word", { "--help" }, std::nullopt },
        { "another case is another word", { "--List-Devices" }, std::nullopt },
        { "no = forms", { "--list-devices=1" }, std::nullopt },
        { "no abbreviations", { "--smoke" }, std::nullopt },
        { "a missing required argument skips the row, then nothing applies", { "--render-library" }, std::nullopt },
        { "the library rendering without its picture gives way to the mode-tab check",
            { "--check-mode-tab", "--render-library" }, Choice { Option::checkModeTab, {} } },
        { "arguments are taken positionally, option words too",
            { "--check-editor", "--check-mode-tab" }, Choice { Option::checkEditor, { "--check-mode-tab" } } },
        { "the device list comes first, after", { "--smoke-test", "--list-devices" }, Choice { Option::listDevices, {} } },
        { "the device list comes first, before", { "--list-devices", "--smoke-test" }, Choice { Option::listDevices, {} } },
        { "screenshots default to docs", { "--render-screenshots" }, Choice { Option::renderScreenshots, { "docs" } } },
        { "screenshots into a folder", { "--render-screenshots", "out" }, Choice { Option::renderScreenshots, { "out" } } },
        { "the editor rendering takes two", { "--render-editor", "a.mov", "b.png", "c" },
            Choice { Option::renderEditor, { "a.mov", "b.png" } } },
        { "the editor rendering with one skips to the next row", { "--render-editor", "a.mov" }, std::nullopt },
        { "demo clips with one argument give way to a later row", { "--check-quiet-model", "--make-demo-clips", "f" },
            Choice { Option::checkQuietModel, {} } },
        { "demo clips", { "--make-demo-clips", "f", "s.png" }, Choice { Option::makeDemoClips, { "f", "s.png" } } },
        { "screen pipeline in the temporary folder", { "--screen-pipeline-test" },
            Choice { Option::screenPipelineTest, { temp("screen-pipeline.mov") } } },
        { "project test in the temporary folder", { "--smoke-test-project" },
            Choice { Option::smokeTestProject, { temp("project-test.mov") } } },
        { "switch test in the temporary folder", { "--smoke-test-switch" },
            Choice { Option::smokeTestSwitch, { temp("switch-test.mov") } } },
        { "switch test to a file", { "--smoke-test-switch", "s.mov" }, Choice { Option::smokeTestSwitch, { "s.mov" } } },
        { "the first occurrence gives the arguments", { "--check-cut-drag", "x", "--check-cut-drag", "y" },
            Choice { Option::checkCutDrag, { "x" } } },
        { "an earlier row wins over the order of the words", { "--probe-device-screen", "d", "--check-cut-drag", "m" },
            Choice { Option::checkCutDrag, { "m" } } },
        { "device probe", { "--probe-device-screen", "dir" }, Choice { Option::probeDeviceScreen, { "dir" } } },
        { "device smoke test", { "--smoke-test-device", "d.mov" }, Choice { Option::smokeTestDevice, { "d.mov" } } },
        { "device smoke test without its output", { "--smoke-test-device" }, std::nullopt },
        { "export of edited zooms", { "--export-edited-zooms", "m.mov", "o.mov" },
            Choice { Option::exportEditedZooms, { "m.mov", "o.mov" } } },
        { "device record check anywhere", { "x", "--check-device-record" }, Choice { Option::checkDeviceRecord, {} } },
        { "smoke test alone: 20 s, no output", { "--smoke-test" }, Choice { Option::smokeTest, {}, 20 } },
        { "smoke test of 5 s to a file", { "--smoke-test", "5", "t.mov" }, Choice { Option::smokeTest, { "t.mov" }, 5 } },
        { "smoke test of 0.5 s", { "--smoke-test", "0.5" }, Choice { Option::smokeTest, {}, 0.5 } },
        { "a word for seconds: 20 s, no output", { "--smoke-test", "t.mov" }, Choice { Option::smokeTest, {}, 20 } },
        { "a word for seconds, then a file", { "--smoke-test", "soon", "t.mov" }, Choice { Option::smokeTest, { "t.mov" }, 20 } },
        { "a leading blank", { "--smoke-test", " 5" }, Choice { Option::smokeTest, {}, 20 } },
        { "a unit", { "--smoke-test", "5s", "t.mov" }, Choice { Option::smokeTest, { "t.mov" }, 20 } },
        { "a decimal comma", { "--smoke-test", "2,5" }, Choice { Option::smokeTest, {}, 20 } },
        { "infinity", { "--smoke-test", "inf" }, Choice { Option::smokeTest, {}, 20 } },
        { "not a number", { "--smoke-test", "nan" }, Choice { Option::smokeTest, {}, 20 } },
        { "more seconds than a wait holds", { "--smoke-test", "1e300" }, Choice { Option::smokeTest, {}, 20 } },
    };
    for (const auto& c : cases) {
        // The program's path goes first, as in a real argument list, because choose is given the
        // complete list.
        QStringList arguments { "/usr/bin/kestrine" };
        arguments << c.arguments;
        const auto got = choose(arguments);
        // Fatal on purpose: past this line both sides hold a value or neither does, so c.want can
        // be dereferenced whenever got holds one. A mismatch here also ends the loop, leaving
        // later rows untried.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (got) {
            // Comparing the words is enough to tell options apart, since the next test makes sure
            // that no two share one.
            EXPECT_EQ(word(got->option), word(c.want->option)) << c.what;
            EXPECT_EQ(got->arguments, c.want->arguments) << c.what;
            // Exact comparison works for these doubles: 20, 5 and 0.5 all have exact binary forms.
            EXPECT_EQ(got->seconds, c.want->seconds) << c.what;
        }
    }
}

TEST(EntryChoice, EveryWordChoosesItsOwnRow)
{
    // Every row can be chosen, and alone each word (with enough arguments) chooses its own row.
    QStringList seen;
    for (const Option option : allOptions) {
        // Two extra words satisfy even the rows that need two arguments, and neither is an option
        // word that another row could pick up. For the smoke test "a" is no number, which is
        // allowed and gives the default seconds.
        const auto got = choose({ "kestrine", word(option), "a", "b" });
        ASSERT_TRUE(got) << word(option).toStdString();
        EXPECT_EQ(word(got->option), word(option));
        seen << word(option);
    }
    // Two options sharing a word would collapse into one entry here and bring the count below the
    // expected number.
    seen.removeDuplicates();
    // Must be raised together with allOptions whenever an option is added.
    EXPECT_EQ(seen.size(), 17);
}

// The complete text has to be a number, with nothing before or after it. An exponent is accepted,
// so "1e3" gives 1000, and so is a minus sign: reading does not reject negative values.
TEST(EntryChoice, SecondsAreAWholeFiniteNumberAWaitCanHold)
{
    EXPECT_EQ(readSeconds("5"), 5.0);
    EXPECT_EQ(readSeconds("1e3"), 1000.0);
    EXPECT_EQ(readSeconds("-1"), -1.0);
    // These fail for different reasons: blanks, a unit, a plus sign, hexadecimal, and words for
    // infinity or not-a-number. "1e300" is a finite double but longer than a wait can hold, while
    // "1e400" exceeds the double range. The last is the digit five in Arabic-Indic script, which
    // is why the text is decoded as UTF-8.
    for (const char* unreadable : { "", " 5", "5 ", "5s", "+5", "0x10", "inf", "-inf", "nan", "1e300", "1e400", "٥" })
        EXPECT_EQ(readSeconds(QString::fromUtf8(unreadable)), std::nullopt) << unreadable;
}

} // namespace
} // namespace kestrine::Entry
