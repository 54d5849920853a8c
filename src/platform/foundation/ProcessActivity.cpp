/*
 * Holds off the screen saver over D-Bus for as long as a token lives. begin sends Inhibit without
 * waiting and returns a token that shares one Inhibition record with the reply handler. The
 * cookie's arrival and the token's release may come in either order, and whichever comes second
 * sends UnInhibit. Without a connection, or after an error reply, no cookie is stored and nothing
 * is undone.
 */
#include "platform/foundation/ProcessActivity.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <optional>

namespace kestrine::platform {

namespace {

const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// One inhibition: its cookie once the screen saver answered, and whether it already ended.
struct Inhibition {
    // Its own copy, so a token can still end the inhibition once the ScreenSaverActivity is gone.
    QDBusConnection bus;
    std::optional<uint> cookie;
    bool ended = false;

    // Needs a stored cookie; both callers make sure of one first.
    void unInhibit() const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService,
                                                           QStringLiteral("UnInhibit"));
        call << *cookie;
        bus.send(call);
    }
};

} // namespace

ScreenSaverActivity::ScreenSaverActivity(QDBusConnection bus, QString application)
    : bus_(std::move(bus)), application_(std::move(application))
{
}

ProcessActivity::Token ScreenSaverActivity::begin(const QString& reason)
{
    auto inhibition = std::make_shared<Inhibition>(Inhibition{bus_, std::nullopt, false});
    if (bus_.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService,
                                                           QStringLiteral("Inhibit"));
        call << application_ << reason;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [inhibition](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<uint> reply = *w;
            if (!reply.isError()) {
                inhibition->cookie = reply.value();
                // Ended before the answer came: undone at once.
                if (inhibition->ended)
                    inhibition->unInhibit();
            }
            // Deferred, because the watcher is still emitting finished here.
            w->deleteLater();
        });
    }
    // The int holds no data: being non-null, it makes the token test true even with no bus.
    return Token(new int(0), [inhibition](int* p) {
        delete p;
        inhibition->ended = true;
        if (inhibition->cookie)
            inhibition->unInhibit();
    });
}

} // namespace kestrine::platform
