#include "platform/foundation/UserFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrine::platform::UserFolders {

namespace {

const QString programFolder = QStringLiteral("/Kestrine");

} // namespace

QString movies() { return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation); }

QString applicationSupport()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + programFolder;
}

QString caches()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + programFolder;
}

QString preferences() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }

QString logs()
{
    // Qt has no location for the XDG state home; the XDG rules say a relative value is to be ignored.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    const QString home = !state.isEmpty() && QDir::isAbsolutePath(state)
        ? QDir::cleanPath(state)
        : QDir::homePath() + QStringLiteral("/.local/state");
    return home + programFolder;
}

} // namespace kestrine::platform::UserFolders
