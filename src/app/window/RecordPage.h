#pragma once
// The record page: a header with the mode switch, the 16:9 stage (the camera, or the screen
// stage), the dock of controls and a line about the last recording. It holds no state: it shows
// the recorder model and calls its operations. Main thread only.
#include "app/kit/Kit.h"
#include "core/project/MediaLibrary.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace kestrine {

class CameraPreviewView;
class FilledButton;
class ModeSwitch;
class NoticeBanner;
class RecordDock;
class RecorderModel;
class ScreenStage;
class Spinner;
class SymbolView;

// The black 16:9 frame of the page, centred in the room it is given; it holds the stage's
// content and what lies over it.
class StageFrame : public QWidget {
    Q_OBJECT
public:
    explicit StageFrame(QWidget* parent = nullptr);
    // The stage's rectangle within this widget.
    QRect stageRect() const;
    QSize sizeHint() const override { return { 640, 360 }; }
    QSize minimumSizeHint() const override { return { 160, 90 }; }

signals:
    void laidOut();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class RecordPage : public QWidget {
    Q_OBJECT
public:
    using ShowLibrary = std::function<void(const MediaItem&)>;
    using OpenEditor = std::function<void(const QString& path)>;

    RecordPage(RecorderModel& model, ShowLibrary showLibrary, OpenEditor openEditor, QWidget* parent = nullptr);

    // The header's texts and the mode switch's tooltip.
    QString title() const;
    QString subtitle() const;
    QString modeSwitchTip() const;
    // The badge's text: "PAUSED" (while paused), the time, "· camera".
    QString badgeText() const;
    // The last-recording line's text: the hint, or the take's title.
    QString lastRecordingText() const;

    ModeSwitch* modeSwitch() const { return modeSwitch_; }
    StageFrame* stage() const { return stage_; }
    ScreenStage* screenStage() const { return screenStage_; }
    QWidget* cameraStage() const { return cameraStage_; }
    CameraPreviewView* cameraPreview() const { return cameraPreview_; }
    QWidget* cameraOffPanel() const { return cameraOff_; }
    QWidget* permissionPanel() const { return permissionPanel_; }
    QWidget* noCameraText() const { return noCamera_; }
    Spinner* spinner() const { return spinner_; }
    QWidget* badge() const { return badge_; }
    NoticeBanner* banner() const { return banner_; }
    // How far the banner has come in: 0 below the stage's bottom edge and clear, 1 in place; it
    // moves over 0.2 s as a notice comes and goes.
    Tween* bannerMotion() const { return bannerIn_; }
    RecordDock* dock() const { return dock_; }
    QWidget* lastRecording() const { return last_; }
    QAbstractButton* playButton() const { return play_; }
    QAbstractButton* editButton() const { return edit_; }
    QAbstractButton* revealButton() const { return reveal_; }
    QAbstractButton* turnCameraOnButton() const { return turnOn_; }

private:
    void refresh();
    void layoutStage();
    void play();

    RecorderModel& model_;
    ShowLibrary showLibrary_;
    OpenEditor openEditor_;
    PlainLabel* title_;
    PlainLabel* subtitle_;
    ModeSwitch* modeSwitch_;
    SymbolView* lock_;
    StageFrame* stage_;
    Spinner* spinner_;
    QWidget* permissionPanel_;
    ScreenStage* screenStage_ = nullptr;
    QWidget* cameraStage_;
    CameraPreviewView* cameraPreview_ = nullptr;
    QWidget* demoPicture_ = nullptr;
    QWidget* cameraOff_;
    QAbstractButton* turnOn_;
    PlainLabel* noCamera_;
    Panel* badge_;
    SymbolView* badgeSymbol_;
    QWidget* badgeDot_;
    PlainLabel* badgePaused_;
    PlainLabel* badgeTime_;
    PlainLabel* badgeCamera_;
    NoticeBanner* banner_;
    Tween* bannerIn_;
    RecordDock* dock_;
    QWidget* last_;
    PlainLabel* lastHint_;
    QWidget* lastRow_;
    PlainLabel* lastTitle_;
    QAbstractButton* play_;
    QAbstractButton* edit_;
    QAbstractButton* reveal_;
};

} // namespace kestrine
