#include "support/FreshSettings.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/log/AppLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrine::test {

void FreshSettings::OnTestStart(const testing::TestInfo&)
{
    // The program's log too: a test counts the lines it caused, never an earlier test's. Lines
    // are appended to the file by name, so a line written after this makes a new file.
    AppLog::flush();
    QFile::remove(AppLog::url());

    const QString ours = platform::UserDefaults::standardPath();
    if (!QFile::exists(ours))
        return;
    // The program's settings object lives on between tests: emptied through it, so it keeps no
    // value of its own, then its file and every other settings file beside it go.
    auto& settings = platform::UserDefaults::standard();
    for (const QString& key : settings.keys())
        settings.remove(key);
    const QDir folder = QFileInfo(ours).dir();
    for (const QString& name : folder.entryList({QStringLiteral("*.conf")}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
}

} // namespace kestrine::test
