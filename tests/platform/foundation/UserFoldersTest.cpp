/*
 * Checks the folder paths worked out from HOME and the XDG variables, first with the test
 * environment as it stands, then with variables overridden through guards. The expected strings
 * are built on home(), which reads HOME afresh at each call. Asking for a path must not touch the
 * disk, so the first test deletes the application's own folders before it asks.
 */
#include "platform/foundation/UserFolders.h"

#include "support/EnvironmentGuard.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

namespace UserFolders = kestrine::platform::UserFolders;
using kestrine::test::EnvironmentGuard;

QString home() { return QDir::cleanPath(qEnvironmentVariable("HOME")); }

TEST(UserFolders, EachFolderLiesInTheTestHomeAndIsNotCreated)
{
    // The removal below is recursive: with an empty HOME its paths would start at the root, such
    // as /.local/share/Kestrine.
    ASSERT_FALSE(home().isEmpty());
    // Other tests of this program may have made them; asking for the paths must not make them again.
    for (const char* made : {"/.local/share/Kestrine", "/.cache/Kestrine", "/.local/state/Kestrine"})
        ASSERT_TRUE(QDir(home() + made).removeRecursively());
    const struct { QString got, want; } cases[] = {
        {UserFolders::movies(), home() + "/Videos"},
        {UserFolders::applicationSupport(), home() + "/.local/share/Kestrine"},
        {UserFolders::caches(), home() + "/.cache/Kestrine"},
        {UserFolders::logs(), home() + "/.local/state/Kestrine"},
        {UserFolders::preferences(), home() + "/.config"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
    for (const QString& notMade : {UserFolders::applicationSupport(), UserFolders::caches(), UserFolders::logs()})
        EXPECT_FALSE(QFileInfo::exists(notMade)) << notMade.toStdString();
}

TEST(UserFolders, FoldersFollowTheXdgVariables)
{
    const EnvironmentGuard data("XDG_DATA_HOME", home() + "/data");
    const EnvironmentGuard cache("XDG_CACHE_HOME", home() + "/cache");
    // The trailing slash is deliberate: the result must still be /state/Kestrine, with a single
    // separator.
    const EnvironmentGuard state("XDG_STATE_HOME", home() + "/state/");
    const EnvironmentGuard config("XDG_CONFIG_HOME", home() + "/config");
    // Preferences are the configuration folder itself; no Kestrine is appended, unlike the three
    // below.
    EXPECT_EQ(UserFolders::preferences(), home() + "/config");
    EXPECT_EQ(UserFolders::applicationSupport(), home() + "/data/Kestrine");
    EXPECT_EQ(UserFolders::caches(), home() + "/cache/Kestrine");
    EXPECT_EQ(UserFolders::logs(), home() + "/state/Kestrine");
}

TEST(UserFolders, LogsFallBackToLocalStateWithoutAnAbsoluteXdgStateHome)
{
    const QString fallback = home() + "/.local/state/Kestrine";
    // Unset, empty and relative values must all count as no setting.
    for (const std::optional<QString>& value : {std::optional<QString>(), std::optional<QString>(""),
                                                std::optional<QString>("relative/state")}) {
        const EnvironmentGuard state("XDG_STATE_HOME", value);
        EXPECT_EQ(UserFolders::logs(), fallback) << (value ? value->toStdString() : "unset");
    }
}

} // namespace
