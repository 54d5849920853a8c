#pragma once
// The look controls of the video open in the editor: the background card's parts
// (BackgroundControls) and the motion card's (MotionControls). Both read the editor's look in
// effect and on every change store a look override, which carries the edit on (preview, save).
#include "app/looks/BackgroundPicker.h"
#include "app/looks/LookControls.h"

#include <QWidget>

namespace kestrine {

class EditorModel;

class BackgroundControls : public QWidget {
    Q_OBJECT
public:
    static const QString recordedNote;

    explicit BackgroundControls(EditorModel* model, QWidget* parent = nullptr);
    // The take showed its backdrop at some point.
    bool recordedWithBackground() const;
    BackgroundPicker* picker() const { return picker_; }
    QWidget* note() const { return note_; }
    void refresh();

private:
    void store(const std::function<void(LookStyle&)>& change);

    EditorModel* model_;
    BackgroundPicker* picker_;
    PlainLabel* note_;
};

class MotionControls : public QWidget {
    Q_OBJECT
public:
    explicit MotionControls(EditorModel* model, QWidget* parent = nullptr);
    MotionPicker* picker() const { return picker_; }

private:
    EditorModel* model_;
    MotionPicker* picker_;
};

} // namespace kestrine
