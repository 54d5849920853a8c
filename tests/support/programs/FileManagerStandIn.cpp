// A stand-in for the desktop's file manager, for the tests of "Show in Files": run it under
// dbus-run-session, so it has a private session bus of its own. Its first line of output is the
// bus address; then, as org.freedesktop.FileManager1, it prints one line per ShowItems call:
// the URIs received, separated by tabs. With --absent it claims no name, so the bus has no file
// manager. It ends when its standard input closes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>

#include <unistd.h>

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
    const bool absent = app.arguments().contains(QStringLiteral("--absent"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    FileManager manager;
    if (!absent) {
        if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots)
            || !bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) {
            std::fprintf(stderr, "cannot claim org.freedesktop.FileManager1\n");
            return 1;
        }
    }
    std::printf("%s\n", qgetenv("DBUS_SESSION_BUS_ADDRESS").constData());
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}

#include "FileManagerStandIn.moc"
