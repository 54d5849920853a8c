#include "platform/foundation/UserFolders.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

namespace UserFolders = kestrine::platform::UserFolders;

// Sets or unsets one environment variable for the life of the guard.
class EnvironmentGuard {
public:
    EnvironmentGuard(const char* name, std::optional<QString> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->toLocal8Bit().constData(), 1);
        else
            unsetenv(name);
    }
    ~EnvironmentGuard()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

QString home() { return QDir::cleanPath(qEnvironmentVariable("HOME")); }

TEST(UserFolders, EachFolderLiesInTheTestHomeAndIsNotCreated)
{
    ASSERT_FALSE(home().isEmpty());
    const struct { QString got, want; } cases[] = {
        {UserFolders::movies(), home() + "/Videos"},
        {UserFolders::applicationSupport(), home() + "/.local/share/Kestrine"},
        {UserFolders::caches(), home() + "/.cache/Kestrine"},
        {UserFolders::logs(), home() + "/.local/state/Kestrine"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
    for (const QString& made : {UserFolders::applicationSupport(), UserFolders::caches(), UserFolders::logs()})
        EXPECT_FALSE(QFileInfo::exists(made)) << made.toStdString();
}

TEST(UserFolders, FoldersFollowTheXdgVariables)
{
    const EnvironmentGuard data("XDG_DATA_HOME", home() + "/data");
    const EnvironmentGuard cache("XDG_CACHE_HOME", home() + "/cache");
    const EnvironmentGuard state("XDG_STATE_HOME", home() + "/state/");
    EXPECT_EQ(UserFolders::applicationSupport(), home() + "/data/Kestrine");
    EXPECT_EQ(UserFolders::caches(), home() + "/cache/Kestrine");
    EXPECT_EQ(UserFolders::logs(), home() + "/state/Kestrine");
}

TEST(UserFolders, LogsFallBackToLocalStateWithoutAnAbsoluteXdgStateHome)
{
    const QString fallback = home() + "/.local/state/Kestrine";
    for (const std::optional<QString>& value : {std::optional<QString>(), std::optional<QString>(""),
                                                std::optional<QString>("relative/state")}) {
        const EnvironmentGuard state("XDG_STATE_HOME", value);
        EXPECT_EQ(UserFolders::logs(), fallback) << (value ? value->toStdString() : "unset");
    }
}

} // namespace
