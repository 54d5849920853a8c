#include "support/TempHome.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdlib>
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
    setenv("HOME", home.toLocal8Bit().constData(), 1);
    for (const auto& v : vars) {
        const QString p = home + v.sub;
        QDir().mkpath(p);
        setenv(v.name, p.toLocal8Bit().constData(), 1);
    }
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
