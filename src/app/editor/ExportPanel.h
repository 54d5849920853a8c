#pragma once
// The bottom of the inspector: the export's file type and its options, the export button and
// the export's state (progress, the written file with Play and Show in Files, or the failure).
// Keeps nothing of its own: every control is bound both ways to the editor model.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;

namespace kestrine {

class EditorModel;
class FilledButton;
class PlainLabel;
class SegmentButtons;
class SymbolView;
class TextButton;

class ExportPanel : public QWidget {
    Q_OBJECT
public:
    explicit ExportPanel(EditorModel& model, QWidget* parent = nullptr);

    // The status line while exporting: "Exporting… " and the whole percent, never rounded up.
    static QString progressText(double progress);
    // A GIF this long warns that it gets big.
    static bool warnsLongGif(double editedDuration);

    SegmentButtons* kindPicker() const { return kind_; }
    QComboBox* sizePicker() const { return size_; }
    QComboBox* widthPicker() const { return width_; }
    QComboBox* fpsPicker() const { return fps_; }
    QCheckBox* loopBox() const { return loop_; }
    QWidget* gifWarning() const { return warning_; }
    FilledButton* exportButton() const { return button_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* progressLabel() const { return progressLabel_; }
    QWidget* doneRow() const { return doneRow_; }
    PlainLabel* doneName() const { return doneName_; }
    QLabel* failure() const { return failure_; }
    QWidget* failureRow() const { return failureRow_; }

private:
    void refresh();

    EditorModel& model_;
    SegmentButtons* kind_;
    QComboBox* size_;
    QComboBox* width_;
    QComboBox* fps_;
    QWidget* loopRow_;
    QCheckBox* loop_;
    QWidget* warning_;
    FilledButton* button_;
    QWidget* progressRow_;
    QProgressBar* progress_;
    QLabel* progressLabel_;
    QWidget* doneRow_;
    PlainLabel* doneName_;
    QWidget* failureRow_;
    QLabel* failure_;
};

} // namespace kestrine
