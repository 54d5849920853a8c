#pragma once
// A window "Edit Video" for one movie, named by its canonical path; closing it ends it. Until the
// editor's views exist it shows the movie's name on the canvas.
#include <QMainWindow>
#include <QString>

namespace kestrine {

class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 640;

    explicit EditorWindow(const QString& path, QWidget* parent = nullptr);

    const QString& path() const { return path_; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString path_;
};

} // namespace kestrine
