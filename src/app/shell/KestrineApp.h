#pragma once
// The windowed application: the dark appearance, the main window, one editor window per movie,
// the File menu ("Open Video…", "Quit") and the way every quit goes: through the delegate, which
// may hold it until the running take is saved. Main thread only; a QApplication must exist.
#include "app/shell/AppDelegate.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QMainWindow;
class QWidget;

namespace kestrine {

class EditorWindow;
class MainWindow;
class RecorderControl;
class RecorderModel;

class KestrineApp : public QObject {
    Q_OBJECT
public:
    // `model`: the recorder the delegate watches once the main window shows (none: nothing records).
    explicit KestrineApp(RecorderControl* model, QObject* parent = nullptr);
    // The application with the one recorder model of the process, over the real devices: the
    // main window hands itself to the model when first shown, and the model starts then.
    static std::unique_ptr<KestrineApp> withRecorder();
    // Fills the main window's library, looks and shortcuts pages; before any window content is
    // made (also the windows of the pictures).
    static void registerPages();
    // The recorder model made by withRecorder(); none otherwise.
    RecorderModel* recorder() const { return recorder_; }
    ~KestrineApp() override;

    AppDelegate& delegate() { return delegate_; }
    MainWindow* mainWindow() const { return mainWindow_; }
    QAction* openVideoAction() const { return openVideo_; }
    QAction* quitAction() const { return quit_; }

    // Shows the main window (again).
    void show();
    // The editor window of the movie at `path`: an open one brought to the front, else a new one.
    EditorWindow* openEditor(const QString& path);
    // The open editor windows, by canonical path.
    const std::map<QString, QPointer<EditorWindow>>& editors() const { return editors_; }

    // The open panel of "Open Video…": a movie's path, or empty when cancelled. Replaceable for tests.
    using MovieChooser = std::function<QString(QWidget* parent)>;
    void setMovieChooser(MovieChooser chooser) { chooseMovie_ = std::move(chooser); }
    // How the process ends at once (a second signal while the take is saved). Replaceable for tests.
    void setImmediateExit(std::function<void(int)> exit) { exitNow_ = std::move(exit); }

    // A request to quit (the menu, the last window, a signal): ends now, or after the delegate's reply.
    void terminate();
    // A termination signal: the first quits as terminate() does; one that comes while the take is
    // saved before quitting ends the process at once with 1 (the take's marker lets the next start
    // repair it).
    void terminationSignal(int signal);

signals:
    // The program may end now: the event loop is to stop.
    void terminated();

private:
    void openVideo();
    void addFileMenu(QMainWindow* window);
    void windowClosed();
    bool anyWindowVisible() const;

    AppDelegate delegate_;
    RecorderControl* model_;
    QAction* openVideo_;
    QAction* quit_;
    MainWindow* mainWindow_;
    std::map<QString, QPointer<EditorWindow>> editors_;
    MovieChooser chooseMovie_;
    std::function<void(int)> exitNow_;
    bool terminated_ = false;
    RecorderModel* recorder_ = nullptr;
};

} // namespace kestrine
