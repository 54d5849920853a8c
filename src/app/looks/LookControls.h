#pragma once
// The look controls shared by the looks page and the editor: the labelled slider row, the
// pointer style controls and the motion picker. Each reads its value through a binding and
// refreshes from it with its widgets' signals blocked (the host calls `refresh` on its model's
// signals); only a user's action writes, so showing a control never writes a look. Each is a
// margin-free column at a card's spacing that the host card lays its parts into.
#include "app/kit/DoubleSlider.h"
#include "app/kit/Kit.h"
#include "core/look/Cursor.h"
#include "core/look/Look.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <utility>

class QLabel;
class QVBoxLayout;

namespace kestrine {

// A value the host owns: how to read it now and how to store a new one.
template <class T>
struct Binding {
    std::function<T()> read;
    std::function<void(const T&)> write;
};

namespace LookFormat {
// Whole percent, halves away from zero: 0.07 → "7%".
QString percent(double fraction);
// The padding, corners and shadow values as the card sliders show them.
QString padding(double value);
QString corners(double value);
QString shadow(double value);
// "%g×": 1.5 → "1.5×", 2 → "2×".
QString size(double value);
} // namespace LookFormat

// A title 58 points wide, a continuous slider over `range`, the formatted value 52 points wide.
class SliderRow : public QWidget {
    Q_OBJECT
public:
    SliderRow(const QString& title, Binding<double> value, ControlRange range, std::function<QString(double)> format,
              QWidget* parent = nullptr);
    void refresh();
    DoubleSlider* slider() const { return slider_; }
    QString valueText() const;

private:
    Binding<double> value_;
    std::function<QString(double)> format_;
    DoubleSlider* slider_;
    PlainLabel* text_;
};

// Size, smooth movement, click effect, click sound and hide when still of a pointer style.
class CursorStyleControls : public QWidget {
    Q_OBJECT
public:
    static const std::array<std::pair<const char*, double>, 4> smoothSteps;
    // The row of smoothSteps nearest `smoothing`, the earlier one of two equally near.
    static int nearestStep(double smoothing);
    // A slider position stored as the nearest quarter.
    static double snappedSize(double value);

    explicit CursorStyleControls(Binding<CursorStyle> style, QWidget* parent = nullptr);
    void refresh();

    DoubleSlider* sizeSlider() const { return size_; }
    QString sizeText() const;
    SegmentButtons* smoothing() const { return smoothing_; }
    SegmentButtons* click() const { return click_; }
    Switch* clickSound() const { return clickSound_; }
    Switch* hideWhenIdle() const { return hide_; }

private:
    void write(const std::function<void(CursorStyle&)>& change);

    Binding<CursorStyle> style_;
    DoubleSlider* size_;
    PlainLabel* sizeText_;
    SegmentButtons* smoothing_;
    SegmentButtons* click_;
    Switch* clickSound_;
    Switch* hide_;
};

// The zoom speed and, when offered, the motion blur of a look, with the note that GIF exports
// carry no motion blur.
class MotionPicker : public QWidget {
    Q_OBJECT
public:
    static const QString gifNoteText;

    MotionPicker(Binding<LookStyle> look, QWidget* parent = nullptr);
    // The flags come from the host's model; each refresh reads them again.
    void setFlags(std::function<bool()> showBlur, std::function<bool()> gifNote);
    void refresh();

    SegmentButtons* zoomSpeed() const { return zoom_; }
    SegmentButtons* motionBlur() const { return blur_; }
    QWidget* blurBlock() const { return blurBlock_; }
    QWidget* gifNote() const { return note_; }

private:
    Binding<LookStyle> look_;
    std::function<bool()> showBlur_ = [] { return true; };
    std::function<bool()> gifNote_ = [] { return false; };
    SegmentButtons* zoom_;
    SegmentButtons* blur_;
    QWidget* blurBlock_;
    PlainLabel* note_;
};

// A heading in the callout style over a control, 4 points apart, with a help text.
QWidget* labelledBlock(const QString& heading, QWidget* control, const QString& help, QWidget* parent);
// `text` without the spaces and tabs at its ends (line breaks stay), as preset names are
// checked before saving.
QString trimmedOfSpaces(const QString& text);
// A margin-free column at a card's spacing.
QVBoxLayout* cardColumn(QWidget* owner);

} // namespace kestrine
