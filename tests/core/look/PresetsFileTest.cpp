// Writes of the presets file off the caller's thread: the last one asked for is the one on disk,
// whatever came between; load and save see them; a failure reaches its caller; and the writes
// still waiting when the program exits are made.
#include "core/look/PresetsFile.h"

#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace kestrine::test {
namespace {

PresetLibrary withPadding(double padding)
{
    PresetLibrary library;
    LookPreset look = PresetLibrary::standardStart();
    look.look.card.padding = padding;
    library.start = look;
    return library;
}

TEST(PresetsFileWriter, TheLastWriteAskedForIsOnDiskAndReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/presets.json";
    // A drag's worth of steps, each asking for a write; load() waits for them.
    for (int i = 0; i <= 200; ++i)
        PresetsFile::saveLater(path, withPadding(i / 1000.0));
    EXPECT_EQ(PresetLibrary::load(path), withPadding(0.2));

    // A write made on the spot after writes asked for later still ends as the last.
    PresetsFile::saveLater(path, withPadding(0.05));
    withPadding(0.15).save(path);
    PresetsFile::flush();
    EXPECT_EQ(PresetLibrary::load(path), withPadding(0.15));

    // Two files keep their own last writes.
    const QString other = dir.path() + "/other/presets.json";
    PresetsFile::saveLater(path, withPadding(0.01));
    PresetsFile::saveLater(other, withPadding(0.02));
    PresetsFile::saveLater(path, withPadding(0.03));
    EXPECT_EQ(PresetLibrary::load(path), withPadding(0.03));
    EXPECT_EQ(PresetLibrary::load(other), withPadding(0.02));
}

TEST(PresetsFileWriter, FailuresAndSuccessesReachTheCaller)
{
    QTemporaryDir dir;
    // A file stands where the folder should be made.
    writeFile(dir.path() + "/blocked", "x");
    std::mutex mutex;
    std::vector<std::optional<QString>> results;
    const auto record = [&](const std::optional<QString>& failure) {
        const std::lock_guard lock(mutex);
        results.push_back(failure);
    };
    PresetsFile::saveLater(dir.path() + "/blocked/presets.json", withPadding(0.1), record);
    PresetsFile::flush();
    PresetsFile::saveLater(dir.path() + "/presets.json", withPadding(0.1), record);
    PresetsFile::flush();
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0]);
    EXPECT_TRUE(results[0]->contains("blocked")) << results[0]->toStdString();
    EXPECT_FALSE(results[1]);
}

TEST(PresetsFileWriter, WritesStillWaitingAreMadeAtExit)
{
    // A fresh process whose writer thread is its own; it runs this test again from the top, so
    // the folder reaches it through the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* variable = "KESTRINE_TEST_PRESETS_AT_EXIT";
    QTemporaryDir dir;
    if (!qEnvironmentVariableIsSet(variable))
        qputenv(variable, dir.path().toUtf8());
    const QString path = qEnvironmentVariable(variable) + "/presets.json";
    EXPECT_EXIT(
        {
            for (int i = 0; i <= 50; ++i)
                PresetsFile::saveLater(path, withPadding(i / 250.0));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    qunsetenv(variable);
    // The built-in look's identifier is made once per run: the child's differs from ours.
    const PresetLibrary written = PresetLibrary::load(path);
    ASSERT_TRUE(written.start);
    EXPECT_EQ(written.start->look.card.padding, 0.2);
}

} // namespace
} // namespace kestrine::test
