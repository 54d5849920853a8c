/*
 * Checks how a comma-separated list of devices becomes a set of switches, and that the
 * process-wide choice is taken from the environment once and then kept.
 */
#include "platform/capture/SyntheticChoice.h"

#include <gtest/gtest.h>

namespace {

using kestrine::platform::capture::SyntheticChoice;

TEST(SyntheticChoice, ParsesTheVariable)
{
    struct Case {
        const char* value; // nullptr: unset
        SyntheticChoice choice;
        QStringList unknown;
    } cases[] = {
        {nullptr, {}, {}},
        {"", {}, {}},
        {"1", SyntheticChoice::all(), {}},
        {" 1 ", SyntheticChoice::all(), {}},
        {"camera", {.camera = true}, {}},
        {"camera,microphone", {.camera = true, .microphone = true}, {}},
        {"screen, audio ,device", {.screen = true, .audio = true, .device = true}, {}},
        {"microphone,,camera,", {.camera = true, .microphone = true}, {}},
        {"camera,webcam,screen", {.camera = true, .screen = true}, {"webcam"}},
        // Only "1" alone means everything; words are exact.
        {"1,camera", {.camera = true}, {"1"}},
        {"0", {}, {"0"}},
        {"Camera", {}, {"Camera"}},
    };
    for (const auto& c : cases) {
        QStringList unknown;
        // A null string stands for an unset variable, an empty one for a variable set to nothing;
        // both must choose nothing.
        const QString value = c.value ? QString::fromUtf8(c.value) : QString();
        EXPECT_EQ(SyntheticChoice::parse(value, &unknown), c.choice) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(unknown, c.unknown) << (c.value ? c.value : "(unset)");
    }
    // The list of unknown words is optional: without it "bogus" is dropped and the camera still
    // chosen.
    EXPECT_EQ(SyntheticChoice::parse("camera,bogus"), SyntheticChoice{.camera = true});
}

TEST(SyntheticChoice, TheProcessChoiceIsReadOnce)
{
    // The variable is read on first use only: changing it later changes nothing.
    const SyntheticChoice first = SyntheticChoice::current();
    const QByteArray before = qgetenv("KESTRINE_SYNTHETIC_DEVICES");
    // The new value has to mean something else than the choice in force, or a second reading would
    // go unnoticed.
    qputenv("KESTRINE_SYNTHETIC_DEVICES", first == SyntheticChoice::all() ? "camera" : "1");
    EXPECT_EQ(SyntheticChoice::current(), first);
    EXPECT_EQ(&SyntheticChoice::current(), &SyntheticChoice::current());
    // A null array means the variable was unset, which an empty value would not restore.
    if (before.isNull())
        qunsetenv("KESTRINE_SYNTHETIC_DEVICES");
    else
        qputenv("KESTRINE_SYNTHETIC_DEVICES", before);
}

} // namespace
