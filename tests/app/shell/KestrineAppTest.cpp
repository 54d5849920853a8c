/*
 * Drives a real KestrineApp inside the test process and checks its main window, its editor windows
 * and its end. The fixture puts a callback in place of the movie panel, so triggering Open Video
 * takes `chosen` as the user's pick and shows no dialog. A test therefore sets `chosen` before it
 * triggers the action, then reads `panels`, `terminations` and the app's map of editors. Calling
 * openEditor() directly goes past the panel and leaves its count alone.
 */
#include "app/shell/KestrineApp.h"

#include "app/shell/EditorWindow.h"
#include "app/shell/MainWindow.h"
#include "app/kit/Theme.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrine {
namespace {

// Two movie files (their content does not matter to the shell) and the application.
class KestrineAppWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Opening for writing is enough to create each file, left empty. A failed ASSERT here
        // keeps the test body from running.
        for (const char* name : { "a.mov", "b.mov" }) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QObject::connect(&app, &KestrineApp::terminated, [this] { ++terminations; });
        app.setMovieChooser([this](QWidget*) {
            ++panels;
            return chosen;
        });
    }

    // Declared before `app`, so it is destroyed after it: the movies stay on disk as long as any
    // window could use them.
    QTemporaryDir dir;
    KestrineApp app { nullptr };
    QString chosen;
    int panels = 0;
    int terminations = 0;
};

// Allows 2 steps per channel for rounding and ignores alpha. The sidebar's red is 10 and the
// canvas's 17, so neither colour can pass for the other.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

TEST_F(KestrineAppWindows, TheMainWindowShowsTheRailAndTheCanvas)
{
    MainWindow* main = app.mainWindow();
    EXPECT_EQ(main->windowTitle(), "Kestrine");
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_GE(main->centralWidget()->minimumWidth(), 970);
    EXPECT_GE(main->centralWidget()->minimumHeight(), 720);
    EXPECT_GE(main->width(), 970);
    EXPECT_GE(main->height(), 720);
    // It cannot be made smaller than its content.
    main->resize(400, 300);
    EXPECT_GE(main->centralWidget()->width(), 970);
    EXPECT_GE(main->centralWidget()->height(), 720);

    const QImage picture = main->centralWidget()->grab().toImage();
    const int y = picture.height() / 2;
    // Columns 60 and 80 bracket the rail's right edge: the first must still be sidebar, the second
    // already canvas.
    EXPECT_TRUE(near(picture.pixelColor(10, y), Theme::sidebar())) << picture.pixelColor(10, y).name().toStdString();
    EXPECT_TRUE(near(picture.pixelColor(60, y), Theme::sidebar()));
    EXPECT_TRUE(near(picture.pixelColor(80, y), Theme::canvas())) << picture.pixelColor(80, y).name().toStdString();
    EXPECT_TRUE(near(picture.pixelColor(picture.width() - 5, 5), Theme::canvas()));
}

TEST_F(KestrineAppWindows, OpenVideoTwiceOnOneMovieShowsOneWindow)
{
    chosen = dir.filePath("a.mov");
    app.openVideoAction()->trigger();
    ASSERT_EQ(app.editors().size(), 1u);
    EditorWindow* first = app.editors().begin()->second;
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "a");
    EXPECT_EQ(first->size(), QSize(1000, 640));

    // The same movie again, and under another spelling of its path.
    app.openVideoAction()->trigger();
    chosen = dir.path() + "/./sub/../a.mov";
    // The folder must exist before the trigger, since the file system resolves "sub/.." only
    // through a real directory.
    QDir(dir.path()).mkdir("sub");
    app.openVideoAction()->trigger();
    EXPECT_EQ(app.editors().size(), 1u);
    // The panel runs on every trigger; a movie already open is recognised only after it is chosen.
    EXPECT_EQ(panels, 3);

    // Another movie: another window of the same default size.
    chosen = dir.filePath("b.mov");
    app.openVideoAction()->trigger();
    ASSERT_EQ(app.editors().size(), 2u);
    for (const auto& [path, window] : app.editors()) {
        ASSERT_TRUE(window);
        EXPECT_EQ(window->size(), QSize(1000, 640));
        EXPECT_EQ(window->path(), path);
    }

    // A cancelled panel opens nothing.
    chosen.clear();
    app.openVideoAction()->trigger();
    EXPECT_EQ(app.editors().size(), 2u);
}

TEST_F(KestrineAppWindows, AClosedEditorGoesAndTheLastWindowEndsTheProgram)
{
    app.show();
    // QPointer becomes null when the window is destroyed, so the deletion can be checked without
    // touching freed memory.
    QPointer<EditorWindow> editor = app.openEditor(dir.filePath("a.mov"));
    editor->close();
    // processEvents() alone does not deliver deferred deletions, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.editors().empty());
    EXPECT_FALSE(editor) << "an editor window ends when closed";
    EXPECT_EQ(terminations, 0) << "the main window is still open";
    // Opened again after closing: a new window.
    QPointer<EditorWindow> again = app.openEditor(dir.filePath("a.mov"));
    EXPECT_TRUE(again && again->isVisible());

    app.mainWindow()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 0) << "an editor window is still open";
    again->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 1);
}

TEST_F(KestrineAppWindows, EveryWindowHasTheFileMenu)
{
    EXPECT_EQ(app.openVideoAction()->text(), "Open Video…");
    EXPECT_EQ(app.openVideoAction()->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(app.quitAction()->text(), "Quit");
    EXPECT_EQ(app.quitAction()->shortcut(), QKeySequence("Ctrl+Q"));
    EditorWindow* editor = app.openEditor(dir.filePath("b.mov"));
    // Both casts are needed: a braced list must have one element type.
    for (QMainWindow* window : { static_cast<QMainWindow*>(app.mainWindow()), static_cast<QMainWindow*>(editor) }) {
        const auto menus = window->menuBar()->actions();
        ASSERT_EQ(menus.size(), 1);
        EXPECT_EQ(menus.first()->text(), "File");
        const auto items = menus.first()->menu()->actions();
        // Compared by pointer: the windows share the same QAction objects rather than holding
        // copies.
        EXPECT_TRUE(items.contains(app.openVideoAction()));
        EXPECT_TRUE(items.contains(app.quitAction()));
    }
    // Ctrl+O in an editor window runs the panel.
    editor->activateWindow();
    // A window's shortcuts answer only while it is active, so the key must wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    QTest::keyClick(editor, Qt::Key_O, Qt::ControlModifier);
    // `chosen` is still empty, so this panel counts as cancelled and opens no further window.
    EXPECT_EQ(panels, 1);
}

} // namespace
} // namespace kestrine
