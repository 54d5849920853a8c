/*
 * Checks the settings store from its text file up. Values are read strictly by type, through
 * readNumber for what counts as a number, and what is written must read back the same in a new
 * object on the same path. The later tests cover trouble on disk: a damaged file is copied aside
 * before its first rewrite, a missing folder is made only when something is written, and a failed
 * write leaves the values in memory. Most tests use a path in a fresh temporary folder.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/NumberText.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrine::platform {
namespace {

using test::fileBytes;
using test::writeFile;

// Hides the function of the same name in test, which returns the lines themselves; here only their
// number matters.
int logLinesWith(const QString& part) { return int(test::logLinesWith(part).size()); }


// Each test gets a new folder, and the file does not exist until the test writes it.
class UserDefaultsFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("com.example.conf"); }
};

TEST(NumberText, OnlyAWholeFiniteCLocaleNumberIsANumber)
{
    // Numbers must fill the whole text: blanks, units, a leading plus and a comma all spoil them.
    // "1e400" is well formed but too large for a double, and the last digit-like case is an Arabic
    // five, which the C locale does not know.
    const struct {
        const char* text;
        std::optional<double> want;
    } cases[] = {
        { "5", 5 }, { "-0.25", -0.25 }, { "2.5", 2.5 }, { "1e3", 1000 }, { "1E-2", 0.01 }, { ".5", 0.5 },
        { "1e300", 1e300 }, { "", std::nullopt }, { " 5", std::nullopt }, { "5 ", std::nullopt },
        { "5s", std::nullopt }, { "2.5x", std::nullopt }, { "+5", std::nullopt }, { "1,5", std::nullopt },
        { "1,000", std::nullopt }, { "0x10", std::nullopt }, { "inf", std::nullopt }, { "-inf", std::nullopt },
        { "infinity", std::nullopt }, { "nan", std::nullopt }, { "1e400", std::nullopt }, { "٥", std::nullopt },
        { "true", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(readNumber(QString::fromUtf8(c.text)), c.want) << c.text;
}

TEST_F(UserDefaultsFile, ReadsAValueOnlyAsTheTypeItPlainlyIs)
{
    writeFile(path(),
        "[General]\n"
        "feedbackSounds=yes\n"
        "on=true\n"
        "off=false\n"
        "shouted=TRUE\n"
        "one=1\n"
        "level=2.5\n"
        "spaced= 3 \n"
        "quotedSpace=\" 3\"\n"
        "suffixed=2.5x\n"
        "notANumber=nan\n"
        "infinite=inf\n"
        "mode=screen\n"
        "listed=a, b\n"
        "quotedList=\"a, b\"\n"
        "variant=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x12QImage)\n");
    const UserDefaults d(path());
    ASSERT_TRUE(d.exists());
    // An empty expectation means that this accessor must refuse the value. "1" is a number but no
    // bool, and "TRUE" and "yes" are only strings, since just lower-case true and false count.
    const struct {
        const char* key;
        std::optional<bool> b;
        std::optional<double> n;
        std::optional<QString> s;
    } cases[] = {
        { "feedbackSounds", std::nullopt, std::nullopt, "yes" },
        { "on", true, std::nullopt, "true" },
        { "off", false, std::nullopt, "false" },
        { "shouted", std::nullopt, std::nullopt, "TRUE" },
        { "one", std::nullopt, 1, "1" },
        { "level", std::nullopt, 2.5, "2.5" },
        // The file format itself drops blanks around a value; quoted, they stay and spoil the number.
        { "spaced", std::nullopt, 3, "3" },
        { "quotedSpace", std::nullopt, std::nullopt, " 3" },
        { "suffixed", std::nullopt, std::nullopt, "2.5x" },
        { "notANumber", std::nullopt, std::nullopt, "nan" },
        { "infinite", std::nullopt, std::nullopt, "inf" },
        { "mode", std::nullopt, std::nullopt, "screen" },
        { "listed", std::nullopt, std::nullopt, std::nullopt },
        { "quotedList", std::nullopt, std::nullopt, "a, b" },
        { "variant", std::nullopt, std::nullopt, std::nullopt },
        { "absent", std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(d.boolValue(c.key), c.b) << c.key;
        EXPECT_EQ(d.doubleValue(c.key), c.n) << c.key;
        EXPECT_EQ(d.stringValue(c.key), c.s) << c.key;
    }
    // A key whose value no accessor will give is still present, which sets "listed" apart from
    // "absent".
    EXPECT_TRUE(d.contains("listed"));
    EXPECT_FALSE(d.contains("absent"));
    EXPECT_FALSE(d.value("absent"));
}

TEST_F(UserDefaultsFile, WritesPlainTextThatReadsBackTheSame)
{
    {
        UserDefaults d(path());
        EXPECT_FALSE(d.exists());
        d.setBool("cameraEnabled", false);
        d.setDouble("zoomAreaLevel", 1.5);
        d.setDouble("micBoostDB", 0.1);
        d.setDouble("big", 1e21);
        // Not a number can't be read back, so nothing is stored: the key must be missing
        // afterwards.
        d.setDouble("never", std::numeric_limits<double>::quiet_NaN());
        // The comma matters: left unquoted in the file, the value would read as a list and
        // stringValue would give nothing.
        d.setString("selectedMicrophoneID", "alsa_input.usb-Mic, Stereo");
        d.setString("mode", "screen");
        d.setBool("gone", true);
        d.remove("gone");
        // Seen at once, before any new reading of the file.
        EXPECT_EQ(d.boolValue("cameraEnabled"), false);
    }
    const QByteArray text = fileBytes(path());
    // The line end belongs to the search, so extra digits after the value, as in 0.1000000001,
    // would fail the checks below.
    EXPECT_TRUE(text.contains("cameraEnabled=false\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("zoomAreaLevel=1.5\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("micBoostDB=0.1\n")) << text.toStdString();
    const UserDefaults again(path());
    EXPECT_EQ(again.boolValue("cameraEnabled"), false);
    EXPECT_EQ(again.doubleValue("zoomAreaLevel"), 1.5);
    EXPECT_EQ(again.doubleValue("micBoostDB"), 0.1);
    EXPECT_EQ(again.doubleValue("big"), 1e21);
    EXPECT_FALSE(again.contains("never"));
    EXPECT_FALSE(again.contains("gone"));
    EXPECT_EQ(again.stringValue("selectedMicrophoneID"), QString("alsa_input.usb-Mic, Stereo"));
    EXPECT_EQ(again.stringValue("mode"), QString("screen"));
    // Nine keys were touched less "never", which was refused, and "gone", which was removed;
    // cameraEnabled, zoomAreaLevel, micBoostDB, big, selectedMicrophoneID and mode remain.
    EXPECT_EQ(again.keys().size(), 6);
}

TEST_F(UserDefaultsFile, ADamagedFileIsKeptAsideBeforeItsFirstRewrite)
{
    // The noise lies between two good settings, so the value after it shows that reading goes on
    // past the damage.
    const QByteArray damaged = "[General]\nmode=screen\n\x01\x02 a line of noise\nsystemAudio=true\n[broken\n";
    writeFile(path(), damaged);
    UserDefaults d(path());
    EXPECT_EQ(d.stringValue("mode"), QString("screen"));
    EXPECT_EQ(d.boolValue("systemAudio"), true);
    // Reading leaves everything as it was.
    const QString copy = dir.filePath("com.example.damaged.conf");
    EXPECT_EQ(fileBytes(path()), damaged);
    EXPECT_FALSE(QFile::exists(copy));

    d.setBool("cameraEnabled", true);
    EXPECT_EQ(fileBytes(copy), damaged);
    // The rewrite keeps only what could be read, which is why the copy has to be made first.
    EXPECT_FALSE(fileBytes(path()).contains("noise"));
    EXPECT_EQ(logLinesWith("kept a copy as com.example.damaged.conf"), 1);

    // Once is enough: later writes neither copy again nor log again.
    d.setBool("systemAudio", false);
    EXPECT_EQ(fileBytes(copy), damaged);
    // Searches for the bare file name, so a second message in other words would be counted too.
    EXPECT_EQ(logLinesWith("com.example.damaged.conf"), 1);
    const UserDefaults again(path());
    EXPECT_EQ(again.stringValue("mode"), QString("screen"));
    EXPECT_EQ(again.boolValue("systemAudio"), false);
    EXPECT_EQ(again.boolValue("cameraEnabled"), true);
}

TEST_F(UserDefaultsFile, AGoodFileIsNeverCopied)
{
    writeFile(path(), "[General]\nmode=camera\n");
    UserDefaults d(path());
    d.setString("mode", "screen");
    EXPECT_FALSE(QFile::exists(dir.filePath("com.example.damaged.conf")));
}

TEST_F(UserDefaultsFile, AMissingFolderIsMadeOnTheFirstWrite)
{
    // Two folder levels are missing, so the first write has to make the whole path.
    const QString nested = dir.filePath("config/deeper/com.example.conf");
    UserDefaults d(nested);
    EXPECT_FALSE(QDir(dir.filePath("config")).exists());
    EXPECT_FALSE(d.boolValue("x"));
    // Asking for a value must not create anything either, only writing does.
    EXPECT_FALSE(QDir(dir.filePath("config")).exists());
    d.setBool("x", true);
    // A second object has to read the file, so this proves that the value reached the disk.
    EXPECT_EQ(UserDefaults(nested).boolValue("x"), true);
}

TEST_F(UserDefaultsFile, AFailedWriteIsLoggedOnceAndTheValueHoldsForTheRun)
{
    // A folder that cannot be made, even by the superuser: its parent is a file.
    writeFile(dir.filePath("plain"), "not a folder");
    const QString unwritable = dir.filePath("plain/com.example.conf");
    UserDefaults d(unwritable);
    d.setBool("cameraEnabled", false);
    // A second failing write, so that the single log line expected below shows the message is not
    // repeated.
    d.setDouble("zoomAreaLevel", 3);
    // No file can exist at this path, so the value comes from memory.
    EXPECT_EQ(d.boolValue("cameraEnabled"), false);
    EXPECT_EQ(d.doubleValue("zoomAreaLevel"), 3.0);
    EXPECT_EQ(logLinesWith("settings: cannot write " + unwritable), 1);
}

TEST(UserDefaults, OursLieInTheConfigHome)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // With an empty variable the expected paths below would lie in the root folder.
    ASSERT_FALSE(config.isEmpty());
    EXPECT_EQ(UserDefaults::standardPath(), config + "/com.kestrine.app.conf");
    EXPECT_EQ(UserDefaults::pathOf("com.fenwary.app"), config + "/com.fenwary.app.conf");
    // Every call must return the same object, so that all users of the standard settings see each
    // other's changes at once.
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());
    EXPECT_EQ(UserDefaults::standard().path(), UserDefaults::standardPath());
    // The mark goes before the final extension, leaving the dots within the name alone.
    EXPECT_EQ(UserDefaults::damagedCopyPath("/a/com.kestrine.app.conf"), "/a/com.kestrine.app.damaged.conf");
}

} // namespace
} // namespace kestrine::platform
