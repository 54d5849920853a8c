#pragma once
// The small views the record page and its dock are built from: the mode switch, the record
// button, the notice banner, the live camera picture and the microphone level bar. Each shows
// the inputs it is given and reports presses; only LiveLevelMeter watches a model (LiveState), so
// the ten level updates a second repaint the bar alone. Main thread only.
#include "app/recorder/RecorderServices.h"
#include "app/recorder/RecorderTypes.h"
#include "app/kit/Kit.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace kestrine {

class LiveState;
class CaptureEngine;
namespace platform::capture {
class PreviewOutput;
}

// The two-way choice between the camera alone and the screen with the camera bubble.
class ModeSwitch : public QWidget {
    Q_OBJECT
public:
    static constexpr int buttonWidth = 156;
    static constexpr int buttonHeight = 32;

    explicit ModeSwitch(QWidget* parent = nullptr);
    void setSelection(RecordingMode mode);
    void setCameraOn(bool on);
    void setLocked(bool locked);
    RecordingMode selection() const { return selection_; }
    bool locked() const { return locked_; }
    QAbstractButton* button(RecordingMode mode) const;
    // The screen button's title: "Screen + Camera" or "Screen".
    QString screenTitle() const;
    QSize sizeHint() const override;

signals:
    // A button was pressed; the owner writes the mode.
    void chosen(RecordingMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    RecordingMode selection_ = RecordingMode::camera;
    bool cameraOn_ = true;
    bool locked_ = false;
    double pillX_ = 0; // the sliding pill's left edge within the row
    QAbstractButton* camera_;
    QAbstractButton* screen_;
};

// The page's large record and stop button.
class RecordButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RecordButton(QWidget* parent = nullptr);
    void setState(bool isRecording, bool isBusy, const QString& title, bool enabled);
    bool isRecordingState() const { return recording_; }
    bool isBusyState() const { return busy_; }
    // The text shown: "Saving…", "Stop" or the title.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool recording_ = false;
    bool busy_ = false;
    bool enabledByOwner_ = true;
    QString title_;
    Spinner* spinner_;
};

// The recorder's current notice: the kind's symbol, the text wrapped in full, a close button.
class NoticeBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 560;

    explicit NoticeBanner(QWidget* parent = nullptr);
    void setNotice(const Notice& notice);
    const QString& text() const;
    QAbstractButton* closeButton() const { return close_; }
    QString symbol() const;

signals:
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolView* symbol_;
    PlainLabel* text_;
    QAbstractButton* close_;
};

// The live camera picture: the newest frame of the session's preview output, drawn at most 30
// times a second when a new one has come, mirrored when asked, aspect-fit or aspect-fill, clipped
// to a rounded rectangle or a circle. The recorder model adjusts it through CameraPreview.
class CameraPreviewView : public QWidget, public CameraPreview {
    Q_OBJECT
public:
    enum class Gravity { resizeAspect, resizeAspectFill };
    enum class Clip { rounded14, circle };

    // `engine`: whose session the picture comes from (none: black).
    CameraPreviewView(std::shared_ptr<CaptureEngine> engine, Gravity gravity, Clip clip, QWidget* parent = nullptr);
    ~CameraPreviewView() override;

    // Called once, on a later turn of the main loop after construction, with this view.
    void setOnLayer(std::function<void(CameraPreview*)> onLayer);
    // The colour behind the picture outside its clip (the parent's, so the view paints opaque).
    void setUnderColor(const QColor& color) { under_ = color; }
    // A white ring of this width stroked inside the circle's edge (circle clip only).
    void setRing(double width) { ring_ = width; update(); }

    bool supportsMirroring() const override { return true; }
    void setMirrored(bool mirrored) override { mirrored_ = mirrored; update(); }
    void setRotationAngle(double degrees) override { rotation_ = degrees; update(); }
    bool mirrored() const { return mirrored_; }
    // Looks for a new frame; repaints when there is one. Runs 30 times a second while shown.
    void poll();
    // Frames drawn so far.
    int framesDrawn() const { return drawn_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::shared_ptr<CaptureEngine> engine_;
    std::shared_ptr<platform::capture::PreviewOutput> output_;
    std::shared_ptr<const void> frame_; // the buffer whose picture is drawn
    QImage picture_;
    Gravity gravity_;
    Clip clip_;
    QColor under_ = Qt::black;
    bool mirrored_ = false;
    double rotation_ = 0;
    double ring_ = 0;
    int drawn_ = 0;
    QTimer* timer_;
};

// The microphone level bar: a track, and a green-yellow-red gradient over the full width shown
// up to the level from the leading edge; a new level slides there linearly over 0.08 s.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget* parent = nullptr);
    // Non-finite levels count as 0.
    void setLevel(double level);
    double level() const { return level_; }
    // The level the bar shows now: it follows `level` linearly over 0.08 s.
    double shownLevel() const { return shown_->value(); }
    Tween* motion() const { return shown_; }
    // The level cut to a whole percent: "62 percent" for 0.629.
    static QString accessibleValue(double level);
    // The shown bar's width for a meter `width` wide: max(width × level, 0).
    static double barWidth(double width, double level);
    // Painted under the meter's capsules, so it paints opaque.
    void setUnderColor(const QColor& color) { under_ = color; }
    QSize sizeHint() const override { return { 120, 6 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double level_ = 0;
    Tween* shown_;
    QColor under_ = Qt::transparent;
};

// LevelMeter fed from LiveState's microphone level.
class LiveLevelMeter : public LevelMeter {
    Q_OBJECT
public:
    explicit LiveLevelMeter(LiveState& live, QWidget* parent = nullptr);
};

} // namespace kestrine
