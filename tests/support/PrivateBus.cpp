#include "support/PrivateBus.h"

#include "support/MainLoop.h"
#include "support/PrivatePulse.h"

#include <QStandardPaths>

namespace kestrine::test {

void PrivateBusTest::SetUp()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()) {
        if (missingComponentFails())
            FAIL() << "dbus-run-session is not installed";
        GTEST_SKIP() << "dbus-run-session is not installed";
    }
}

PrivateBus::PrivateBus(const QString& program, const QStringList& arguments)
{
    static int count = 0;
    const QString name = QStringLiteral("private-bus-%1").arg(++count);
    process_.start(QStringLiteral("dbus-run-session"), QStringList{QStringLiteral("--"), program} + arguments);
    if (!process_.waitForStarted(10000) || !runMainLoop(10, [this] { return process_.canReadLine(); }))
        return;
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
    if (!runMainLoop(10, [this] { return process_.canReadLine(); }))
        return {};
    return QString::fromUtf8(process_.readLine()).chopped(1);
}

bool PrivateBus::hasLineWithin(int ms)
{
    return runMainLoop(ms / 1000.0, [this] { return process_.canReadLine(); });
}

} // namespace kestrine::test
