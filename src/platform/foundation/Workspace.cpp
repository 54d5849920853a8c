/*
 * Shows items in the desktop's file manager, opens URLs, and holds the Workspace the program
 * shares. reveal asks the file manager over D-Bus; if the bus is not connected or the call fails,
 * it opens the items' folders through the opener instead, and a folder the opener refuses goes to
 * the failure handler. workspace makes a DesktopWorkspace when none is installed.
 */
#include "platform/foundation/Workspace.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>

namespace kestrine::platform {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// The folder holding the item: its URL with the last path segment removed.
QUrl folderOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

} // namespace

// An opener that tests false is replaced here, so open and reveal call opener_ unchecked.
DesktopWorkspace::DesktopWorkspace(QDBusConnection bus, Opener opener)
    : bus_(std::move(bus)),
      opener_(opener ? std::move(opener) : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }))
{
}

void DesktopWorkspace::reveal(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    QList<QUrl> folders;
    // Each folder is kept once, in order of first appearance: /v/a, /v/b and /w/c give /v and /w.
    for (const QUrl& url : urls) {
        const QUrl folder = folderOf(url);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // Copied because the reply may come after this object is gone; the lambda must not capture
    // this.
    const Opener opener = opener_;
    const auto openFolders = [opener, folders] {
        for (const QUrl& folder : folders)
            if (!opener(folder))
                reportFolderFailure(folder);
    };
    if (!bus_.isConnected()) {
        openFolders();
        return;
    }

    QStringList uris;
    for (const QUrl& url : urls)
        uris.append(QString::fromLatin1(url.toEncoded())); // every byte of the name kept, percent-encoded
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerService,
                                                       QStringLiteral("ShowItems"));
    call << uris << QString();
    // Asynchronous: a file manager started by the bus for this call may take seconds to answer.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolders](QDBusPendingCallWatcher* w) {
        // Only a failed call falls back; after a good answer the folders are not opened as well.
        if (w->isError())
            openFolders();
        w->deleteLater();
    });
}

bool DesktopWorkspace::open(const QUrl& url)
{
    return opener_(url);
}

namespace {

std::shared_ptr<Workspace>& installedWorkspace()
{
    static std::shared_ptr<Workspace> current;
    return current;
}

FolderFailureHandler& folderFailureHandler()
{
    static FolderFailureHandler handler;
    return handler;
}

} // namespace

void setFolderFailureHandler(FolderFailureHandler handler) { folderFailureHandler() = std::move(handler); }

void reportFolderFailure(const QUrl& folder)
{
    // With no handler set, the failure is dropped silently.
    if (const FolderFailureHandler& handler = folderFailureHandler())
        handler(folder);
}

std::shared_ptr<Workspace> workspace()
{
    std::shared_ptr<Workspace>& current = installedWorkspace();
    if (!current)
        current = std::make_shared<DesktopWorkspace>();
    return current;
}

// A null replacement makes the next workspace() call create a new DesktopWorkspace; callers
// holding the old one keep it alive.
void setWorkspace(std::shared_ptr<Workspace> replacement)
{
    installedWorkspace() = std::move(replacement);
}

} // namespace kestrine::platform
