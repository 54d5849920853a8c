#pragma once
// A private session bus (dbus-run-session) with one stand-in service program on it; the test
// reaches the bus through its own connection. The program prints the bus address as its first
// line, then one line per call it received; it ends when its standard input closes.
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace kestrine::test {

class PrivateBus {
public:
    PrivateBus(const QString& program, const QStringList& arguments);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QDBusConnection& bus() const { return bus_; }
    // The next line the program printed, without its line break; none within 10 s gives empty.
    QString nextLine();
    // Whether the program printed a line within `ms` milliseconds.
    bool hasLineWithin(int ms);

private:
    QProcess process_;
    QDBusConnection bus_{QStringLiteral("not connected")};
};

// A test of something on a private bus: skipped where dbus-run-session is missing (failed under
// KESTRINE_CI=1).
class PrivateBusTest : public ::testing::Test {
protected:
    void SetUp() override;
};

} // namespace kestrine::test
