// A stand-in for the desktop's file manager, for the tests of "Show in Files": run it under
// dbus-run-session, so it has a private session bus of its own. Its first line of output is the
// bus address; then, as org.freedesktop.FileManager1, it prints one line per ShowItems call:
// the URIs received, separated by tabs. With --absent it claims no name, so the bus has no file
// manager. It ends when its standard input closes.
#include "StandInService.h"

#include <QObject>
#include <QStringList>

#include <cstdio>

class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        (void)startupId;
        std::printf("%s\n", uris.join(QLatin1Char('\t')).toUtf8().constData());
        std::fflush(stdout);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FileManager manager;
    return serveUntilInputCloses(app, manager, QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"));
}

#include "FileManagerStandIn.moc"
