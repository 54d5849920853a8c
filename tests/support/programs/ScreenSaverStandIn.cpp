// A stand-in for the desktop's screen saver, for the tests of keeping the display awake: run it
// under dbus-run-session, so it has a private session bus of its own. Its first line of output is
// the bus address; then, as org.freedesktop.ScreenSaver, it prints one line per call:
// "Inhibit<TAB>application<TAB>reason<TAB>cookie" and "UnInhibit<TAB>cookie". With --absent it
// claims no name, so the bus has no screen saver. It ends when its standard input closes.
#include "StandInService.h"

#include <QObject>

#include <cstdio>

class ScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        const uint cookie = next_++;
        std::printf("Inhibit\t%s\t%s\t%u\n", application.toUtf8().constData(), reason.toUtf8().constData(), cookie);
        std::fflush(stdout);
        return cookie;
    }
    void UnInhibit(uint cookie)
    {
        std::printf("UnInhibit\t%u\n", cookie);
        std::fflush(stdout);
    }

private:
    uint next_ = 41;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ScreenSaver saver;
    return serveUntilInputCloses(app, saver, QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"));
}

#include "ScreenSaverStandIn.moc"
