#pragma once
// The common part of the stand-in services the tests run under dbus-run-session: claim the
// service's name and object on the private session bus (none with --absent), print the bus
// address as the first line of output, and run until standard input closes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

inline int serveUntilInputCloses(QCoreApplication& app, QObject& object, const QString& path, const QString& service)
{
    const bool absent = app.arguments().contains(QStringLiteral("--absent"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    if (!absent) {
        if (!bus.registerObject(path, &object, QDBusConnection::ExportAllSlots) || !bus.registerService(service)) {
            std::fprintf(stderr, "cannot claim %s\n", service.toUtf8().constData());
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
