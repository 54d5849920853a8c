#pragma once
// A fresh home folder for a benchmark's program: HOME and the XDG folders it writes to, so that
// no run reads or leaves the user's settings, takes or logs.
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

namespace kestrine::bench {

struct HomeVariable {
    const char* name;
    const char* sub; // below the home folder
};

inline constexpr HomeVariable homeVariables[] = {
    {"HOME", ""},
    {"XDG_CONFIG_HOME", "/.config"},
    {"XDG_DATA_HOME", "/.local/share"},
    {"XDG_STATE_HOME", "/.local/state"},
    {"XDG_CACHE_HOME", "/.cache"},
    {"XDG_RUNTIME_DIR", "/.runtime"},
};

// Makes the runtime folder, which must be the owner's alone.
inline void prepareHome(const QString& home)
{
    QDir().mkpath(home + "/.runtime");
    QFile::setPermissions(home + "/.runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Points this process's home variables into `home`.
inline void moveHomeInto(const QString& home)
{
    prepareHome(home);
    for (const auto& v : homeVariables)
        setenv(v.name, QFile::encodeName(home + v.sub).constData(), 1);
}

// A windowed benchmark's surroundings: the offscreen platform unless another is asked for, the
// synthetic devices, and the home variables in `home`.
inline void prepareWindowProgram(const QString& home)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTRINE_SYNTHETIC_DEVICES", "1", 1);
    moveHomeInto(home);
}

} // namespace kestrine::bench
