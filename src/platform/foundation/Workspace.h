#pragma once
// The desktop's file manager and the user's programs, as the application reaches them: showing
// items in the file manager ("Show in Files") and opening a file, folder or link with the program
// the desktop chooses for it. Replaceable in tests, as the Trash is.
#include <QDBusConnection>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

namespace kestrine::platform {

class Workspace {
public:
    virtual ~Workspace() = default;
    // Shows the items in the file manager, selected. Returns at once; where no file manager
    // answers, the folders holding them are opened instead.
    virtual void reveal(const QList<QUrl>& urls) = 0;
    // Opens the item with the desktop's program for it; false when none could be started.
    virtual bool open(const QUrl& url) = 0;
};

// The freedesktop file manager: `ShowItems` of org.freedesktop.FileManager1 on a bus (the
// session bus by default); when the call fails (no such service, an error reply, no bus), each
// distinct folder holding an item goes to `opener`, and one it cannot open is reported
// (reportFolderFailure). `open` goes to `opener` too.
class DesktopWorkspace final : public Workspace {
public:
    using Opener = std::function<bool(const QUrl&)>;
    // `opener` defaults to QDesktopServices::openUrl.
    explicit DesktopWorkspace(QDBusConnection bus = QDBusConnection::sessionBus(), Opener opener = {});

    void reveal(const QList<QUrl>& urls) override;
    bool open(const QUrl& url) override;

private:
    QDBusConnection bus_;
    Opener opener_;
};

// Told, on the main thread, of each folder that neither the file manager nor the desktop's
// program for folders could show (none is told by default); the application tells the user.
using FolderFailureHandler = std::function<void(const QUrl& folder)>;
void setFolderFailureHandler(FolderFailureHandler handler);
void reportFolderFailure(const QUrl& folder);

// The workspace in use, a DesktopWorkspace unless replaced. Main thread only.
std::shared_ptr<Workspace> workspace();
// Installs `replacement`; nullptr restores the desktop's.
void setWorkspace(std::shared_ptr<Workspace> replacement);

} // namespace kestrine::platform
