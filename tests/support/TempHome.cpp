/*
 * Makes a scratch folder, creates the XDG folders in it and points the environment there through
 * one EnvironmentGuard per variable. Code that reads these variables must run after the
 * constructor. The guards are declared after the folder, so they are destroyed before it.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

namespace kestrine::test {

TempHome::TempHome() : dir_(QDir::tempPath() + "/kestrine-test-XXXXXX")
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary home folder");
    const QString home = dir_.path();
    const struct { const char* name; const char* sub; } vars[] = {
        {"XDG_DATA_HOME", "/.local/share"}, {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_CONFIG_HOME", "/.config"},    {"XDG_STATE_HOME", "/.local/state"},
        {"XDG_VIDEOS_DIR", "/Videos"},      {"XDG_RUNTIME_DIR", "/.runtime"},
    };
    variables_.push_back(std::make_unique<EnvironmentGuard>("HOME", home));
    for (const auto& v : vars) {
        const QString p = home + v.sub;
        QDir().mkpath(p);
        variables_.push_back(std::make_unique<EnvironmentGuard>(v.name, p));
    }
    // The XDG rules want the runtime folder open to its owner alone (mode 0700), which mkpath does
    // not ensure.
    QFile::setPermissions(home + "/.runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Qt reads the videos folder from user-dirs.dirs, not from the environment.
    QDir().mkpath(home + "/.config");
    QFile dirs(home + "/.config/user-dirs.dirs");
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
    QStandardPaths::setTestModeEnabled(false);
}

TempHome::~TempHome() = default;

} // namespace kestrine::test
