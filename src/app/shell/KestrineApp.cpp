/*
 * Leads quit requests from the menu, the window closings and the signals to terminate(), which
 * asks the delegate; an answer given later comes back through the delegate's reply signal, and
 * terminated_ lets terminated() go out only once. Editors are filed in a map by canonical path:
 * openEditor() adds them, and a window's closed signal removes them and has the remaining visible
 * windows checked. The actions and the recorder model are children of the application, while the
 * windows have no parent and are deleted in the destructor.
 */
#include "app/shell/KestrineApp.h"

#include "platform/foundation/HeapMemory.h"

#include "app/kit/Kit.h"
#include "app/shell/EditorWindow.h"
#include "app/shell/Entry.h"
#include "app/shell/MainWindow.h"
#include "app/recorder/RecorderModel.h"
#include "app/library/LibraryView.h"
#include "app/looks/LooksPage.h"
#include "app/looks/ShortcutsPage.h"
#include "app/window/ContentView.h"
#include "core/project/RecordingLibrary.h"
#include "platform/foundation/HeapMemory.h"
#include "platform/foundation/Workspace.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QTimer>

namespace kestrine {

namespace {

// Resolves links and dot segments so that two spellings of one movie, such as /b/x.mov and
// /b/./x.mov, give the same editor key. canonicalFilePath() is empty for a file that does not
// exist; the absolute path is used then.
QString canonical(const QString& path)
{
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    return real.isEmpty() ? info.absoluteFilePath() : real;
}

QString chooseMovieInPanel(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open Video"), RecordingLibrary::defaultDirectory(),
        QStringLiteral("Movies (*.mov *.mp4 *.m4v *.qt *.3gp *.3g2)"));
}

} // namespace

KestrineApp::KestrineApp(RecorderControl* model, QObject* parent)
    : QObject(parent)
    , model_(model)
    , chooseMovie_(chooseMovieInPanel)
    , exitNow_(Entry::finish)
{
    // Before any window, and before the pictures of takes and editors are allocated.
    platform::heap::keepLargeBlocksApart();
    delegate_.applicationWillFinishLaunching(*qApp);
    // Closing the last window goes through the delegate's rule, not Qt's.
    QApplication::setQuitOnLastWindowClosed(false);

    openVideo_ = new QAction(QStringLiteral("Open Video…"), this);
    openVideo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(openVideo_, &QAction::triggered, this, &KestrineApp::openVideo);
    quit_ = new QAction(QStringLiteral("Quit"), this);
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setMenuRole(QAction::QuitRole);
    connect(quit_, &QAction::triggered, this, &KestrineApp::terminate);
    connect(&delegate_, &AppDelegate::replyToApplicationShouldTerminate, this, [this](bool shouldTerminate) {
        if (shouldTerminate && !terminated_) {
            terminated_ = true;
            emit terminated();
        }
    });

    // "Show in Files" and the folder buttons say so when no program could show the folder.
    platform::setFolderFailureHandler([](const QUrl& folder) { showFolderFailure(folder); });

    mainWindow_ = new MainWindow;
    addFileMenu(mainWindow_);
    connect(mainWindow_, &MainWindow::firstShown, this, [this] { delegate_.setModel(model_); });
    connect(mainWindow_, &MainWindow::closed, this, &KestrineApp::windowClosed);
}

std::unique_ptr<KestrineApp> KestrineApp::withRecorder()
{
    auto* model = new RecorderModel(RecorderServices::system());
    auto app = std::make_unique<KestrineApp>(model);
    // The constructor needs the model, so it gets its parent only now. As a child it is deleted
    // after the destructor's body, when the main window and the content that refers to it are
    // already gone.
    model->setParent(app.get());
    app->recorder_ = model;
    model->setQuitHandler([app = app.get()] { app->terminate(); });
    registerPages();
    // The content hands the window to the model and starts it when first shown.
    app->mainWindow_->setContent(new ContentView(*model, nullptr, AppPage::record,
                                                 [app = app.get()](const QString& path) { app->openEditor(path); }));
    return app;
}

void KestrineApp::registerPages()
{
    LibraryView::registerPage();
    LooksPage::registerInWindow();
    ShortcutsPage::registerInWindow();
}

KestrineApp::~KestrineApp()
{
    platform::setFolderFailureHandler({});
    // An entry whose window is already deleted holds null, and deleting null does nothing.
    for (auto& [path, window] : editors_)
        delete window.data();
    delete mainWindow_;
}

void KestrineApp::show()
{
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

EditorWindow* KestrineApp::openEditor(const QString& path)
{
    const QString key = canonical(path);
    // A QPointer turns null when its window is deleted, so finding the key is not enough: a dead
    // entry falls through and is overwritten below.
    if (const auto open = editors_.find(key); open != editors_.end() && open->second) {
        EditorWindow* window = open->second;
        window->show();
        window->raise();
        window->activateWindow();
        return window;
    }
    auto* window = new EditorWindow(key);
    addFileMenu(window);
    editors_[key] = window;
    // The entry goes at the close, not at the deletion, so opening the movie again makes a new
    // window even if the old object still exists.
    connect(window, &EditorWindow::closed, this, [this, key] {
        editors_.erase(key);
        windowClosed();
    });
    // A closed editor's player, decoders, film strip and previews were freed in the threads
    // that made them; their arenas keep the pages until told. Once more a little later, for
    // what its background work still held.
    connect(window, &QObject::destroyed, this, [this] {
        platform::heap::returnFreedMemory();
        QTimer::singleShot(3000, this, [] { platform::heap::returnFreedMemory(); });
    });
    window->show();
    return window;
}

void KestrineApp::openVideo()
{
    const QString path = chooseMovie_(QApplication::activeWindow());
    if (!path.isEmpty())
        openEditor(path);
}

// Each window's menu shows the same two actions; the application owns them, so they outlast any
// window.
void KestrineApp::addFileMenu(QMainWindow* window)
{
    QMenu* file = window->menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(openVideo_);
    file->addSeparator();
    file->addAction(quit_);
}

// Qt counts a minimised or covered window as visible, so such a window keeps the program running.
bool KestrineApp::anyWindowVisible() const
{
    if (mainWindow_->isVisible())
        return true;
    for (const auto& [path, window] : editors_)
        if (window && window->isVisible())
            return true;
    return false;
}

// The main window emits closed() from its closeEvent, while it is still visible: checked right
// there, the last window would count itself and the program would stay.
void KestrineApp::windowClosed()
{
    // Looked at once the close has finished hiding the window.
    QTimer::singleShot(0, this, [this] {
        if (!anyWindowVisible() && delegate_.applicationShouldTerminateAfterLastWindowClosed())
            terminate();
    });
}

void KestrineApp::terminate()
{
    if (terminated_ || delegate_.isSavingBeforeQuit())
        return;
    // Any answer but terminateNow leaves the end to the reply connected in the constructor. The
    // flag is tested again because that reply could arrive during this very call.
    if (delegate_.applicationShouldTerminate() == AppDelegate::TerminateReply::terminateNow && !terminated_) {
        terminated_ = true;
        emit terminated();
    }
}

void KestrineApp::terminationSignal(int)
{
    if (delegate_.isSavingBeforeQuit()) {
        exitNow_(1);
        // Reached only when setImmediateExit() has put in a function that returns; the quit
        // already under way then goes on undisturbed.
        return;
    }
    terminate();
}

} // namespace kestrine
