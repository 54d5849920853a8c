#pragma once
// Keeps the display awake while the program does something the user watches (a take): the
// freedesktop screen saver's Inhibit and UnInhibit on a bus (the session bus by default). Where no
// screen saver answers, or there is no bus, nothing happens and nothing is reported. Main thread
// only; the calls never wait for the bus.
#include <QDBusConnection>
#include <QString>

#include <memory>

namespace kestrine::platform {

class ProcessActivity {
public:
    // Ends the activity when the last copy is released.
    using Token = std::shared_ptr<void>;

    virtual ~ProcessActivity() = default;
    virtual Token begin(const QString& reason) = 0;
};

// org.freedesktop.ScreenSaver's Inhibit(application, reason) when an activity begins, and
// UnInhibit with the cookie it answered when it ends (also when the answer comes after the end).
class ScreenSaverActivity final : public ProcessActivity {
public:
    explicit ScreenSaverActivity(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QString application = QStringLiteral("Kestrine"));
    Token begin(const QString& reason) override;

private:
    QDBusConnection bus_;
    QString application_;
};

} // namespace kestrine::platform
