#pragma once
// A private session bus (dbus-run-session) with one stand-in service program on it; the test
// reaches the bus through its own connection. The program prints the bus address as its first
// line, then one line per call it received; it ends when its standard input closes.
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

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

// Runs the event loop until `done` answers yes; false when `ms` milliseconds passed first.
bool waitUntilTrue(const std::function<bool()>& done, int ms = 10000);

} // namespace kestrine::test
