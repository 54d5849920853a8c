/*
 * Starts a program on its own D-Bus session and follows it over two channels, a bus connection and
 * the lines the program prints; reading those lines relies on waitUntilTrue, whose event
 * processing also brings the process's output in.
 */
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace kestrine::test {

bool waitUntilTrue(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

PrivateBus::PrivateBus(const QString& program, const QStringList& arguments)
{
    // Qt keeps connections by name for the whole process, so each bus needs a name of its own.
    static int count = 0;
    const QString name = QStringLiteral("private-bus-%1").arg(++count);
    process_.start(QStringLiteral("dbus-run-session"), QStringList{QStringLiteral("--"), program} + arguments);
    if (!process_.waitForStarted(10000) || !waitUntilTrue([this] { return process_.canReadLine(); }))
        return;
    // The address line is consumed here, so nextLine starts with the line after it.
    const QString address = QString::fromUtf8(process_.readLine()).trimmed();
    bus_ = QDBusConnection::connectToBus(address, name);
}

PrivateBus::~PrivateBus()
{
    QDBusConnection::disconnectFromBus(bus_.name());
    process_.closeWriteChannel(); // the stand-in ends, and dbus-run-session with it
    if (!process_.waitForFinished(10000))
        process_.kill();
}

QString PrivateBus::nextLine()
{
    if (!waitUntilTrue([this] { return process_.canReadLine(); }))
        return {};
    return QString::fromUtf8(process_.readLine()).chopped(1);
}

bool PrivateBus::hasLineWithin(int ms)
{
    return waitUntilTrue([this] { return process_.canReadLine(); }, ms);
}

} // namespace kestrine::test
