#pragma once
// A window "Edit Video" for one movie, named by its canonical path and titled with the file's
// name without its extension; its content is the editor's view over a model of that movie.
// Closing it pauses the player at once and ends it.
#include <QMainWindow>
#include <QString>

namespace kestrine {

class EditorView;

class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 640;

    explicit EditorWindow(const QString& path, QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    EditorView* view() const { return view_; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Opens centred on its screen's available area, wholly inside it.
    void showEvent(QShowEvent* event) override;

private:
    QString path_;
    EditorView* view_;
    bool shownBefore_ = false;
};

} // namespace kestrine
